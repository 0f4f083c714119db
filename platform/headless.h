// Control of the in-memory platform backend, for tests. Linked instead of
// the SDL backend, it implements every call of platform/win32.h over a
// simulated display: a screen, windows with client rectangles, a message
// queue fed by a script of input events, a cursor, scripted message-box
// answers and a manual clock. Nothing here touches SDL or a real display.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace headless {

// Back to the initial state: 1024 x 768 screen (one monitor), no classes, no windows,
// empty queue, cursor at (0, 0) with display count 0, no scripted answers,
// no failures, clock at 0 with the performance counter available.
void Reset();

void SetScreenSize(int width, int height);

// ---- Input: each call queues the messages Win32 would post to the
// foreground window of the program (none queued when there is no window):
// the active window, else the newest shown one, else the newest.
// Minimize, Restore, CloseRequest and the focus moves are window-manager
// actions: as on Win32 their messages are sent to the procedure, from
// inside the next PeekMessageA.
void KeyDown(int vk, bool repeat = false); // WM_KEYDOWN, or WM_SYSKEYDOWN for F10 / Alt held
void KeyUp(int vk);                        // WM_KEYUP, or WM_SYSKEYUP likewise
void SetAltHeld(bool held);                // following keys become system keys
void MouseButton(int vk, bool down);       // VK_LBUTTON / VK_RBUTTON
void Minimize();     // WM_SIZE (SIZE_MINIMIZED) + WM_ACTIVATE with high word 1
void Restore();      // WM_SIZE (SIZE_RESTORED) + WM_ACTIVATE with high word 0
void CloseRequest(); // WM_CLOSE, as the window manager's close box
// Another application takes the focus (WM_ACTIVATE with WA_INACTIVE, the
// focus leaves the window), and the user clicks back into the window.
void FocusElsewhere();
void FocusBack();
void PostRaw(UINT message, WPARAM wParam, LPARAM lParam);
// Files dropped on that window: WM_DROPFILES if it accepts them.
void DropFiles(const std::vector<std::string>& files);

// Called by PeekMessageA each time it finds the queue empty (after returning
// FALSE is decided); the argument counts those empty polls from 0. The hook
// may queue input for the following passes. Without a hook, or after
// `maxEmptyPolls` empty polls, a WM_CLOSE is queued so a test loop ends.
void SetIdleHook(std::function<void(int emptyPoll)> hook, int maxEmptyPolls = 10000);

// WaitMessage returns at once (the script decides what comes next); this
// counts its calls since Reset.
int WaitMessageCount();
// MsgWaitForMultipleObjects moves the clock on by its time limit when no
// message waits; this counts its calls since Reset.
int TimedWaitCount();

// ---- Message boxes. A box shown here is only recorded; with the
// environment variable QUARZEL_HEADLESS_BOXES set, it also writes its
// "caption: text" line to standard error as the real backend does.
struct MessageBoxRecord {
    HWND owner;
    std::string text;    // bytes as passed: Windows-1250, or UTF-8 for MessageBoxW
    std::string caption; // likewise
    UINT type;
    bool unicode; // shown by MessageBoxW
    // What existed as the box was shown: whether the owner was a live
    // window, and the windows and classes of the program.
    bool ownerLive;
    int liveWindows;
    int registeredClasses;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
void ClearMessageBoxes();
// The next boxes return these answers in order; once they run out a box
// returns its default button (IDOK, or IDYES for MB_YESNO).
void QueueMessageBoxAnswer(int answer);

// ---- Failures: the call fails the next `count` times it is made,
// after letting `skip` calls succeed.
enum class Fail {
    RegisterClassExA,
    UnregisterClassA,
    CreateWindowExA,
    DestroyWindow,
    QueryPerformanceFrequency,
};
void FailCall(Fail call, int count = 1, int skip = 0);

// ---- The program's window calls, in order: RegisterClassExA,
// UnregisterClassA, AdjustWindowRect, CreateWindowExA, SetWindowLongA,
// SetWindowPos, ShowWindow, SetForegroundWindow, SetFocus, DestroyWindow.
// Class names and titles go in `texts`, handles and numbers in `args`, in
// the order of the call's parameters (a rectangle as its four sides).
struct WindowCall {
    std::string name;
    std::vector<std::intptr_t> args;
    std::vector<std::string> texts;
    std::string Text() const; // SetWindowPos(65552, -2, 12, -1, 656, 519, 64)
};
const std::vector<WindowCall>& WindowCalls();
void ClearWindowCalls();

// Every class record handed to RegisterClassExA, its name apart (the
// record's own name pointer is not kept).
struct ClassRecord {
    std::string name;
    WNDCLASSEXA wc;
};
const std::vector<ClassRecord>& ClassRecords();

// ---- Inspection.
struct WindowInfo {
    bool exists;
    bool visible;
    bool minimized;
    DWORD style;
    RECT client;       // client area in screen coordinates
    std::string title; // UTF-8
    HICON smallIcon;
};
WindowInfo Window(HWND hwnd);
int LiveWindowCount();
int RegisteredClassCount();
POINT Cursor();
int CursorDisplayCount(); // ShowCursor's counter; the cursor is hidden below 0
// What the procedure answered to the last WM_SYSCOMMAND screen-saver query.
LRESULT LastScreenSaverAnswer();
// Ask the procedure of the shown window as the screen saver would.
LRESULT QueryScreenSaver(WPARAM command); // SC_SCREENSAVE or SC_MONITORPOWER
// Whether the screen saver and display power-off may start: false once the
// procedure answered either query itself, true when DefWindowProcA did or
// no window is shown. PeekMessageA asks both queries on its first call
// with a window shown and then once per simulated second, as the SDL
// backend does.
bool ScreenSaverAllowed();

// ---- Clock: time moves only when a test moves it.
void AdvanceTime(double seconds);
void SetPerformanceCounterAvailable(bool available);
void SetMillisecondTimer(DWORD ms);

} // namespace headless
