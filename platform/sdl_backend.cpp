// The Win32 calls over SDL2: real windows with an OpenGL-capable surface,
// SDL's events as window messages, SDL message boxes, the cursor and the
// clocks.
#include "platform/cp1250.h"
#include "platform/icon.h"
#include "platform/message_box.h"
#include "platform/sdl_keys.h"
#include "platform/sdl_window.h"
#include "platform/termination.h"
#include "platform/window_system.h"
#include "platform/x11_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::BackendWindowSystem;
using platform::ShowHow;
using platform::WindowRecord;

SdlWindowListener g_listener = nullptr;

void Notify(HWND hwnd, SdlWindowChange change) {
    if (g_listener != nullptr) {
        g_listener(hwnd, change);
    }
}

bool VideoUp() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

// Wayland lets no client move the pointer nor keep the keyboard focus in a
// window of its own making.
bool OnWayland() {
    const char* driver = VideoUp() ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

SDL_Window* Native(const WindowRecord& w) {
    return static_cast<SDL_Window*>(w.native);
}

bool Decorated(DWORD style) {
    return (style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME) != 0;
}

class SdlDisplay final : public platform::DisplayBackend {
  public:
    RECT FrameOf(DWORD style) override {
        // The window manager draws the frame outside the client area. The
        // first time a decorated frame is asked for, a hidden window asks
        // the manager for it; a manager that does not tell before mapping
        // tells with the first window shown. Until then (and always without
        // a window manager) it counts as zero. Each window keeps the frame
        // it was created with, so AdjustWindowRect, CreateWindowExA and
        // SetWindowPos agree and the client area lands where the outer
        // rectangle asks.
        // Wayland tells a client nothing of frames; there is none to probe.
        if (Decorated(style) && !frameProbed_ && VideoUp() && !OnWayland()) {
            frameProbed_ = true;
            ProbeFrame(style);
        }
        return Decorated(style) ? knownFrame_ : RECT{0, 0, 0, 0};
    }

    POINT DefaultPosition() override {
        defaultPlacement_ = true;
        return {0, 0};
    }

    bool CreateNative(WindowRecord& w) override {
        const bool placeByDefault = defaultPlacement_;
        defaultPlacement_ = false;
        if (!VideoUp()) {
            SDL_SetError("SDL video is not initialised");
            return false;
        }
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        if ((w.style & WS_THICKFRAME) != 0) {
            flags |= SDL_WINDOW_RESIZABLE;
        }
        if (!Decorated(w.style)) {
            flags |= SDL_WINDOW_BORDERLESS;
        }
        const int x = placeByDefault ? SDL_WINDOWPOS_UNDEFINED : w.client.left;
        const int y = placeByDefault ? SDL_WINDOWPOS_UNDEFINED : w.client.top;
        const int width = std::max(1, w.ClientWidth());
        const int height = std::max(1, w.ClientHeight());
        SDL_Window* window = SDL_CreateWindow(w.title.c_str(), x, y, width, height, flags);
        if (window == nullptr) {
            return false;
        }
        w.native = window;
        byId_[SDL_GetWindowID(window)] = w.hwnd;
        // Asked before the window is mapped, the manager tells its frame,
        // and SDL then places the window so that its client area, not the
        // frame, lands at the point asked for.
        AwaitFrame(window, w.style, true);
        if (placeByDefault) {
            int left = 0;
            int top = 0;
            SDL_GetWindowPosition(window, &left, &top);
            w.client = {left, top, left + w.ClientWidth(), top + w.ClientHeight()};
        }
        return true;
    }

    void DestroyNative(WindowRecord& w) override {
        if (SDL_Window* window = Native(w)) {
            HandOverKeyboard(window);
            Notify(w.hwnd, SdlWindowChange::Destroying);
            byId_.erase(SDL_GetWindowID(window));
            SDL_DestroyWindow(window);
            w.native = nullptr;
        }
    }

    void PlaceNative(WindowRecord& w) override {
        SDL_Window* window = Native(w);
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(window, &width, &height);
        const int wantWidth = std::max(1, w.ClientWidth());
        const int wantHeight = std::max(1, w.ClientHeight());
        if (width != wantWidth || height != wantHeight) {
            SDL_SetWindowSize(window, wantWidth, wantHeight);
            Notify(w.hwnd, SdlWindowChange::Resized);
        }
        SDL_SetWindowPosition(window, w.client.left, w.client.top);
    }

    void ShowNative(WindowRecord& w, ShowHow how) override {
        SDL_Window* window = Native(w);
        switch (how) {
        case ShowHow::Hide:
            HandOverKeyboard(window);
            SDL_HideWindow(window);
            Notify(w.hwnd, SdlWindowChange::Hidden);
            break;
        case ShowHow::Show:
            SDL_ShowWindow(window);
            // A manager that did not tell the frame before mapping tells it
            // now; placed again, the client area lands at its point.
            AwaitFrame(window, w.style, false);
            SDL_SetWindowPosition(window, w.client.left, w.client.top);
            Notify(w.hwnd, SdlWindowChange::Shown);
            break;
        case ShowHow::Minimize:
            SDL_MinimizeWindow(window);
            break;
        case ShowHow::Restore:
            SDL_RestoreWindow(window);
            break;
        }
    }

    void StyleNative(WindowRecord& w) override {
        SDL_Window* window = Native(w);
        SDL_SetWindowBordered(window, Decorated(w.style) ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(window, (w.style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0) {
            AwaitFrame(window, w.style, false);
        }
        // WS_VISIBLE set or cleared here makes the window visible or hidden
        // without the messages of ShowWindow, as on Win32 (where it appears
        // at the next redraw).
        const bool mapped = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
        if (w.Visible() != mapped) {
            ShowNative(w, w.Visible() ? ShowHow::Show : ShowHow::Hide);
        }
    }

    void ActivateNative(WindowRecord& w) override {
        if (w.Visible()) {
            SDL_RaiseWindow(Native(w));
        }
    }

    void FocusNative(WindowRecord& w) override {
        if (w.Visible() && (SDL_GetWindowFlags(Native(w)) & SDL_WINDOW_SHOWN) != 0) {
            SDL_SetWindowInputFocus(Native(w));
        }
    }

    void TopmostNative(WindowRecord& w, bool topmost) override {
        SDL_SetWindowAlwaysOnTop(Native(w), topmost ? SDL_TRUE : SDL_FALSE);
    }

    void IconNative(WindowRecord& w) override {
        const HICON icon = platform::ProgramIcon();
        if (w.icon != icon && w.smallIcon != icon) {
            return;
        }
        // SDL gives a window one icon image; the larger one scales better
        // in task bars and switchers.
        std::vector<std::uint8_t> pixels = platform::IconRgba(32);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), 32, 32, 32, 32 * 4,
                                                                  SDL_PIXELFORMAT_ABGR8888);
        if (surface != nullptr) {
            SDL_SetWindowIcon(Native(w), surface);
            SDL_FreeSurface(surface);
        }
    }

    void TitleNative(WindowRecord& w) override { SDL_SetWindowTitle(Native(w), w.title.c_str()); }

    void Pump() override;

    void ScreenSaverNative(bool allowed) override {
        if (!VideoUp()) {
            return;
        }
        if (allowed) {
            SDL_EnableScreenSaver();
        } else {
            SDL_DisableScreenSaver();
        }
    }

    bool TellsFrames() const override { return true; }

    DWORD Milliseconds() override {
        // Milliseconds since the system started, as Win32's timer counts.
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<DWORD>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
    }

    // For the time stamp of each message: SDL's own record of the pointer
    // over a window of the program costs no round trip to the X server.
    POINT CursorPosition() override {
        if (!VideoUp()) {
            return {0, 0};
        }
        int x = 0;
        int y = 0;
        if (SDL_Window* over = SDL_GetMouseFocus()) {
            int left = 0;
            int top = 0;
            SDL_GetMouseState(&x, &y);
            SDL_GetWindowPosition(over, &left, &top);
            return {left + x, top + y};
        }
        SDL_GetGlobalMouseState(&x, &y);
        return {x, y};
    }

    // Any window of the program's, for its display connection.
    SDL_Window* AnyWindow() const {
        return byId_.empty() ? focusKeeper_ : SDL_GetWindowFromID(byId_.begin()->first);
    }

    HWND HandleOf(Uint32 windowId) {
        auto it = byId_.find(windowId);
        return it == byId_.end() ? nullptr : it->second;
    }

    // A key held while the keeper took the focus repeats into the keeper
    // or, taken in before, into the window that went; and SDL, which may
    // have let go of the key when that window went, can take a repeat for a
    // press. Until a window of the program has the focus again, such a
    // key's presses outside the program's windows are none of the user's:
    // no second switch for an F4 held through the first.
    bool HeldThroughHandOver(Uint32 windowId, int vk) {
        return HandleOf(windowId) == nullptr && vk > 0 && vk < 256 && heldAtHandOver_[vk];
    }
    void FocusArrived() {
        std::fill(std::begin(heldAtHandOver_), std::end(heldAtHandOver_), false);
    }

  private:
    // Waits for the manager's word on the window's frame, and remembers a
    // decorated window's frame for the next ones. A display without a
    // manager that tells is asked once; a busy one is waited for each time.
    void AwaitFrame(SDL_Window* window, DWORD style, bool beforeMapping) {
        constexpr unsigned kFrameWaitMs = 1000;
        if (frameUnreported_ || (beforeMapping && requestUnanswered_)) {
            return;
        }
        switch (platform::X11AwaitFrame(window, Decorated(style), beforeMapping, kFrameWaitMs)) {
        case platform::FrameWait::Known:
            LearnFrame(window, style);
            break;
        case platform::FrameWait::Unreported:
            (beforeMapping ? requestUnanswered_ : frameUnreported_) = true;
            break;
        case platform::FrameWait::TimedOut:
            break;
        }
    }

    void ProbeFrame(DWORD style) {
        const Uint32 flags =
            SDL_WINDOW_HIDDEN | ((style & WS_THICKFRAME) != 0 ? SDL_WINDOW_RESIZABLE : 0);
        if (SDL_Window* probe = SDL_CreateWindow("", 0, 0, 64, 64, flags)) {
            AwaitFrame(probe, style, true);
            SDL_DestroyWindow(probe);
        }
    }

    void LearnFrame(SDL_Window* window, DWORD style) {
        int top = 0;
        int left = 0;
        int bottom = 0;
        int right = 0;
        if (Decorated(style) &&
            SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
            top + left + bottom + right > 0) {
            knownFrame_ = {left, top, right, bottom};
        }
    }

    // A drop (SDL_DROPBEGIN to SDL_DROPCOMPLETE) collects its files first,
    // so that several files dropped together make one WM_DROPFILES.
    void OnDrop(const SDL_DropEvent& e);

    // Hidden or destroyed, the focused window would leave the keyboard focus
    // to nobody: X drops keys pressed until the next window takes it, such
    // as an Escape right after F4 while the mode switch builds the new
    // window. A window of one pixel off the screen, which window managers
    // leave alone, holds the focus meanwhile; its keys go to the window
    // that has the input next. It stays mapped, so that the next switch
    // does not wait for the server to map it. Keys already sent to the
    // window are taken into SDL's queue first: SDL drops the events of a
    // window it no longer knows.
    void HandOverKeyboard(SDL_Window* window) {
        SDL_PumpEvents();
        // A Wayland compositor would take the keeper for a popup without a
        // parent and end the connection.
        if (SDL_GetKeyboardFocus() != window || OnWayland()) {
            return;
        }
        if (focusKeeper_ == nullptr) {
            focusKeeper_ = SDL_CreateWindow("", -10, -10, 1, 1,
                                            SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS |
                                                SDL_WINDOW_TOOLTIP | SDL_WINDOW_SKIP_TASKBAR);
        }
        if (focusKeeper_ != nullptr) {
            // The keys the program has seen go down; SDL's own record also
            // holds the presses just taken in, still on their way.
            for (int vk = 0; vk < 256; ++vk) {
                heldAtHandOver_[vk] = BackendWindowSystem().Keyboard().IsDown(vk);
            }
            SDL_ShowWindow(focusKeeper_);
            SDL_SetWindowInputFocus(focusKeeper_);
        }
    }

    RECT knownFrame_ = {0, 0, 0, 0};
    bool frameUnreported_ = false;   // no manager that reports frames
    bool requestUnanswered_ = false; // the manager tells only once a window is mapped
    bool frameProbed_ = false;
    bool defaultPlacement_ = false;
    bool dropping_ = false;
    std::vector<std::string> dropped_;
    SDL_Window* focusKeeper_ = nullptr;
    bool heldAtHandOver_[256] = {};
    std::map<Uint32, HWND> byId_;
    friend void HandleWindowEvent(SdlDisplay&, const SDL_WindowEvent&);
};

struct State {
    SdlDisplay display;
    platform::WindowSystem system{display};
    int cursorCount = 0;
    // While the hidden cursor is read as relative motion (Wayland), where
    // the program last put it, plus the motion since.
    bool relativeCursor = false;
    POINT cursor = {0, 0};
};

State& Sdl() {
    static State state;
    return state;
}

HWND KeyTarget(Uint32 windowId) {
    const HWND hwnd = Sdl().display.HandleOf(windowId);
    return hwnd != nullptr ? hwnd : BackendWindowSystem().InputTarget();
}

void HandleWindowEvent(SdlDisplay& display, const SDL_WindowEvent& e) {
    const HWND hwnd = display.HandleOf(e.windowID);
    WindowRecord* w = BackendWindowSystem().Find(hwnd);
    if (w == nullptr) {
        return;
    }
    switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
        display.LearnFrame(Native(*w), w->style);
        break;
    case SDL_WINDOWEVENT_MOVED:
        BackendWindowSystem().OnMoved(hwnd, e.data1, e.data2);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        // A loop that draws only on change needs to know the picture is gone.
        BackendWindowSystem().PostMessage(hwnd, WM_PAINT, 0, 0);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // The size the display gave, not the one SDL asked for.
        int width = 0;
        int height = 0;
        SdlDrawableSize(Native(*w), &width, &height);
        BackendWindowSystem().OnResized(hwnd, width, height);
        Notify(hwnd, SdlWindowChange::Resized);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        BackendWindowSystem().OnMinimized(hwnd);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        BackendWindowSystem().OnRestored(hwnd);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        display.FocusArrived();
        BackendWindowSystem().OnFocus(hwnd, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        BackendWindowSystem().OnFocus(hwnd, false);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        BackendWindowSystem().OnCloseRequest(hwnd);
        break;
    default:
        break;
    }
}

void SdlDisplay::OnDrop(const SDL_DropEvent& e) {
    const HWND hwnd = e.windowID != 0 ? HandleOf(e.windowID) : BackendWindowSystem().InputTarget();
    switch (e.type) {
    case SDL_DROPBEGIN:
        dropping_ = true;
        dropped_.clear();
        break;
    case SDL_DROPFILE:
        if (e.file != nullptr) {
            dropped_.emplace_back(e.file);
        }
        if (!dropping_) {
            // An SDL that sends no SDL_DROPBEGIN: each file is a drop.
            BackendWindowSystem().OnDropFiles(hwnd, std::move(dropped_));
            dropped_.clear();
        }
        break;
    case SDL_DROPCOMPLETE:
        dropping_ = false;
        BackendWindowSystem().OnDropFiles(hwnd, std::move(dropped_));
        dropped_.clear();
        break;
    default: // text is no file
        break;
    }
    if (e.file != nullptr) {
        SDL_free(e.file);
    }
}

// A termination signal, or SDL's own quit request: end as if the window
// were closed, so everything is released.
void RequestEnd() {
    if (const HWND hwnd = BackendWindowSystem().InputTarget()) {
        BackendWindowSystem().OnCloseRequest(hwnd);
    } else {
        BackendWindowSystem().PostQuitMessage(0);
    }
}

void SdlDisplay::Pump() {
    if (!VideoUp()) {
        return;
    }
    if (platform::TakeTerminationRequest()) {
        RequestEnd();
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const platform::SdlKey key = platform::VirtualKeyFromSdl(
                e.key.keysym.scancode, e.key.keysym.sym, (e.key.keysym.mod & KMOD_NUM) != 0);
            if (e.type == SDL_KEYDOWN && HeldThroughHandOver(e.key.windowID, key.vk)) {
                break;
            }
            if (key.vk != 0) {
                BackendWindowSystem().OnKey(KeyTarget(e.key.windowID), key.vk, key.sidedVk,
                                            e.type == SDL_KEYDOWN, e.key.repeat != 0);
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = e.button.button == SDL_BUTTON_LEFT     ? 0
                               : e.button.button == SDL_BUTTON_RIGHT  ? 1
                               : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                      : -1;
            const HWND hwnd = HandleOf(e.button.windowID);
            if (hwnd != nullptr) {
                BackendWindowSystem().OnMouseButton(hwnd, button, e.type == SDL_MOUSEBUTTONDOWN,
                                                    {e.button.x, e.button.y});
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (const HWND hwnd = HandleOf(e.motion.windowID)) {
                BackendWindowSystem().OnMouseMove(hwnd, {e.motion.x, e.motion.y});
            }
            break;
        case SDL_MOUSEWHEEL:
            if (const HWND hwnd = HandleOf(e.wheel.windowID)) {
                const int direction = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
                BackendWindowSystem().OnMouseWheel(hwnd, e.wheel.y * direction * WHEEL_DELTA,
                                                   CursorPosition());
            }
            break;
        case SDL_WINDOWEVENT:
            HandleWindowEvent(*this, e.window);
            break;
        case SDL_DROPBEGIN:
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPCOMPLETE:
            OnDrop(e.drop);
            break;
        case SDL_QUIT:
            RequestEnd();
            break;
        default:
            break;
        }
    }
}

} // namespace

void platform::NoteWindowCall(const char*, std::initializer_list<std::intptr_t>,
                              std::initializer_list<const char*>) {}

platform::WindowSystem& platform::BackendWindowSystem() {
    return Sdl().system;
}

// ---- For the graphics backend --------------------------------------------

namespace {

// Whether a Wayland connection could be made at all: its socket lies in
// $XDG_RUNTIME_DIR unless WAYLAND_DISPLAY is a path. Without either,
// libwayland would only print an error of its own before failing.
bool WaylandReachable() {
    const char* runtime = SDL_getenv("XDG_RUNTIME_DIR");
    const char* display = SDL_getenv("WAYLAND_DISPLAY");
    return (runtime != nullptr && *runtime != '\0') || (display != nullptr && display[0] == '/');
}

} // namespace

bool StartSdlVideo() {
    static bool started = false;
    if (started) {
        return true;
    }
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    if (named != nullptr && *named != '\0') {
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    } else {
        // In SDL's own order of preference, one driver at a time: the hint
        // left behind keeps any later start from falling back.
        for (int i = 0; i < SDL_GetNumVideoDrivers() && !started; ++i) {
            const char* driver = SDL_GetVideoDriver(i);
            if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                std::strcmp(driver, "evdev") == 0 ||
                (std::strcmp(driver, "wayland") == 0 && !WaylandReachable())) {
                continue;
            }
            SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
            started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        }
    }
    if (!started) {
        std::fprintf(stderr, "Quarzel: no display (%s); quarzel --render OUT.png needs none.\n",
                     named != nullptr && *named != '\0' ? SDL_GetError() : "no video driver works");
        std::fflush(stderr);
    }
    return started;
}

