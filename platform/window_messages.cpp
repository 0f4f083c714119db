// The window system's messages: the queue, translation and dispatch, the
// default procedure, dropped files, the display's input and window events,
// and the screen saver.
#include "platform/window_system.h"

#include <algorithm>

namespace platform {

// ---- Dropped files -------------------------------------------------------

void WindowSystem::DragAcceptFiles(HWND hwnd, BOOL accept) {
    if (WindowRecord* w = Find(hwnd)) {
        // OnDropFiles reads this flag when a drop arrives, so clearing it does not withdraw a
        // WM_DROPFILES that is already queued.
        w->exStyle = accept ? (w->exStyle | WS_EX_ACCEPTFILES) : (w->exStyle & ~WS_EX_ACCEPTFILES);
    }
}

void WindowSystem::OnDropFiles(HWND hwnd, std::vector<std::string> files) {
    const WindowRecord* w = Find(hwnd);
    if (w == nullptr || (w->exStyle & WS_EX_ACCEPTFILES) == 0 || files.empty()) {
        return;
    }
    // The handle is a key into drops_, not a pointer. It travels as the message's wParam, and
    // DragQueryFile and DragFinish turn the HDROP back into this number to look the list up. The
    // names stay stored until DragFinish erases them.
    const std::uintptr_t handle = nextDrop_++;
    drops_[handle] = std::move(files);
    PostMessage(hwnd, WM_DROPFILES, handle, 0);
}

UINT WindowSystem::DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size) {
    const auto it = drops_.find(reinterpret_cast<std::uintptr_t>(drop));
    if (it == drops_.end()) {
        return 0;
    }
    const std::vector<std::string>& files = it->second;
    // This index asks for the number of files instead of a name, so it must be tested before the
    // range check, which would reject it.
    if (index == 0xFFFFFFFFu) {
        return static_cast<UINT>(files.size());
    }
    if (index >= files.size()) {
        return 0;
    }
    const std::string& name = files[index];
    // Without a buffer the answer is the length less the terminator, so a caller allocates one
    // byte more than it gets here.
    if (file == nullptr) {
        return static_cast<UINT>(name.size());
    }
    if (size == 0) {
        return 0;
    }
    // One byte is kept for the terminator: a name of 10 bytes with size 8 copies 7 and puts the
    // zero at file[7]. A size of 0 has to be turned away earlier, because size - 1 would wrap to a
    // huge unsigned number.
    const std::size_t copied = std::min<std::size_t>(name.size(), size - 1);
    name.copy(file, copied);
    file[copied] = '\0';
    return static_cast<UINT>(copied);
}

void WindowSystem::DragFinish(HDROP drop) {
    drops_.erase(reinterpret_cast<std::uintptr_t>(drop));
}

// ---- Messages ------------------------------------------------------------

MSG WindowSystem::MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // Time and cursor are those of the moment the message is made. A posted message therefore
    // keeps the state at posting, while WM_QUIT, made inside PeekMessage, gets the state at
    // fetching.
    m.time = display_.Milliseconds();
    m.pt = display_.CursorPosition();
    return m;
}

BOOL WindowSystem::PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed and makes a thread message: PeekMessage hands it out, but
    // DispatchMessage finds no window for it and drops it.
    if (hwnd != nullptr && Find(hwnd) == nullptr) {
        return FALSE;
    }
    queue_.push_back(MakeMessage(hwnd, message, wParam, lParam));
    return TRUE;
}

// Runs the procedure at once on the caller's stack, past the queue. The procedure may destroy any
// window, so a WindowRecord pointer obtained before a send must be looked up again with Find
// before further use.
LRESULT WindowSystem::SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return 0;
    }
    return w->proc(hwnd, message, wParam, lParam);
}

void WindowSystem::PostQuitMessage(int exitCode) {
    // WM_QUIT is not queued: Win32 hands it out once nothing else is waiting.
    quitPending_ = true;
    // A second call before WM_QUIT has been removed just replaces the exit code; there is still
    // one WM_QUIT.
    quitCode_ = exitCode;
}

