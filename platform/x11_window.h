// What SDL does not tell about an X11 window: the frame a window manager
// puts around it before SDL has read it, and the window's size as the
// server has it; and a wait for its events. Each answers false where the
// window is not on X11.
#pragma once

struct SDL_Window;

namespace platform {

enum class FrameWait {
    Known,      // SDL's idea of the frame is the manager's
    Unreported, // no manager that reports frames (or, asked, answers the request)
    TimedOut,
};

// Waits, up to `milliseconds`, until SDL's idea of the frame around
// `window` (SDL_GetWindowBordersSize) is what the window manager now gives
// it: more than zero when `framed`, zero when its decoration went. SDL
// places a window by its frame's corner, so a stale frame misplaces it.
// `ask` first asks the manager to tell the frame of a window not yet
// mapped. Waiting pumps SDL's events: they stay in its queue.
FrameWait X11AwaitFrame(SDL_Window* window, bool framed, bool ask, unsigned milliseconds);

// The window's size on the server: SDL reports the size it asked for,
// which without a window manager a fullscreen window never gets.
bool X11WindowSize(SDL_Window* window, int* width, int* height);

// Waits up to `milliseconds` until the X connection of `window` has input
// (or a signal comes); returns at once when events are already queued. It
// sends nothing: SDL's own wait wakes itself with a message to a window,
// sent on a second connection, which can reach the server after the window
// is destroyed, and the X error ends the program.
bool X11WaitForInput(SDL_Window* window, int milliseconds);

} // namespace platform
