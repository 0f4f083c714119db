// The part of the Win32 window manager both backends share: the class
// table, the windows, the message queue, activation and focus, and the
// messages Win32 sends from inside its calls. A backend supplies the
// display (a real SDL window or an in-memory rectangle) and feeds it the
// display's events; it then defines the win32.h calls over one instance.
#pragma once

#include "platform/keyboard.h"
#include "platform/win32.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct WindowRecord {
    HWND hwnd = nullptr;
    std::string classKey;
    HINSTANCE instance = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string title; // UTF-8, as the display shows it
    RECT client = {};  // client area in screen coordinates
    RECT frame = {};   // thickness of the frame on each side
    bool minimized = false;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    void* native = nullptr; // the backend's window
    bool destroying = false;

    // What the procedure was last told, so that a change the backend also
    // reports as an event is not announced twice.
    bool sizeSent = false;
    WPARAM sentSizeKind = 0;
    LPARAM sentSize = 0;
    bool moveSent = false;
    LPARAM sentMove = 0;
    bool sentActive = false;
    bool sentMinimized = false;

    bool Visible() const { return (style & WS_VISIBLE) != 0; }
    int ClientWidth() const { return client.right - client.left; }
    int ClientHeight() const { return client.bottom - client.top; }
};

enum class ShowHow { Hide, Show, Minimize, Restore };

class DisplayBackend {
  public:
    virtual ~DisplayBackend() = default;
    // Frame thickness (left, top, right, bottom) around the client area of
    // a top-level window of this style.
    virtual RECT FrameOf(DWORD style) = 0;
    // Outer top-left corner for CW_USEDEFAULT.
    virtual POINT DefaultPosition() = 0;
    // May move w.client to where the display really put it.
    virtual bool CreateNative(WindowRecord& w) = 0;
    virtual void DestroyNative(WindowRecord& w) = 0;
    // w.client changed; may correct it to what the display achieved.
    virtual void PlaceNative(WindowRecord& w) = 0;
    virtual void ShowNative(WindowRecord& w, ShowHow how) = 0;
    virtual void StyleNative(WindowRecord& w) = 0;
    virtual void ActivateNative(WindowRecord& w) = 0;
    virtual void FocusNative(WindowRecord& w) = 0;
    virtual void TopmostNative(WindowRecord& w, bool topmost) = 0;
    virtual void IconNative(WindowRecord& w) = 0;
    // w.title changed.
    virtual void TitleNative(WindowRecord&) {}
    // Turns waiting display events into On... calls.
    virtual void Pump() = 0;
    virtual void ScreenSaverNative(bool allowed) = 0;
    virtual DWORD Milliseconds() = 0;
    virtual POINT CursorPosition() = 0;
    // Whether FramePresented is called when a frame reaches a window.
    virtual bool TellsFrames() const { return false; }
};