BOOL WindowSystem::PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax,
                               UINT removeFlags) {
    if (msg == nullptr) {
        return FALSE;
    }
    // Both calls come before the queue is walked. Pump appends new events, and the screen saver
    // question runs the window procedure, which may post messages or destroy windows; either could
    // invalidate an iterator into queue_.
    display_.Pump();
    CheckScreenSaver(true);

    // Two zeros mean no filter; otherwise both bounds are inclusive, and the range applies to
    // WM_QUIT too.
    const bool allMessages = filterMin == 0 && filterMax == 0;
    auto inRange = [&](UINT m) { return allMessages || (m >= filterMin && m <= filterMax); };
    // A window handle of -1 selects just the messages posted with a null window, whereas a null
    // handle selects those of every window and the thread's own.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));
    auto forWindow = [&](HWND h) {
        return hwnd == nullptr || (hwnd == threadOnly ? h == nullptr : h == hwnd);
    };
    // Only a drain of the whole queue, as the main loop's, keeps taps.
    const bool drain = allMessages && hwnd == nullptr;
    if (drain && taps_.Holding()) {
        // On a display that reports frames, a held release makes the queue look empty until
        // FramePresented lifts the hold or it becomes overdue. On other displays the hold ends
        // with the next full drain.
        if (display_.TellsFrames() && !taps_.Overdue(display_.Milliseconds())) {
            return FALSE;
        }
        taps_.Release();
    }
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (inRange(it->message) && forWindow(it->hwnd)) {
            if (drain && taps_.Holds(*it)) {
                // The message stays in the queue, and so does everything behind it, which keeps
                // the order. Answering FALSE ends the caller's drain, giving it the chance to draw
                // a frame before the release is seen.
                taps_.HoldBack(display_.Milliseconds());
                return FALSE;
            }
            *msg = *it;
            if ((removeFlags & PM_REMOVE) != 0) {
                // taps_ hears of a message only when it is really removed, since a mere look will
                // find the same one again. It must be told before the erase, which invalidates the
                // iterator.
                if (drain) {
                    taps_.Taken(*it);
                }
                queue_.erase(it);
            }
            return TRUE;
        }
    }
    // Reached when no queued message passes the filters, so a filtered call can get WM_QUIT while
    // others still wait. The window filter is not applied to it, and it stays pending until
    // fetched with PM_REMOVE.
    if (quitPending_ && inRange(WM_QUIT)) {
        *msg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(quitCode_), 0);
        if ((removeFlags & PM_REMOVE) != 0) {
            quitPending_ = false;
        }
        return TRUE;
    }
    if (drain) {
        taps_.DrainEnded();
    }
    return FALSE;
}

BOOL WindowSystem::TranslateMessage(const MSG* msg) {
    if (msg == nullptr) {
        return FALSE;
    }
    const UINT m = msg->message;
    if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) {
        // The result says whether this was a key message, not whether a character was made;
        // releases count although they type nothing.
        return (m == WM_KEYUP || m == WM_SYSKEYUP) ? TRUE : FALSE;
    }
    const int vk = static_cast<int>(msg->wParam & 0xFF);
    int ch = CharacterOf(vk, keyboard_.ShiftHeld());
    // Ctrl+C gives 67 - 65 + 1 = 3. Ctrl together with Alt is left out because Windows treats that
    // pair as AltGr, which types characters of its own.
    if (keyboard_.CtrlHeld() && !keyboard_.AltHeld() && vk >= 'A' && vk <= 'Z') {
        ch = vk - 'A' + 1; // Ctrl+letter types a control character
    }
    if (ch != 0 && Find(msg->hwnd) != nullptr) {
        // The character comes next, ahead of anything queued after the key.
        queue_.push_front(MakeMessage(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR,
                                      static_cast<WPARAM>(ch), msg->lParam));
    }
    return TRUE;
}

