// Keyboard state shared by both backends: which keys are down and the
// messages a key transition becomes, with Win32's lParam layout.
#pragma once

#include "platform/win32.h"

namespace platform {

struct KeyMessage {
    UINT message; // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
    WPARAM wParam;
    LPARAM lParam;
};

// Set-1 scan code of a virtual key (0 when it has none) and whether the
// keyboard reports it with the 0xE0 prefix.
struct ScanCode {
    BYTE code;
    bool extended;
};
ScanCode ScanCodeOf(int vk);

// The left/right keys of Shift, Ctrl and Alt report the generic code in
// WM_KEYDOWN; the sided code is kept to track each physical key.
int GenericVk(int vk);

class KeyboardState {
  public:
    // `vk` may be generic or sided; `sidedVk` names the physical key of a
    // modifier (0: the left one).
    KeyMessage Transition(int vk, bool down, bool repeat, int sidedVk = 0);
    bool IsDown(int vk) const;
    // The following keys count as pressed with Alt held (tests and
    // window managers that swallow the Alt key itself).
    void SetAltOverride(bool held) { altOverride_ = held; }
    bool AltHeld() const;
    bool CtrlHeld() const;
    bool ShiftHeld() const;
    void Clear();

  private:
    bool down_[256] = {};
    bool altOverride_ = false;
};

// A key pressed and released between two frames would be taken down and up
// in one drain of the queue and never seen by a frame. A drain therefore
// ends (the queue reads as empty) before the release of a key whose press
// that drain handed out, and the release waits until a frame has been
// presented, or for a display that tells no frames the next drain: the
// frame sees the key down, once. System keys are not held; the program
// does not record them.
class TapKeeper {
  public:
    bool Holds(const MSG& m) const { return m.message == WM_KEYUP && taken_[m.wParam & 0xFF]; }
    void Taken(const MSG& m) {
        if (m.message == WM_KEYDOWN) {
            taken_[m.wParam & 0xFF] = true;
        }
    }
    // The drain ended at the queue's end, or before a release it holds back
    // (at `now`, in milliseconds).
    void DrainEnded();
    void HoldBack(DWORD now);
    bool Holding() const { return holding_; }
    // No frame may come (a minimised window draws none): the release goes
    // after this long.
    bool Overdue(DWORD now) const { return now - heldSince_ >= kLongestHoldMs; }
    void Release() { holding_ = false; }

  private:
    static constexpr DWORD kLongestHoldMs = 250;
    bool taken_[256] = {};
    bool holding_ = false;
    DWORD heldSince_ = 0;
};

// The character TranslateMessage posts for a key-down message, 0 for none.
// US layout; the viewer reads no characters, so this covers the keys that
// produce one without dead keys or an input method.
int CharacterOf(int vk, bool shift);

} // namespace platform
