// Where a GL device's images go: an SDL window, or nowhere (off screen, where
// the image last presented is the result). A presentation owns the context
// and everything of the window; the device keeps the targets it draws into
// and asks its presentation, never a flag of its own. Internal to the GL
// backend.
#pragma once

#include "gfx/d3d8.h"
#include "gfx/gl_state_cache.h"

#include <memory>

struct SDL_Window;

namespace gfx {

class GlOffscreenContext;

class GlPresentation {
  public:
    virtual ~GlPresentation() = default;

    // Makes the device's context; false when there can be none.
    virtual bool MakeContext() = 0;
    // False once the context is gone: nothing is drawn any more.
    virtual bool MakeCurrent() = 0;
    virtual bool HasContext() const = 0;
    // Ends the context and gives back what it took of the display.
    virtual void EndContext() = 0;

    // The mode of the display the device shows on.
    virtual bool ScreenMode(const D3DPRESENT_PARAMETERS& params, D3DDISPLAYMODE* mode) = 0;
    // Takes the display as the parameters ask (a fullscreen mode, or a
    // window kept within the largest drawable); false when it cannot.
    virtual bool TakeDisplay(const D3DPRESENT_PARAMETERS& params, int maxWidth, int maxHeight) = 0;
    // Whether the back buffer is the whole screen (fullscreen or off screen):
    // the display mode is then the one the device asked for.
    virtual bool CoversScreen() const = 0;
    // The window's framebuffer size; 0 x 0 where there is no window.
    virtual void DrawableSize(int* width, int* height) = 0;
    // Whether a back buffer larger than the GL can draw is made smaller and
    // fitted to the window; off screen the image is the size asked or none.
    virtual bool FitsLargeBackBuffer() const = 0;
    // Whether the shown image keeps the back buffer's alpha: a screen shows
    // every pixel opaque, an image that is the result keeps what was drawn,
    // blended as cover (see offscreen.h).
    virtual bool KeepsAlpha() const = 0;
    virtual void SetSwapInterval(const D3DPRESENT_PARAMETERS& params) = 0;

    // Shows what the window's own back buffer holds.
    virtual void Swap() = 0;
    // Shows the image of `framebuffer`, width x height, fitted to the window.
    virtual void Show(GlStateCache& cache, GLuint framebuffer, UINT width, UINT height) = 0;
    // Where the shown image sits on the screen and its size, for reading the
    // screen back; `width` and `height` come in as the back buffer's. False
    // when nothing of it is on the screen.
    virtual bool ShownArea(int* x, int* y, UINT* width, UINT* height) = 0;

    // Whether the window's framebuffer has grown past what the GL can draw
    // (no window manager, or one that ignores the size hints), and putting
    // it back to the largest size the GL can draw.
    virtual bool DrawableTooLarge(int maxWidth, int maxHeight) = 0;
    virtual void ShrinkTo(int maxWidth, int maxHeight) = 0;
};

// Copies the colour of framebuffer `from` (0: the window's back buffer),
// width x height, onto `to`, fitted to toWidth x toHeight: pixel for pixel
// at the same size, else smoothly. Scissor test off.
void BlitImage(GlStateCache& cache, GLuint from, GLuint to, UINT width, UINT height, UINT toWidth,
               UINT toHeight);

// A compatibility context on an SDL window made for OpenGL (gl_window.cpp).
std::unique_ptr<GlPresentation> WindowPresentation(SDL_Window* window);
// Drawing with `context` and no window (gl_offscreen.cpp).
std::unique_ptr<GlPresentation> OffscreenPresentation(std::unique_ptr<GlOffscreenContext> context);

} // namespace gfx
