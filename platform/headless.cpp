// The in-memory display: every Win32 call over a simulated screen, so that
// the shell's and the viewer's logic run deterministically in tests.
#include "platform/headless.h"

#include "platform/cp1250.h"
#include "platform/message_box.h"
#include "platform/window_system.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>

namespace {

using platform::BackendWindowSystem;
using platform::ShowHow;
using platform::WindowRecord;

// Divides by 1000 without remainder, so a millisecond is exactly 10,000 ticks.
constexpr std::int64_t kCounterFrequency = 10'000'000; // 100 ns ticks, as current Windows

// A window-manager action waiting for Pump(), with the window that was the input target when the
// test asked for it.
struct PendingEvent {
    enum Kind { Minimize, Restore, Close, FocusElsewhere, FocusBack } kind;
    HWND hwnd;
};

// The failure script of one call: ShouldFail() first uses up `skip`, then `count`.
struct FailSwitch {
    int skip = 0;
    int count = 0;
};

// Windows exist here only as records of the window system, so the hooks for native windows have
// nothing to do. What this class does simulate is the frame sizes, the clock, the cursor and the
// window-manager actions that Pump() delivers.
class HeadlessDisplay final : public platform::DisplayBackend {
  public:
    RECT FrameOf(DWORD style) override {
        // The metrics of Windows 10 at 100 %: a sizing frame of 8, a fixed
        // frame of 3, a thin border of 1, a caption of 23.
        LONG side = 0;
        // The order matters: a sizing frame wins over the others, and WS_CAPTION contains the bit
        // of the thin border, so the caption has to be tested first. WS_CAPTION is made of two
        // bits, hence the comparison with the whole mask.
        if ((style & WS_THICKFRAME) != 0) {
            side = 8;
        } else if ((style & WS_CAPTION) == WS_CAPTION || (style & 0x00400000) != 0) {
            side = 3;
        } else if ((style & 0x00800000) != 0) {
            side = 1;
        }
        const LONG caption = (style & WS_CAPTION) == WS_CAPTION ? 23 : 0;
        // Thicknesses of the left, top, right and bottom sides, not a rectangle. A sizable window
        // with a caption gives {8, 31, 8, 8}, so a client area of 640 x 480 needs a window of 656
        // x 519.
        return {side, side + caption, side, side};
    }
    POINT DefaultPosition() override { return {26, 26}; }
    bool CreateNative(WindowRecord&) override { return true; }
    void DestroyNative(WindowRecord&) override {}
    void PlaceNative(WindowRecord&) override {}
    void ShowNative(WindowRecord&, ShowHow) override {}
    void StyleNative(WindowRecord&) override {}
    void ActivateNative(WindowRecord&) override {}
    void FocusNative(WindowRecord&) override {}
    void TopmostNative(WindowRecord&, bool) override {}
    void IconNative(WindowRecord&) override {}
    void Pump() override;
    void ScreenSaverNative(bool) override {}
    DWORD Milliseconds() override {
        // The sum wraps at 32 bits, which SetMillisecondTimer() depends on.
        return msOffset + static_cast<DWORD>(ticks / (kCounterFrequency / 1000));
    }
    POINT CursorPosition() override { return cursor; }

