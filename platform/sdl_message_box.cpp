// Message boxes over SDL's: the text fitted to the owner's screen, the
// buttons and their answers, and the line each box writes on standard error.
#include "platform/cp1250.h"
#include "platform/message_box.h"
#include "platform/sdl_window.h"
#include "platform/termination.h"
#include "platform/win32.h"

#include <SDL.h>

#include <algorithm>
#include <string>

namespace {

// SDL sizes a box to its text, which may be wider or taller than the
// screen: its X11 box neither wraps nor scrolls, and one taller than X's
// 32767 pixels wraps round to a negative place. The text is fitted to the
// usable part of the owner's screen, in cells larger than the X core
// font's 7 x 15 (the 100 dpi fonts are larger). Without a window manager
// SDL centres a box on its owner, so a box with one fits the owner's part
// of the screen.
std::string FitToScreen(HWND owner, const std::string& body) {
    constexpr int kColumnWidth = 10;
    constexpr int kLineHeight = 20;
    constexpr int kMarginX = 60;  // the box's borders
    constexpr int kMarginY = 120; // borders, the button row, a title bar
    SDL_Window* window = owner != nullptr ? SdlWindowOf(owner) : nullptr;
    const int index = window != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    SDL_Rect usable;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDisplayUsableBounds(index, &usable) != 0) {
        return body;
    }
    RECT area = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    RECT outer;
    if (window != nullptr && GetWindowRect(owner, &outer)) {
        const RECT shared = {std::max(area.left, outer.left), std::max(area.top, outer.top),
                             std::min(area.right, outer.right),
                             std::min(area.bottom, outer.bottom)};
        if (shared.right > shared.left && shared.bottom > shared.top) {
            area = shared;
        }
    }
    return platform::FitBoxText(body, (area.right - area.left - kMarginX) / kColumnWidth,
                                (area.bottom - area.top - kMarginY) / kLineHeight);
}

// The box of MessageBoxA and MessageBoxW, its line on standard error
// already written; caption and text are UTF-8.
int ShowBox(HWND owner, const std::string& title, const std::string& unfitted, UINT type) {
    const std::string body = FitToScreen(owner, unfitted);
    constexpr Uint32 kReturn = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    constexpr Uint32 kEscape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    // Enter presses the default button (the first unless MB_DEFBUTTON2),
    // Escape the second one: No or Cancel.
    const bool second = (type & MB_DEFBUTTON2) != 0;
    SDL_MessageBoxButtonData buttons[2] = {};
    int count = 2;
    int escapeAnswer = IDOK;
    switch (type & MB_TYPEMASK) {
    case MB_YESNO:
        buttons[0] = {second ? 0 : kReturn, IDYES, "Yes"};
        buttons[1] = {kEscape | (second ? kReturn : 0), IDNO, "No"};
        escapeAnswer = IDNO;
        break;
    case MB_OKCANCEL:
        buttons[0] = {second ? 0 : kReturn, IDOK, "OK"};
        buttons[1] = {kEscape | (second ? kReturn : 0), IDCANCEL, "Cancel"};
        escapeAnswer = IDCANCEL;
        break;
    default:
        buttons[0] = {kReturn | kEscape, IDOK, "OK"};
        count = 1;
        break;
    }

    Uint32 flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        flags |= SDL_MESSAGEBOX_ERROR;
        break;
    case MB_ICONEXCLAMATION:
        flags |= SDL_MESSAGEBOX_WARNING;
        break;
    default: // information, question (SDL has no question icon) and none
        flags |= SDL_MESSAGEBOX_INFORMATION;
        break;
    }

    SDL_MessageBoxData data = {};
    data.flags = flags;
    // A box with an owner is modal to it; one without is modal to nothing.
    data.window = owner != nullptr ? SdlWindowOf(owner) : nullptr;
    data.title = title.c_str();
    data.message = body.c_str();
    data.numbuttons = count;
    data.buttons = buttons;

    // Once the program is asked to end, no box waits for an answer: each
    // takes the answer of Escape, the one that does least.
    if (platform::TerminationRequested()) {
        return escapeAnswer;
    }
    // Events of the program's windows wait in SDL's queue while the box
    // runs its own loop, so no input is lost; they arrive with the next
    // PeekMessageA.
    int pressed = -1;
    int shown = 0;
    {
        const platform::BoxChildScope child;
        shown = SDL_ShowMessageBox(&data, &pressed);
    }
    if (platform::TerminationRequested()) {
        return escapeAnswer;
    }
    if (shown != 0) {
        return platform::DefaultAnswer(type);
    }
    // Closed by the window manager: the answer of Escape.
    return pressed >= 0 ? pressed : escapeAnswer;
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    // Written first, so a terminal shows it even when no box can appear and
    // a test reads it while the box waits.
    platform::LogBox(caption, text);
    platform::CountBox();
    if (platform::BoxesToStandardErrorOnly()) {
        return platform::DefaultAnswer(type);
    }
    return ShowBox(owner, platform::BoxCaption(caption), platform::BoxText(text), type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::string title = caption != nullptr ? platform::Utf8FromWide(caption) : "Error";
    const std::string body = platform::Utf8FromWide(text);
    platform::LogUtf8Box(title, body);
    platform::CountBox();
    if (platform::BoxesToStandardErrorOnly()) {
        return platform::DefaultAnswer(type);
    }
    return ShowBox(owner, title, platform::Utf8BoxText(body), type);
}
