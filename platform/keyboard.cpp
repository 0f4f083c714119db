/*
 * Turns key transitions into Win32 key messages and keeps the record of which keys are down.
 * Transition stores the new state under the physical key first, then derives the message kind and
 * the lParam bits from that updated record, with the scan code looked up in a fixed table.
 * Modifiers are stored by side and reported by their generic code. TapKeeper keeps its own
 * separate record of presses handed out in a drain, and CharacterOf depends on its arguments
 * alone.
 */
#include "platform/keyboard.h"

namespace platform {
namespace {

// One virtual key with its scan code. The code alone does not identify a key: 0x1D is left Ctrl,
// or right Ctrl when extended is set.
struct ScanEntry {
    BYTE vk;
    BYTE code;
    bool extended;
};

// Set-1 make codes of a PC keyboard, which Win32 reports in bits 16-23.
constexpr ScanEntry kScanCodes[] = {
    {VK_ESCAPE, 0x01, false},
    {'1', 0x02, false},
    {'2', 0x03, false},
    {'3', 0x04, false},
    {'4', 0x05, false},
    {'5', 0x06, false},
    {'6', 0x07, false},
    {'7', 0x08, false},
    {'8', 0x09, false},
    {'9', 0x0A, false},
    {'0', 0x0B, false},
    {VK_OEM_MINUS, 0x0C, false},
    {VK_OEM_PLUS, 0x0D, false},
    {VK_BACK, 0x0E, false},
    {VK_TAB, 0x0F, false},
    {'Q', 0x10, false},
    {'W', 0x11, false},
    {'E', 0x12, false},
    {'R', 0x13, false},
    {'T', 0x14, false},
    {'Y', 0x15, false},
    {'U', 0x16, false},
    {'I', 0x17, false},
    {'O', 0x18, false},
    {'P', 0x19, false},
    {VK_OEM_4, 0x1A, false},
    {VK_OEM_6, 0x1B, false},
    {VK_RETURN, 0x1C, false},
    {VK_CONTROL, 0x1D, false},
    {VK_LCONTROL, 0x1D, false},
    {VK_RCONTROL, 0x1D, true},
    {'A', 0x1E, false},
    {'S', 0x1F, false},
    {'D', 0x20, false},
    {'F', 0x21, false},
    {'G', 0x22, false},
    {'H', 0x23, false},
    {'J', 0x24, false},
    {'K', 0x25, false},
    {'L', 0x26, false},
    {VK_OEM_1, 0x27, false},
    {VK_OEM_7, 0x28, false},
    {VK_OEM_3, 0x29, false},
    {VK_SHIFT, 0x2A, false},
    {VK_LSHIFT, 0x2A, false},
    {VK_OEM_5, 0x2B, false},
    {'Z', 0x2C, false},
    {'X', 0x2D, false},
    {'C', 0x2E, false},
    {'V', 0x2F, false},
    {'B', 0x30, false},
    {'N', 0x31, false},
    {'M', 0x32, false},
    {VK_OEM_COMMA, 0x33, false},
    {VK_OEM_PERIOD, 0x34, false},
    {VK_OEM_2, 0x35, false},
    {VK_RSHIFT, 0x36, false},
    {VK_MULTIPLY, 0x37, false},
    {VK_MENU, 0x38, false},
    {VK_LMENU, 0x38, false},
    {VK_RMENU, 0x38, true},
    {VK_SPACE, 0x39, false},
    {VK_CAPITAL, 0x3A, false},
    {VK_F1, 0x3B, false},
    {VK_F2, 0x3C, false},
    {VK_F3, 0x3D, false},
    {VK_F4, 0x3E, false},
    {VK_F5, 0x3F, false},
    {VK_F6, 0x40, false},
    {VK_F7, 0x41, false},
    {VK_F8, 0x42, false},
    {VK_F9, 0x43, false},
    {VK_F10, 0x44, false},
    {VK_NUMLOCK, 0x45, true},
    {VK_SCROLL, 0x46, false},
    {VK_NUMPAD0 + 7, 0x47, false},
    {VK_NUMPAD0 + 8, 0x48, false},
    {VK_NUMPAD0 + 9, 0x49, false},
    {VK_SUBTRACT, 0x4A, false},
    {VK_NUMPAD0 + 4, 0x4B, false},
    {VK_NUMPAD0 + 5, 0x4C, false},
    {VK_NUMPAD0 + 6, 0x4D, false},
    {VK_ADD, 0x4E, false},
    {VK_NUMPAD0 + 1, 0x4F, false},
    {VK_NUMPAD0 + 2, 0x50, false},
    {VK_NUMPAD0 + 3, 0x51, false},
    {VK_NUMPAD0, 0x52, false},
    {VK_DECIMAL, 0x53, false},
    {VK_OEM_102, 0x56, false},
    {VK_F11, 0x57, false},
    {VK_F12, 0x58, false},
    {VK_CLEAR, 0x4C, false},
    {VK_HOME, 0x47, true},
    {VK_UP, 0x48, true},
    {VK_PRIOR, 0x49, true},
    {VK_LEFT, 0x4B, true},
    {VK_RIGHT, 0x4D, true},
    {VK_END, 0x4F, true},
    {VK_DOWN, 0x50, true},
    {VK_NEXT, 0x51, true},
    {VK_INSERT, 0x52, true},
    {VK_DELETE, 0x53, true},
    {VK_DIVIDE, 0x35, true},
    {VK_SNAPSHOT, 0x37, true},
    {VK_PAUSE, 0x45, false},
    {VK_LWIN, 0x5B, true},
    {VK_RWIN, 0x5C, true},
    {VK_APPS, 0x5D, true},
};

} // namespace

// The first match wins, and a value outside the BYTE range matches nothing. Both generic and
// left-sided modifiers are in the table, so either form finds the left key's code.
ScanCode ScanCodeOf(int vk) {
    for (const ScanEntry& e : kScanCodes) {
        if (e.vk == vk) {
            return {e.code, e.extended};
        }
    }
    return {0, false};
}

int GenericVk(int vk) {
    switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return vk;
    }
}