    // The one clock behind both the performance counter and the millisecond timer, so the two
    // advance together.
    std::int64_t ticks = 0;
    DWORD msOffset = 0;
    // In screen coordinates; ClientPoint() makes them relative to a window.
    POINT cursor = {0, 0};
    std::deque<PendingEvent> pending;
};

// The simulation's state in one object, so that Reset() can replace it whole. `display` has to
// stay declared before `system`, which is constructed from it.
struct State {
    HeadlessDisplay display;
    platform::WindowSystem system{display};
    int screenWidth = 1024;
    int screenHeight = 768;
    int cursorCount = 0;
    bool counterAvailable = true;
    std::function<void(int)> idleHook;
    int maxEmptyPolls = 10000;
    // Counts since Reset() or the last SetIdleHook(); an arriving message does not set it back.
    int emptyPolls = 0;
    int waits = 0;
    int timedWaits = 0;
    std::vector<headless::MessageBoxRecord> boxes;
    std::vector<headless::WindowCall> windowCalls;
    std::vector<headless::ClassRecord> classes;
    std::deque<int> answers;
    // Indexed by the value of headless::Fail, so a new enumerator needs a longer array.
    FailSwitch fails[5];
};

std::unique_ptr<State> g_state;

// Creates the state on first use, so a test may start without calling Reset().
State& Headless() {
    if (!g_state) {
        g_state = std::make_unique<State>();
    }
    return *g_state;
}

void HeadlessDisplay::Pump() {
    // Window-manager actions reach the procedure as sent messages.
    while (!pending.empty()) {
        // Copied and removed before it is delivered, since a window procedure may ask for further
        // actions or pump again. An action added meanwhile is handled by this same loop.
        const PendingEvent e = pending.front();
        pending.pop_front();
        switch (e.kind) {
        case PendingEvent::Minimize:
            BackendWindowSystem().OnMinimized(e.hwnd);
            break;
        case PendingEvent::Restore:
            BackendWindowSystem().OnRestored(e.hwnd);
            break;
        case PendingEvent::Close:
            BackendWindowSystem().OnCloseRequest(e.hwnd);
            break;
        case PendingEvent::FocusElsewhere:
            BackendWindowSystem().OnFocus(e.hwnd, false);
            break;
        case PendingEvent::FocusBack:
            BackendWindowSystem().OnFocus(e.hwnd, true);
            break;
        }
    }
}

// Each call uses up one step of the script. After FailCall(call, 1, 2) the first two calls pass,
// the third fails and the fourth passes again.
bool ShouldFail(headless::Fail call) {
    FailSwitch& f = Headless().fails[static_cast<int>(call)];
    if (f.skip > 0) {
        --f.skip;
        return false;
    }
    if (f.count > 0) {
        --f.count;
        return true;
    }
    return false;
}

// The cursor relative to the window's client area: a cursor at (100, 80) over a client area
// starting at (34, 57) gives (66, 23). For an unknown window the screen coordinates are returned
// unchanged.
POINT ClientPoint(HWND hwnd) {
    POINT p = Headless().display.cursor;
    if (WindowRecord* w = BackendWindowSystem().Find(hwnd)) {
        p.x -= w->client.left;
        p.y -= w->client.top;
    }
    return p;
}

} // namespace

// The returned reference lasts only until the next Reset(), which destroys the old window system
// with its State.
platform::WindowSystem& platform::BackendWindowSystem() {
    return Headless().system;
}