SDL_Window* SdlWindowOf(HWND hwnd) {
    const WindowRecord* w = BackendWindowSystem().Find(hwnd);
    return w != nullptr ? Native(*w) : nullptr;
}

void SdlDrawableSize(SDL_Window* window, int* width, int* height) {
    if (!platform::X11WindowSize(window, width, height)) {
        SDL_GL_GetDrawableSize(window, width, height);
    }
}

void SetSdlWindowListener(SdlWindowListener listener) {
    g_listener = listener;
}

void SdlFramePresented() {
    BackendWindowSystem().FramePresented();
}

// ---- Win32 calls ---------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    return BackendWindowSystem().RegisterClass(wc);
}
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    return BackendWindowSystem().UnregisterClass(className, instance);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
    return BackendWindowSystem().CreateWindow(exStyle, className, title, style, x, y, width, height,
                                              parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd) {
    return BackendWindowSystem().DestroyWindow(hwnd);
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    return BackendWindowSystem().PeekMessage(msg, hwnd, filterMin, filterMax, removeFlags);
}

BOOL WaitMessage() {
    if (!BackendWindowSystem().QueueEmpty() || !VideoUp()) {
        return TRUE;
    }
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        return TRUE;
    }
    // The time limit only bounds a wait that no event ends; the caller polls
    // again either way, and the screen-saver check still runs now and then.
    // On X11 the wait is on the connection itself (see X11WaitForInput).
    constexpr int kMilliseconds = 250;
    if (!platform::X11WaitForInput(Sdl().display.AnyWindow(), kMilliseconds)) {
        SDL_WaitEventTimeout(nullptr, kMilliseconds);
    }
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD milliseconds, DWORD) {
    if (!BackendWindowSystem().QueueEmpty()) {
        return WAIT_OBJECT_0;
    }
    if (!VideoUp()) {
        SDL_Delay(milliseconds);
        return WAIT_TIMEOUT;
    }
    SDL_PumpEvents();
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        return WAIT_OBJECT_0;
    }
    const int limit = static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
    if (platform::X11WaitForInput(Sdl().display.AnyWindow(), limit)) {
        SDL_PumpEvents();
        return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    return SDL_WaitEventTimeout(nullptr, limit) != 0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

int GetSystemMetrics(int index) {
    if (index != SM_CMONITORS || !StartSdlVideo()) {
        return 0;
    }
    return std::max(0, SDL_GetNumVideoDisplays());
}

// A monitor is an SDL display, its handle the display's index plus one.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    if (!VideoUp()) {
        return nullptr;
    }
    SDL_Window* window = SdlWindowOf(hwnd);
    // SDL names the display that holds the window's centre, or that a
    // fullscreen window covers.
    int index = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
    if (index < 0 && flags != MONITOR_DEFAULTTONULL) {
        index = 0;
    }
    return index < 0 ? nullptr : reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(index) + 1);
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO) || monitor == nullptr ||
        !VideoUp()) {
        return FALSE;
    }
    const int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(monitor) - 1);
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(index, &bounds) != 0) {
        return FALSE;
    }
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(index, &usable) != 0) {
        usable = bounds;
    }
    info->rcMonitor = {bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    info->rcWork = {usable.x, usable.y, usable.x + usable.w, usable.y + usable.h};
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    State& s = Sdl();
    if (s.relativeCursor) {
        SDL_GetRelativeMouseState(nullptr, nullptr); // the motion so far is spent
        s.cursor = {x, y};
        return TRUE;
    }
    return VideoUp() && SDL_WarpMouseGlobal(x, y) == 0 ? TRUE : FALSE;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr || !VideoUp()) {
        return FALSE;
    }
    State& s = Sdl();
    if (s.relativeCursor) {
        int dx = 0;
        int dy = 0;
        SDL_GetRelativeMouseState(&dx, &dy);
        s.cursor.x += dx;
        s.cursor.y += dy;
        *point = s.cursor;
        return TRUE;
    }
    // Asked of the X server, so a position just set by SetCursorPos reads back.
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = {x, y};
    return TRUE;
}

int ShowCursor(BOOL show) {
    State& s = Sdl();
    s.cursorCount += show ? 1 : -1;
    if (VideoUp()) {
        const bool hidden = s.cursorCount < 0;
        SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
        // The pointer cannot be put back on Wayland: a hidden one is locked
        // in place instead, and its motion read as relative motion.
        const bool relative = hidden && OnWayland();
        if (relative != s.relativeCursor &&
            SDL_SetRelativeMouseMode(relative ? SDL_TRUE : SDL_FALSE) == 0) {
            s.relativeCursor = relative;
            SDL_GetRelativeMouseState(nullptr, nullptr);
        }
    }
    return s.cursorCount;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        return FALSE;
    }
    frequency->QuadPart = static_cast<std::int64_t>(SDL_GetPerformanceFrequency());
    return frequency->QuadPart > 0 ? TRUE : FALSE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (count == nullptr) {
        return FALSE;
    }
    count->QuadPart = static_cast<std::int64_t>(SDL_GetPerformanceCounter());
    return TRUE;
}

DWORD timeGetTime() {
    return Sdl().display.Milliseconds();
}