class WindowSystem {
  public:
    explicit WindowSystem(DisplayBackend& display) : display_(display) {}
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    // ---- The Win32 calls.
    ATOM RegisterClass(const WNDCLASSEXA* wc);
    BOOL UnregisterClass(LPCSTR className, HINSTANCE instance);
    HWND CreateWindow(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                      int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                      void* param);
    BOOL DestroyWindow(HWND hwnd);
    BOOL ShowWindow(HWND hwnd, int command);
    BOOL SetForegroundWindow(HWND hwnd);
    HWND SetFocus(HWND hwnd);
    BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
    LONG SetWindowLong(HWND hwnd, int index, LONG value);
    LONG GetWindowLong(HWND hwnd, int index);
    BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    BOOL GetClientRect(HWND hwnd, RECT* rect);
    BOOL GetWindowRect(HWND hwnd, RECT* rect);
    BOOL ClientToScreen(HWND hwnd, POINT* point);
    BOOL SetWindowText(HWND hwnd, std::string utf8);
    void DragAcceptFiles(HWND hwnd, BOOL accept);
    UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size);
    void DragFinish(HDROP drop);
    BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
    BOOL TranslateMessage(const MSG* msg);
    LRESULT DispatchMessage(const MSG* msg);
    LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PostQuitMessage(int exitCode);
    BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- Events of the display: what the user or the window manager did.
    void OnKey(HWND hwnd, int vk, int sidedVk, bool down, bool repeat);
    // button 0 left, 1 right, 2 middle; the point in client coordinates
    void OnMouseButton(HWND hwnd, int button, bool down, POINT client);
    void OnMouseMove(HWND hwnd, POINT client);
    void OnMouseWheel(HWND hwnd, int delta, POINT screen);
    void OnMoved(HWND hwnd, int clientLeft, int clientTop);
    void OnResized(HWND hwnd, int clientWidth, int clientHeight);
    void OnMinimized(HWND hwnd);
    void OnRestored(HWND hwnd);
    void OnFocus(HWND hwnd, bool gained);
    void OnCloseRequest(HWND hwnd);
    // Files dropped on the window: WM_DROPFILES when it accepts them.
    void OnDropFiles(HWND hwnd, std::vector<std::string> files);

    // ---- Screen saver: asks the shown window's procedure whether the
    // screen saver (SC_SCREENSAVE) or display power-off (SC_MONITORPOWER)
    // may start. Answered by DefWindowProc: yes; answered 0 by the
    // procedure itself: no.
    LRESULT QueryScreenSaver(WPARAM command);
    bool ScreenSaverAllowed() const { return saverAllowed_[0] && saverAllowed_[1]; }
    LRESULT LastScreenSaverAnswer() const { return lastSaverAnswer_; }

    // ---- Inspection.
    WindowRecord* Find(HWND hwnd);
    const std::vector<WindowRecord*> Windows();
    int LiveWindowCount() const { return static_cast<int>(windows_.size()); }
    int RegisteredClassCount() const { return static_cast<int>(classes_.size()); }
    HWND ActiveWindow() const { return active_; }
    HWND Focus() const { return focus_; }
    // The window input goes to: the active one, else the newest shown, else
    // the newest; null without windows.
    HWND InputTarget();
    KeyboardState& Keyboard() { return keyboard_; }
    // A release held back until the next frame counts as not yet come.
    bool QueueEmpty() const { return taps_.Holding() || (queue_.empty() && !quitPending_); }
    void FramePresented() { taps_.Release(); }

  private:
    struct ClassRecord {
        WNDCLASSEXA wc;
        std::string name;
        ATOM atom;
    };

    ClassRecord* FindClass(LPCSTR name, HINSTANCE instance);
    void Activate(HWND hwnd);
    void Deactivate(HWND hwnd);
    void SendActivation(HWND hwnd, bool active, HWND other);
    void SendSize(HWND hwnd);
    void SendMove(HWND hwnd);
    void SetFocusTo(HWND hwnd);
    // Asks the procedure only when `mayAsk`; with no window shown, allows.
    void CheckScreenSaver(bool mayAsk);
    void UpdateScreenSaver(bool allowed[2]);
    MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    WPARAM MouseKeyFlags() const;

    DisplayBackend& display_;
    std::vector<ClassRecord> classes_;
    ATOM nextAtom_ = 0xC000;
    std::map<std::uintptr_t, std::unique_ptr<WindowRecord>> windows_;
    std::uintptr_t nextHandle_ = 0x10010;
    std::deque<MSG> queue_;
    bool quitPending_ = false;
    int quitCode_ = 0;
    HWND active_ = nullptr;
    HWND focus_ = nullptr;
    KeyboardState keyboard_;
    TapKeeper taps_;
    bool mouseDown_[3] = {};
    // Drops not yet finished, by the handle WM_DROPFILES carried.
    std::map<std::uintptr_t, std::vector<std::string>> drops_;
    std::uintptr_t nextDrop_ = 0xD0010;

    bool saverAllowed_[2] = {true, true};
    bool saverApplied_ = false;
    bool saverAppliedValue_ = true;
    bool saverQueried_ = false;
    DWORD lastSaverQuery_ = 0;
    LRESULT lastSaverAnswer_ = 0;
    bool saverDefaulted_ = false;
};

// Case-insensitive key of a class name, or "#atom" for MAKEINTATOM names.
std::string ClassKey(LPCSTR name);

// For the window system's own files: a point as a message's LPARAM, and the
// client rectangle of an outer one (Win32 clamps its size to non-negative).
LPARAM PointParam(int x, int y);
RECT ClientFromOuter(int x, int y, int width, int height, const RECT& frame);

// A window call of the program, noted by the backend before the call is
// carried out: the in-memory backend keeps them for tests, SDL's ignores
// them. Handles and numbers go in `args`, texts in `texts`.
void NoteWindowCall(const char* name, std::initializer_list<std::intptr_t> args,
                    std::initializer_list<const char*> texts = {});

// The one window system of the backend linked in, defined by that backend;
// the calls the backends forward alike (win32_window_calls.cpp) run on it.
WindowSystem& BackendWindowSystem();

} // namespace platform