namespace {
// A class name as the program passed it, or "#atom".
std::string ClassName(LPCSTR name) {
    // Win32 passes a class atom as a pointer whose value fits in 16 bits. Such a value must not be
    // read as a string; a null name takes this branch too.
    const bool atom = (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
    return atom ? platform::ClassKey(name) : std::string(name);
}
} // namespace

void platform::NoteWindowCall(const char* name, std::initializer_list<std::intptr_t> args,
                              std::initializer_list<const char*> texts) {
    headless::WindowCall call = {name, args, {}};
    // Each text is copied here, so callers can pass c_str() of a temporary, which lives until the
    // call is over. A null text has to be replaced beforehand, as CreateWindowExA does for the
    // title.
    for (const char* text : texts)
        call.texts.emplace_back(text);
    Headless().windowCalls.push_back(std::move(call));
}

// ---- Win32 calls ---------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    // The call is noted before the failure script is asked, so a scripted failure still shows up
    // in WindowCalls(). A null record is not noted but does use up a step of the script.
    if (wc != nullptr) {
        const std::string name = ClassName(wc->lpszClassName);
        platform::NoteWindowCall("RegisterClassExA", {}, {name.c_str()});
        headless::ClassRecord record = {name, *wc};
        record.wc.lpszClassName = nullptr; // the caller's memory
        Headless().classes.push_back(record);
    }
    if (ShouldFail(headless::Fail::RegisterClassExA)) {
        return 0;
    }
    return BackendWindowSystem().RegisterClass(wc);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) {
    platform::NoteWindowCall("UnregisterClassA", {reinterpret_cast<std::intptr_t>(instance)},
                             {ClassName(className).c_str()});
    if (ShouldFail(headless::Fail::UnregisterClassA)) {
        return FALSE;
    }
    return BackendWindowSystem().UnregisterClass(className, instance);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     void* param) {
    platform::NoteWindowCall(
        "CreateWindowExA",
        {std::intptr_t{exStyle}, std::intptr_t{style}, x, y, width, height,
         reinterpret_cast<std::intptr_t>(parent), reinterpret_cast<std::intptr_t>(menu),
         reinterpret_cast<std::intptr_t>(instance), reinterpret_cast<std::intptr_t>(param)},
        {ClassName(className).c_str(), title != nullptr ? title : ""});
    // Failing here leaves the window system untouched: no window is created and no creation
    // message is sent.
    if (ShouldFail(headless::Fail::CreateWindowExA)) {
        return nullptr;
    }
    return BackendWindowSystem().CreateWindow(exStyle, className, title, style, x, y, width, height,
                                              parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd) {
    platform::NoteWindowCall("DestroyWindow", {reinterpret_cast<std::intptr_t>(hwnd)});
    // After a scripted failure the window still exists, and a later call can destroy it.
    if (ShouldFail(headless::Fail::DestroyWindow)) {
        return FALSE;
    }
    return BackendWindowSystem().DestroyWindow(hwnd);
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
    State& s = Headless();
    if (s.system.PeekMessage(msg, hwnd, filterMin, filterMax, removeFlags)) {
        return TRUE;
    }
    // The value before the increment, so the hook sees 0 first. With a limit of 3 it runs for
    // polls 0, 1 and 2, and the fourth empty poll closes the program instead.
    const int poll = s.emptyPolls++;
    if (poll >= s.maxEmptyPolls) {
        // A test loop that ran out of script ends as if the user closed it.
        const HWND target = s.system.InputTarget();
        if (target != nullptr) {
            // Only queued: this call still returns FALSE, and a later PeekMessageA finds the
            // message.
            s.system.PostMessage(target, WM_CLOSE, 0, 0);
        } else {
            s.system.PostQuitMessage(0);
        }
    } else if (s.idleHook) {
        s.idleHook(poll);
    }
    return FALSE;
}

BOOL WaitMessage() {
    ++Headless().waits;
    return TRUE;
}

// Stands in for sleeping. With messages queued it returns at once and time stands still; otherwise
// the clock jumps by the whole limit, so a wait of 16 ms adds 160,000 ticks. The handles are
// ignored.
DWORD MsgWaitForMultipleObjects(DWORD, const HANDLE*, BOOL, DWORD milliseconds, DWORD) {
    State& s = Headless();
    ++s.timedWaits;
    if (!BackendWindowSystem().QueueEmpty()) {
        return WAIT_OBJECT_0;
    }
    headless::AdvanceTime(milliseconds / 1000.0);
    return WAIT_TIMEOUT;
}

namespace {

// Notes the box; true when its line goes to standard error too.
bool RecordBox(HWND owner, std::string text, std::string caption, UINT type, bool unicode) {
    headless::MessageBoxRecord r;
    r.owner = owner;
    r.text = std::move(text);
    r.caption = std::move(caption);
    r.type = type;
    r.unicode = unicode;
    // Taken now, because the owner and the classes may be gone by the time a test looks at the
    // record.
    r.ownerLive = owner != nullptr && BackendWindowSystem().Find(owner) != nullptr;
    r.liveWindows = BackendWindowSystem().LiveWindowCount();
    r.registeredClasses = BackendWindowSystem().RegisteredClassCount();
    Headless().boxes.push_back(r);
    platform::CountBox();
    // Read for each box, so a change of the variable takes effect at the next one. An empty value
    // counts as unset.
    const char* echo = std::getenv("QUARZEL_HEADLESS_BOXES");
    return platform::BoxesToStandardErrorOnly() || (echo != nullptr && echo[0] != '\0');
}

// Takes queued answers first in, first out, without checking that the box has such a button.
int BoxAnswer(UINT type) {
    State& s = Headless();
    if (!s.answers.empty()) {
        const int answer = s.answers.front();
        s.answers.pop_front();
        return answer;
    }
    return platform::DefaultAnswer(type);
}

} // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (RecordBox(owner, text != nullptr ? text : "", caption != nullptr ? caption : "", type,
                  false))
        platform::LogBox(caption, text);
    return BoxAnswer(type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    // Converted first, since the record stores UTF-8 and the conversion turns null into an empty
    // string. The original pointer is still needed below to tell a missing caption from an empty
    // one.
    const std::string utf8Caption = platform::Utf8FromWide(caption);
    const std::string utf8Text = platform::Utf8FromWide(text);
    if (RecordBox(owner, utf8Text, utf8Caption, type, true))
        platform::LogUtf8Box(caption != nullptr ? utf8Caption : "Error", utf8Text);
    return BoxAnswer(type);
}

// A screen of no size stands for no display at all.
int GetSystemMetrics(int index) {
    // Metrics other than the monitor count are 0. SetScreenSize(0, 0) makes the count 0 as well.
    return index == SM_CMONITORS && Headless().screenWidth > 0 && Headless().screenHeight > 0 ? 1
                                                                                              : 0;
}