namespace {

// A modifier given without a side is recorded as the left one, because IsDown looks only at the
// sided slots for Shift, Ctrl and Alt.
int DefaultSide(int vk) {
    switch (vk) {
    case VK_SHIFT:
        return VK_LSHIFT;
    case VK_CONTROL:
        return VK_LCONTROL;
    case VK_MENU:
        return VK_LMENU;
    default:
        return vk;
    }
}

// Valid only for the three generic modifiers: whatever is not Shift or Ctrl is taken for Alt.
int LeftOf(int generic) {
    return generic == VK_SHIFT ? VK_LSHIFT : generic == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
}

} // namespace

bool KeyboardState::IsDown(int vk) const {
    if (vk < 0 || vk > 255) {
        return false;
    }
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
        const int left = LeftOf(vk);
        // Win32 numbers each right-hand modifier directly after its left one (VK_LSHIFT 0xA0,
        // VK_RSHIFT 0xA1), so left + 1 is the other side.
        return down_[left] || down_[left + 1];
    }
    return down_[vk];
}

bool KeyboardState::AltHeld() const {
    return altOverride_ || IsDown(VK_MENU);
}
bool KeyboardState::CtrlHeld() const {
    return IsDown(VK_CONTROL);
}
bool KeyboardState::ShiftHeld() const {
    return IsDown(VK_SHIFT);
}

// Forgets the keys without making release messages; the Alt override ends as well.
void KeyboardState::Clear() {
    for (bool& d : down_) {
        d = false;
    }
    altOverride_ = false;
}

