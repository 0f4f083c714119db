// Drawing with no window and no display, for images written to files. Each
// backend implements it beside Direct3DCreate8.
#pragma once

#include "gfx/d3d8.h"

// A Direct3D object whose devices draw into an image of their own: each
// device's back buffer is the whole display it presents to, so GetDisplayMode
// gives the back buffer's size and GetFrontBuffer the image last presented.
// Where the back buffer format has alpha, the image keeps it as how much of
// each pixel is covered: blending covers the alpha's share of what lies
// behind, so the colours are those drawn over transparent black.
// CreateDevice takes no window (the window arguments must be null) and
// needs the back buffer's width and height. Null when no context that needs
// no window system can be made.
IDirect3D8* Direct3DCreate8Offscreen(UINT sdkVersion);