// One monitor: the screen.
HMONITOR MonitorFromWindow(HWND, DWORD) {
    // An arbitrary handle that is not null; GetMonitorInfoA checks no more than that.
    return reinterpret_cast<HMONITOR>(std::uintptr_t{1});
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    // As in Win32, the caller must fill in cbSize before the call. Only the plain MONITORINFO size
    // is accepted, not the larger structure with a device name.
    if (info == nullptr || info->cbSize != sizeof(MONITORINFO) || monitor == nullptr) {
        return FALSE;
    }
    info->rcMonitor = {0, 0, Headless().screenWidth, Headless().screenHeight};
    // No taskbar is simulated, so the work area is the whole screen.
    info->rcWork = info->rcMonitor;
    info->dwFlags = MONITORINFOF_PRIMARY;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    State& s = Headless();
    // Win32 keeps the cursor on the screen.
    s.display.cursor.x = std::clamp(x, 0, std::max(0, s.screenWidth - 1));
    // The inner maximum keeps the upper bound from falling below 0 on a screen of no size, as
    // std::clamp requires ordered bounds. On a 768-line screen the largest y is 767.
    s.display.cursor.y = std::clamp(y, 0, std::max(0, s.screenHeight - 1));
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr) {
        return FALSE;
    }
    *point = Headless().display.cursor;
    return TRUE;
}

int ShowCursor(BOOL show) {
    State& s = Headless();
    // Returns the count after the change: from 0, hiding once gives -1.
    s.cursorCount += show ? 1 : -1;
    return s.cursorCount;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    State& s = Headless();
    if (frequency == nullptr) {
        return FALSE;
    }
    // An unavailable counter is tested first, so it does not use up a scripted failure; nor does
    // the null pointer above.
    if (!s.counterAvailable || ShouldFail(headless::Fail::QueryPerformanceFrequency)) {
        frequency->QuadPart = 0;
        return FALSE;
    }
    frequency->QuadPart = kCounterFrequency;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    State& s = Headless();
    if (count == nullptr) {
        return FALSE;
    }
    // Follows the availability switch only; a failure scripted for the frequency call does not
    // affect the counter.
    if (!s.counterAvailable) {
        count->QuadPart = 0;
        return FALSE;
    }
    count->QuadPart = s.display.ticks;
    return TRUE;
}

DWORD timeGetTime() {
    return Headless().display.Milliseconds();
}

// ---- Test control --------------------------------------------------------

