/*
 * Gets the X11 window id through SDL, whose query needs info.version filled first; 0 means none
 * was found.
 */
#include "platform/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

unsigned long XidOf(HWND hwnd) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* window = SdlWindowOf(hwnd);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return static_cast<unsigned long>(info.info.x11.window);
}
