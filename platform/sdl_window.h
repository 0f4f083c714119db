// For the OpenGL device: the SDL window behind a window handle, and word
// of changes to it. Only the graphics backend includes this.
#pragma once

#include "platform/win32.h"

struct SDL_Window;

// Starts SDL's video for the rest of the process (once; later calls only
// report). Unless SDL_VIDEODRIVER names a driver, only drivers that show
// something qualify: SDL would otherwise fall back to its offscreen or dummy
// driver and run invisibly. False, with the reason on standard error, when
// there is no display.
bool StartSdlVideo();

// Null for a handle that names no live window.
SDL_Window* SdlWindowOf(HWND hwnd);

// The size of the window's drawable as the display has it. SDL reports the
// size it asked for, which a fullscreen window never gets where no window
// manager makes it cover the screen.
void SdlDrawableSize(SDL_Window* window, int* width, int* height);

enum class SdlWindowChange {
    Shown,
    Hidden,
    Resized,    // the client size changed (GetClientRect has the new one)
    Destroying, // the SDL window is destroyed right after the call
};
using SdlWindowListener = void (*)(HWND hwnd, SdlWindowChange change);
// One listener; null removes it. Called from inside the window calls and
// from PeekMessageA, on the program's thread.
void SetSdlWindowListener(SdlWindowListener listener);

// A frame reached a window: a key's release held back so that a frame sees
// the key down goes to the program now.
void SdlFramePresented();