namespace headless {

void Reset() {
    // The old state goes with its windows, records and hook, so references obtained earlier from
    // WindowCalls(), ClassRecords() or MessageBoxes() are no longer valid.
    g_state = std::make_unique<State>();
    // This setting is not part of State and has to be put back separately.
    SetMessageBoxesToStandardError(FALSE);
}

// Writes the texts before the numbers, whatever their order among the parameters. A call with text
// "Main" and number 5 reads Name("Main", 5).
std::string WindowCall::Text() const {
    std::string text = name + "(";
    const char* separator = "";
    for (const std::string& t : texts) {
        text += separator + ("\"" + t + "\"");
        separator = ", ";
    }
    for (std::intptr_t a : args) {
        text += separator + std::to_string(a);
        separator = ", ";
    }
    return text + ")";
}

const std::vector<WindowCall>& WindowCalls() {
    return Headless().windowCalls;
}

void ClearWindowCalls() {
    Headless().windowCalls.clear();
}

const std::vector<ClassRecord>& ClassRecords() {
    return Headless().classes;
}

// Affects later calls only; the cursor keeps its position, even one outside the new screen, until
// it is set again.
void SetScreenSize(int width, int height) {
    Headless().screenWidth = width;
    Headless().screenHeight = height;
}

// Handed to the window system at once, unlike Minimize() and its kind, which wait for Pump().
void KeyDown(int vk, bool repeat) {
    BackendWindowSystem().OnKey(BackendWindowSystem().InputTarget(), vk, 0, true, repeat);
}

void KeyUp(int vk) {
    BackendWindowSystem().OnKey(BackendWindowSystem().InputTarget(), vk, 0, false, false);
}

void SetAltHeld(bool held) {
    BackendWindowSystem().Keyboard().SetAltOverride(held);
}

void MouseButton(int vk, bool down) {
    const HWND target = BackendWindowSystem().InputTarget();
    if (target == nullptr) {
        return;
    }
    // The window system numbers the buttons from 0 as left, right and middle; any other key code
    // becomes -1.
    const int button = vk == VK_LBUTTON ? 0 : vk == VK_RBUTTON ? 1 : vk == VK_MBUTTON ? 2 : -1;
    BackendWindowSystem().OnMouseButton(target, button, down, ClientPoint(target));
}

namespace {
// The target is fixed now, not at delivery, so a window that becomes active in between does not
// receive the action. Without a window the request is dropped.
void Pend(PendingEvent::Kind kind) {
    const HWND target = BackendWindowSystem().InputTarget();
    if (target != nullptr) {
        Headless().display.pending.push_back({kind, target});
    }
}
} // namespace

void Minimize() {
    Pend(PendingEvent::Minimize);
}
void Restore() {
    Pend(PendingEvent::Restore);
}
void CloseRequest() {
    Pend(PendingEvent::Close);
}
void FocusElsewhere() {
    Pend(PendingEvent::FocusElsewhere);
}
void FocusBack() {
    Pend(PendingEvent::FocusBack);
}

void DropFiles(const std::vector<std::string>& files) {
    if (const HWND target = BackendWindowSystem().InputTarget()) {
        BackendWindowSystem().OnDropFiles(target, files);
    }
}

// Goes through the queue, so the program gets the message from PeekMessageA and not by a direct
// call.
void PostRaw(UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND target = BackendWindowSystem().InputTarget();
    if (target != nullptr) {
        BackendWindowSystem().PostMessage(target, message, wParam, lParam);
    }
}

void SetIdleHook(std::function<void(int emptyPoll)> hook, int maxEmptyPolls) {
    State& s = Headless();
    s.idleHook = std::move(hook);
    s.maxEmptyPolls = maxEmptyPolls;
    // The new script starts again at poll 0 with its full allowance, even in the middle of a test.
    s.emptyPolls = 0;
}

const std::vector<MessageBoxRecord>& MessageBoxes() {
    return Headless().boxes;
}
void ClearMessageBoxes() {
    Headless().boxes.clear();
}
void QueueMessageBoxAnswer(int answer) {
    Headless().answers.push_back(answer);
}

// Replaces what was left of an earlier script for the same call, so a count of 0 cancels it.
void FailCall(Fail call, int count, int skip) {
    FailSwitch& f = Headless().fails[static_cast<int>(call)];
    f.count = count;
    f.skip = skip;
}

// Returns a copy, which does not follow later changes. For an unknown handle, `exists` is false
// and the other members are zero or empty.
WindowInfo Window(HWND hwnd) {
    WindowInfo info = {};
    if (platform::WindowRecord* w = BackendWindowSystem().Find(hwnd)) {
        info.exists = true;
        info.visible = w->Visible();
        info.minimized = w->minimized;
        info.style = w->style;
        info.client = w->client;
        info.title = w->title;
        info.smallIcon = w->smallIcon;
    }
    return info;
}

int LiveWindowCount() {
    return BackendWindowSystem().LiveWindowCount();
}
int WaitMessageCount() {
    return Headless().waits;
}
int TimedWaitCount() {
    return Headless().timedWaits;
}
int RegisteredClassCount() {
    return BackendWindowSystem().RegisteredClassCount();
}
POINT Cursor() {
    return Headless().display.cursor;
}
int CursorDisplayCount() {
    return Headless().cursorCount;
}
LRESULT LastScreenSaverAnswer() {
    return BackendWindowSystem().LastScreenSaverAnswer();
}
LRESULT QueryScreenSaver(WPARAM command) {
    return BackendWindowSystem().QueryScreenSaver(command);
}
bool ScreenSaverAllowed() {
    return BackendWindowSystem().ScreenSaverAllowed();
}

void AdvanceTime(double seconds) {
    // Rounded to the nearest tick, since most fractions of a second are not exact: a sixtieth
    // gives 166,667 ticks. Repeated steps add up these rounded values.
    Headless().display.ticks += std::llround(seconds * static_cast<double>(kCounterFrequency));
}

void SetPerformanceCounterAvailable(bool available) {
    Headless().counterAvailable = available;
}

void SetMillisecondTimer(DWORD ms) {
    HeadlessDisplay& d = Headless().display;
    // Stores the difference from the elapsed time, letting unsigned arithmetic wrap. With 5 ms
    // elapsed, setting 2 stores 0xFFFFFFFD, and adding 5 gives 2 again. The performance counter is
    // not disturbed, and a test can start just below the 32-bit limit.
    d.msOffset = ms - static_cast<DWORD>(d.ticks / (kCounterFrequency / 1000));
}

} // namespace headless