LRESULT WindowSystem::DispatchMessage(const MSG* msg) {
    // Thread messages and WM_QUIT carry no window, so they end here with 0.
    if (msg == nullptr || Find(msg->hwnd) == nullptr) {
        return 0;
    }
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Closing goes through the window's own procedure at each step: Alt+F4 sends SC_CLOSE, that sends
// WM_CLOSE, and that destroys the window. A program can stop the chain by handling any of these
// messages itself.
LRESULT WindowSystem::DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+F4 closes the window; context code bit 29 says Alt is held.
        if (wParam == static_cast<WPARAM>(VK_F4) && (lParam & (1 << 29)) != 0) {
            SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are the system's own.
        switch (wParam & 0xFFF0) {
        // With the low bits masked off, 0xF063 still matches SC_CLOSE, which is 0xF060.
        case SC_CLOSE:
            SendMessage(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER:
            // The return value cannot carry this answer, because a procedure that refuses also
            // returns 0. QueryScreenSaver clears the flag before its send and reads it afterwards.
            saverDefaulted_ = true; // default processing lets it start
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- Display events ------------------------------------------------------

WPARAM WindowSystem::MouseKeyFlags() const {
    WPARAM flags = 0;
    if (mouseDown_[0]) {
        flags |= MK_LBUTTON;
    }
    if (mouseDown_[1]) {
        flags |= MK_RBUTTON;
    }
    if (mouseDown_[2]) {
        flags |= MK_MBUTTON;
    }
    if (keyboard_.ShiftHeld()) {
        flags |= MK_SHIFT;
    }
    if (keyboard_.CtrlHeld()) {
        flags |= MK_CONTROL;
    }
    return flags;
}

void WindowSystem::OnKey(HWND hwnd, int vk, int sidedVk, bool down, bool repeat) {
    // The key state is updated even when the window is unknown, so a key released after its window
    // has gone does not remain held.
    const KeyMessage m = keyboard_.Transition(vk, down, repeat, sidedVk);
    if (Find(hwnd) != nullptr) {
        PostMessage(hwnd, m.message, m.wParam, m.lParam);
    }
}

void WindowSystem::OnMouseButton(HWND hwnd, int button, bool down, POINT client) {
    if (button < 0 || button > 2) {
        return;
    }
    // Stored before MouseKeyFlags runs, so a press includes its own button and a release does not.
    // Pressing left with Shift held gives MK_LBUTTON | MK_SHIFT, that is 1 + 4 = 5.
    mouseDown_[button] = down;
    static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static constexpr UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
    PostMessage(hwnd, down ? kDown[button] : kUp[button], MouseKeyFlags(),
                PointParam(client.x, client.y));
}

void WindowSystem::OnMouseMove(HWND hwnd, POINT client) {
    if (Find(hwnd) == nullptr) {
        return;
    }
    // Win32 keeps only the latest position of a run of mouse moves.
    if (!queue_.empty() && queue_.back().message == WM_MOUSEMOVE && queue_.back().hwnd == hwnd) {
        // Only the last queued message is considered, so a move is not merged across a click:
        // move, press, move stays three messages. Posting anew also refreshes the time and key
        // flags.
        queue_.pop_back();
    }
    PostMessage(hwnd, WM_MOUSEMOVE, MouseKeyFlags(), PointParam(client.x, client.y));
}

void WindowSystem::OnMouseWheel(HWND hwnd, int delta, POINT screen) {
    // The signed step goes into the high word through 16 bits: -120 becomes 0xFF88, and the
    // receiver must sign-extend it. Unlike the other mouse messages, this one carries screen
    // coordinates.
    PostMessage(hwnd, WM_MOUSEWHEEL,
                MAKEWPARAM(static_cast<WORD>(MouseKeyFlags()),
                           static_cast<WORD>(static_cast<std::int16_t>(delta))),
                PointParam(screen.x, screen.y));
}

void WindowSystem::OnMoved(HWND hwnd, int clientLeft, int clientTop) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    // The size must be read before client is overwritten, as it is computed from the edges. A
    // client from 100 to 740 moved to 50 ends at 690.
    const int width = w->ClientWidth();
    const int height = w->ClientHeight();
    w->client = {clientLeft, clientTop, clientLeft + width, clientTop + height};
    SendMove(hwnd);
}

void WindowSystem::OnResized(HWND hwnd, int clientWidth, int clientHeight) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr) {
        return;
    }
    w->client.right = w->client.left + std::max(0, clientWidth);
    w->client.bottom = w->client.top + std::max(0, clientHeight);
    SendSize(hwnd);
}

void WindowSystem::OnMinimized(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    // ShowWindow sets the flag before it tells the display, so the event the display reports back
    // for that change stops here.
    if (w == nullptr || w->minimized) {
        return;
    }
    w->minimized = true;
    SendSize(hwnd);
    // The minimised flag is already set, so WM_ACTIVATE reports it. If the window was active,
    // Deactivate sends that message and the next call finds nothing new to say; if not, the next
    // call sends it.
    Deactivate(hwnd);
    SendActivation(hwnd, false, nullptr);
}

void WindowSystem::OnRestored(HWND hwnd) {
    WindowRecord* w = Find(hwnd);
    if (w == nullptr || !w->minimized) {
        return;
    }
    // Has to be cleared before Activate, which withholds the keyboard focus from a minimised
    // window.
    w->minimized = false;
    SendSize(hwnd);
    Activate(hwnd);
}

void WindowSystem::OnFocus(HWND hwnd, bool gained) {
    if (Find(hwnd) == nullptr) {
        return;
    }
    if (gained) {
        Activate(hwnd);
    } else {
        Deactivate(hwnd);
    }
}

void WindowSystem::OnCloseRequest(HWND hwnd) {
    // The close box is a system command; default processing makes it WM_CLOSE.
    SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// ---- Screen saver --------------------------------------------------------

LRESULT WindowSystem::QueryScreenSaver(WPARAM command) {
    HWND target = Find(active_) != nullptr && Find(active_)->Visible() ? active_ : nullptr;
    if (target == nullptr) {
        // Handles ascend in the map and the loop does not stop early, so the newest visible window
        // is the one asked.
        for (auto& [id, w] : windows_) {
            if (w->Visible()) {
                target = w->hwnd;
            }
        }
    }
    const int slot = (command & 0xFFF0) == SC_MONITORPOWER ? 1 : 0;
    // Slot 0 is the screen saver and slot 1 display power. Only the slot asked about changes; the
    // other keeps its last answer.
    bool allowed[2] = {saverAllowed_[0], saverAllowed_[1]};
    if (target == nullptr) {
        allowed[slot] = true;
        lastSaverAnswer_ = 0;
    } else {
        saverDefaulted_ = false;
        lastSaverAnswer_ = SendMessage(target, WM_SYSCOMMAND, command, 0);
        allowed[slot] = saverDefaulted_;
    }
    UpdateScreenSaver(allowed);
    return lastSaverAnswer_;
}

void WindowSystem::UpdateScreenSaver(bool allowed[2]) {
    saverAllowed_[0] = allowed[0];
    saverAllowed_[1] = allowed[1];
    const bool value = ScreenSaverAllowed();
    // The display is told on the first call and then only on a change. saverApplied_ is needed
    // because the first value may equal the initial one and would otherwise not be passed on.
    if (!saverApplied_ || saverAppliedValue_ != value) {
        saverApplied_ = true;
        saverAppliedValue_ = value;
        display_.ScreenSaverNative(value);
    }
}

void WindowSystem::CheckScreenSaver(bool mayAsk) {
    bool anyShown = false;
    for (auto& [id, w] : windows_) {
        anyShown = anyShown || w->Visible();
    }
    if (!anyShown) {
        bool allowed[2] = {true, true};
        // Forgetting the last query lets the next shown window be asked at once instead of after
        // the rest of the second.
        saverQueried_ = false;
        UpdateScreenSaver(allowed);
        return;
    }
    if (!mayAsk) {
        return;
    }
    // Win32 asks when the idle time runs out; asking once a second keeps
    // the answer current for a display that only knows on or off.
    const DWORD now = display_.Milliseconds();
    // The unsigned difference survives the wrap of the millisecond counter: from 0xFFFFFF00 to
    // 0x100 it is 512, still under a second.
    if (saverQueried_ && static_cast<DWORD>(now - lastSaverQuery_) < 1000) {
        return;
    }
    saverQueried_ = true;
    // Noted before asking, so that a procedure which calls PeekMessage while answering does not
    // start the same question again.
    lastSaverQuery_ = now;
    QueryScreenSaver(SC_SCREENSAVE);
    QueryScreenSaver(SC_MONITORPOWER);
}

} // namespace platform
