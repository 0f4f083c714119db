// SDL's keys as Win32 virtual-key codes.
#pragma once

namespace platform {

struct SdlKey {
    int vk;      // the code WM_KEYDOWN carries; 0 for a key Win32 has no code for
    int sidedVk; // VK_LSHIFT ... VK_RMENU for the modifiers, else vk
};

// `scancode` and `keycode` are an SDL_Scancode and SDL_Keycode. Letters
// follow the layout (the keycode), as Win32's do; every other key follows
// its place on the keyboard (the scancode), so the number row gives the
// digit codes on every layout. With Num Lock off the keypad gives the
// navigation keys printed on it.
SdlKey VirtualKeyFromSdl(int scancode, int keycode, bool numLock);

} // namespace platform