KeyMessage KeyboardState::Transition(int vk, bool down, bool repeat, int sidedVk) {
    const int generic = GenericVk(vk);
    // An explicit side comes first, then a sided vk, then the left key. VK_CONTROL with sidedVk
    // VK_RCONTROL is tracked in the right key's slot, so releasing it leaves a held left Ctrl
    // down.
    int physical = sidedVk != 0 ? sidedVk : (vk != generic ? vk : DefaultSide(vk));
    if (physical < 0 || physical > 255) {
        // Slot 0 stands in for a key outside the table's range, which keeps the array access in
        // bounds; the scan code is then looked up by the generic code.
        physical = 0;
    }
    // Must be read before the slot is overwritten on the next line. A repeat counts as already
    // down even when no press was recorded, as after Clear.
    const bool wasDown = down_[physical] || (down && repeat);
    down_[physical] = down;

    // Win32 reports a key as a system key while Alt is held and Ctrl is not
    // (Ctrl+Alt is AltGr on many layouts), the Alt key itself included, and
    // F10 always: that is the key that opens a window's menu.
    const bool alt = AltHeld() || generic == VK_MENU;
    // The record already holds the new state. Releasing Alt therefore finds AltHeld false, and
    // only the VK_MENU test above keeps that release a WM_SYSKEYUP.
    const bool system = generic == VK_F10 || (alt && !CtrlHeld());

    // The lookup uses the physical key, so right Ctrl gets its extended bit although wParam
    // carries plain VK_CONTROL.
    const ScanCode scan = ScanCodeOf(physical != 0 ? physical : generic);
    // A first press of 'A' (scan code 0x1E) without Alt gives 0x001E0001; its release sets bits 30
    // and 31 as well and gives 0xC01E0001.
    DWORD lParam = 1; // repeat count
    lParam |= static_cast<DWORD>(scan.code) << 16;
    if (scan.extended) {
        lParam |= 1u << 24;
    }
    if (alt) {
        lParam |= 1u << 29; // context code: Alt held
    }
    if (!down || wasDown) {
        lParam |= 1u << 30; // previous state: down
    }
    if (!down) {
        lParam |= 1u << 31; // transition: released
    }
    KeyMessage m;
    m.message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    m.wParam = static_cast<WPARAM>(generic & 0xFF);
    m.lParam = static_cast<LPARAM>(lParam);
    return m;
}

// Forgets the presses of the finished drain, so their releases pass Holds in the next one. A hold
// in progress is not ended here; Release does that.
void TapKeeper::DrainEnded() {
    for (bool& t : taken_) {
        t = false;
    }
}

// Clearing the taken keys matters here too: otherwise the release held back would still match
// Holds after the wait is over. The time stored is what Overdue measures from.
void TapKeeper::HoldBack(DWORD now) {
    DrainEnded();
    holding_ = true;
    heldSince_ = now;
}

// Caps Lock plays no part: only the shift argument selects the upper-case letter or the upper
// symbol.
int CharacterOf(int vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') {
        return shift ? vk : vk - 'A' + 'a';
    }
    if (vk >= '0' && vk <= '9') {
        // The string is indexed by the digit, so it starts with the symbol above 0: Shift+2 picks
        // index 2, '@'.
        return shift ? ")!@#$%^&*("[vk - '0'] : vk;
    }
    // Keypad digits ignore shift.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        return '0' + (vk - VK_NUMPAD0);
    }
    switch (vk) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return '\r';
    case VK_BACK:
        return '\b';
    case VK_TAB:
        return '\t';
    case VK_ESCAPE:
        return 0x1B;
    case VK_OEM_MINUS:
        return shift ? '_' : '-';
    case VK_OEM_PLUS:
        return shift ? '+' : '=';
    case VK_OEM_COMMA:
        return shift ? '<' : ',';
    case VK_OEM_PERIOD:
        return shift ? '>' : '.';
    case VK_OEM_2:
        return shift ? '?' : '/';
    case VK_OEM_1:
        return shift ? ':' : ';';
    case VK_OEM_7:
        return shift ? '"' : '\'';
    case VK_OEM_3:
        return shift ? '~' : '`';
    case VK_OEM_4:
        return shift ? '{' : '[';
    case VK_OEM_6:
        return shift ? '}' : ']';
    case VK_OEM_5:
        return shift ? '|' : '\\';
    case VK_MULTIPLY:
        return '*';
    case VK_ADD:
        return '+';
    case VK_SUBTRACT:
        return '-';
    case VK_DIVIDE:
        return '/';
    case VK_DECIMAL:
        return '.';
    default:
        return 0;
    }
}

} // namespace platform
