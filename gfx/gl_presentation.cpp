// The device's side of presenting: drawing into the window's framebuffer or
// into targets of our own, Present, and reading the shown image back. Where
// the image goes is the presentation's (gl_presentation.h).
#include "gfx/gl_presentation.h"
#include "gfx/gl_device.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gfx {

void BlitImage(GlStateCache& cache, GLuint from, GLuint to, UINT width, UINT height, UINT toWidth,
               UINT toHeight) {
    cache.Enable(GL_SCISSOR_TEST, false);
    cache.ReadFramebuffer(from);
    glReadBuffer(from == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
    cache.DrawFramebuffer(to);
    const bool sameSize = width == toWidth && height == toHeight;
    glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0,
                      static_cast<GLint>(toWidth), static_cast<GLint>(toHeight),
                      GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
}

bool GlDevice::MakeCurrent() {
    return presentation_->MakeCurrent();
}

void GlDevice::WindowGone() {
    // The context dies with the window, and every GL object with it; the
    // device and its resources stay valid objects that draw nothing.
    Destroy();
}

bool GlDevice::DrawableFits(int width, int height) const {
    return width <= maxDrawableWidth_ && height <= maxDrawableHeight_;
}

void GlDevice::WindowResized() {
    if (!presentation_->DrawableTooLarge(maxDrawableWidth_, maxDrawableHeight_)) {
        return;
    }
    // Before the GL sees the drawable, nothing is drawn into the window any
    // more and the window goes back to the largest size the GL can draw.
    if (direct_ && MakeCurrent()) {
        LeaveWindowFramebuffer(false);
    }
    presentation_->ShrinkTo(maxDrawableWidth_, maxDrawableHeight_);
}

bool GlDevice::MakeTarget(GlTarget* target, GLenum format, int samples, GLuint depth) {
    glGenRenderbuffers(1, &target->color);
    glBindRenderbuffer(GL_RENDERBUFFER, target->color);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, static_cast<GLsizei>(width_),
                                     static_cast<GLsizei>(height_));
    glGenFramebuffers(1, &target->framebuffer);
    cache_.DrawFramebuffer(target->framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              target->color);
    if (depth != 0) {
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        return false;
    }
    if (samples > 0) {
        // GL may round a count up, never down.
        GLint got = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got);
        return got >= samples;
    }
    return true;
}

bool GlDevice::MakeOffscreenTargets(GLenum depthFormat) {
    if (depthFormat != 0 && depth_ == 0) {
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, depthFormat,
                                         static_cast<GLsizei>(width_),
                                         static_cast<GLsizei>(height_));
    }
    return MakeTarget(&back_, colorFormat_, samples_, depth_) &&
           MakeTarget(&front_, colorFormat_, 0, frontIsCopy_ ? 0 : depth_);
}

// Whether the window's framebuffer is the back buffer asked for: the same
// colour bits (a 16-bit back buffer must round as one; an X8 one reads
// destination alpha as 1, so the window must have no alpha), and depth and
// stencil of at least the asked bits. Its format was fixed when the window
// was made.
bool GlDevice::WindowFramebufferFits(D3DFORMAT format, GLenum depthFormat) {
    int red = 8;
    int green = 8;
    int blue = 8;
    int alpha = 0;
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
        break;
    case D3DFMT_A8R8G8B8:
        alpha = 8;
        break;
    case D3DFMT_R5G6B5:
        red = blue = 5;
        green = 6;
        break;
    default:
        return false; // no window format has a single bit of alpha
    }
    int depth = 0;
    int stencil = 0;
    switch (depthFormat) {
    case GL_DEPTH_COMPONENT16:
        depth = 16;
        break;
    case GL_DEPTH_COMPONENT24:
        depth = 24;
        break;
    case GL_DEPTH24_STENCIL8:
        depth = 24;
        stencil = 8;
        break;
    case GL_DEPTH_COMPONENT32:
        depth = 32;
        break;
    default:
        break;
    }
    cache_.DrawFramebuffer(0);
    auto bits = [](GLenum attachment, GLenum name) {
        GLint value = 0;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, name, &value);
        return value;
    };
    GLint doubleBuffered = 0;
    glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffered);
    const bool fits =
        doubleBuffered != 0 && bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == red &&
        bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == green &&
        bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == blue &&
        bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) == alpha &&
        (depth == 0 || bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) >= depth) &&
        (stencil == 0 || bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) >= stencil);
    glGetError(); // a GL without such a buffer may report the query
    return fits;
}

// Whether a swap leaves the back buffer as it was (a copy, as software GL
// does), tried once with a nearly black image. Swap chains that flip hand
// back another buffer, which would leave no shown image to read back.
bool GlDevice::SwapKeepsBackBuffer() {
    const GLfloat probe[4] = {1.0f / 255, 2.0f / 255, 3.0f / 255, 1.0f};
    cache_.DrawFramebuffer(0);
    cache_.ReadFramebuffer(0);
    glReadBuffer(GL_BACK);
    cache_.ClearColor(probe);
    glClear(GL_COLOR_BUFFER_BIT);
    presentation_->Swap();
    std::uint32_t corners[2] = {};
    glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &corners[0]);
    glReadPixels(static_cast<GLint>(width_) - 1, static_cast<GLint>(height_) - 1, 1, 1, GL_BGRA,
                 GL_UNSIGNED_BYTE, &corners[1]);
    return (corners[0] & 0xFFFFFFu) == 0x010203u && (corners[1] & 0xFFFFFFu) == 0x010203u;
}

// From drawing into the window to drawing off screen, keeping the frame
// drawn so far if asked: for a window whose size left the back buffer's.
void GlDevice::LeaveWindowFramebuffer(bool keepFrame) {
    if (front_.framebuffer != 0) {
        cache_.ForgetFramebuffer(front_.framebuffer);
        glDeleteFramebuffers(1, &front_.framebuffer);
        glDeleteRenderbuffers(1, &front_.color);
        front_ = GlTarget{};
    }
    direct_ = false;
    if (!MakeOffscreenTargets(depthFormat_)) {
        return; // drawing then goes nowhere, as with any lost target
    }
    if (!keepFrame) {
        BindBackBuffer();
        return;
    }
    // Depth is not kept: Present ends the frame, and the window's depth
    // format need not be the one asked for.
    BlitImage(cache_, 0, back_.framebuffer, width_, height_, width_, height_);
}

// ---- Frames -------------------------------------------------------------------

void GlDevice::BindBackBuffer() {
    cache_.DrawFramebuffer(back_.framebuffer); // 0, the window's, when drawing directly
    cache_.Viewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
}

// Before anything is drawn: the first drawing after Present overwrites the
// shown image in the window's back buffer, so it is copied aside first, but
// only for a program that reads the front buffer.
void GlDevice::BeginDrawing() {
    BindBackBuffer();
    if (!direct_ || !backIsShown_) {
        return;
    }
    backIsShown_ = false;
    shownImageKept_ = false;
    if (!keepShownImage_) {
        return;
    }
    if (front_.framebuffer == 0 && !MakeTarget(&front_, colorFormat_, 0, 0)) {
        BindBackBuffer();
        return;
    }
    BlitImage(cache_, 0, front_.framebuffer, width_, height_, width_, height_);
    shownImageKept_ = true;
    BindBackBuffer();
}

HRESULT GlDevice::Present(const RECT*, const RECT*, HWND destWindow, const void*) {
    // Only the device's own window can be presented to; source and
    // destination rectangles are for the copy swap effects, which show the
    // whole image here.
    if (destWindow != nullptr && destWindow != params_.hDeviceWindow) {
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    if (direct_) {
        int w = 0;
        int h = 0;
        presentation_->DrawableSize(&w, &h);
        if (w == static_cast<int>(width_) && h == static_cast<int>(height_)) {
            presentation_->Swap();
            backIsShown_ = true;
            shownImageKept_ = false;
            CheckGl("Present");
            return D3D_OK;
        }
        // From now on the image must be fitted to the window.
        LeaveWindowFramebuffer(DrawableFits(w, h));
    }
    if (frontIsCopy_) {
        BlitImage(cache_, back_.framebuffer, front_.framebuffer, width_, height_, width_, height_);
    } else {
        std::swap(back_, front_);
    }
    presentation_->Show(cache_, front_.framebuffer, width_, height_);
    BindBackBuffer();
    CheckGl("Present");
    return D3D_OK;
}

// The displayed image, fitted to width x height as Present fits it, top row
// first, as A8R8G8B8 words.
bool GlDevice::DisplayedImage(GLuint from, UINT width, UINT height,
                              std::vector<std::uint32_t>* pixels) {
    try {
        pixels->assign(static_cast<size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    cache_.Enable(GL_SCISSOR_TEST, false);
    GlTarget scaled;
    GLuint source = from;
    if (width != width_ || height != height_) {
        glGenRenderbuffers(1, &scaled.color);
        glBindRenderbuffer(GL_RENDERBUFFER, scaled.color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(width),
                              static_cast<GLsizei>(height));
        glGenFramebuffers(1, &scaled.framebuffer);
        cache_.DrawFramebuffer(scaled.framebuffer);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  scaled.color);
        BlitImage(cache_, from, scaled.framebuffer, width_, height_, width, height);
        source = scaled.framebuffer;
    }
    cache_.ReadFramebuffer(source);
    glReadBuffer(source == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0);
    // Read bottom row first and turned in place: the one image is all the
    // memory a screenshot of the display's size needs here.
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                 GL_UNSIGNED_BYTE, pixels->data());
    for (UINT y = 0; y < height / 2; ++y) {
        const auto top = pixels->begin() + static_cast<std::ptrdiff_t>(y) * width;
        const auto bottom = pixels->begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * width;
        std::swap_ranges(top, top + width, bottom);
    }
    if (!presentation_->KeepsAlpha() || colorFormat_ != GL_RGBA8) {
        for (std::uint32_t& pixel : *pixels) {
            pixel |= 0xFF000000u; // what the screen shows is opaque
        }
    }
    if (scaled.framebuffer != 0) {
        cache_.ForgetFramebuffer(scaled.framebuffer);
        glDeleteFramebuffers(1, &scaled.framebuffer);
        glDeleteRenderbuffers(1, &scaled.color);
    }
    BindBackBuffer();
    return true;
}

HRESULT GlDevice::GetFrontBuffer(IDirect3DSurface8* destination) {
    auto* surface = dynamic_cast<GlSurface*>(destination);
    D3DDISPLAYMODE mode{};
    if (surface == nullptr || FAILED(GetDisplayMode(&mode)) ||
        surface->Format() != D3DFMT_A8R8G8B8 || surface->Width() != mode.Width ||
        surface->Height() != mode.Height) {
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    GLuint shown = front_.framebuffer;
    if (direct_) {
        // A program that reads the front buffer gets the shown image copied
        // aside before each frame's drawing from now on. Until it did, the
        // window's back buffer is the only copy, and once drawing began there
        // it is gone: better no image than the unfinished one.
        keepShownImage_ = true;
        if (backIsShown_) {
            shown = 0;
        } else if (!shownImageKept_) {
            return D3DERR_NOTAVAILABLE;
        }
    }
    std::uint32_t* out = surface->Pixels();
    const UINT screenW = surface->Width();
    const UINT screenH = surface->Height();
    std::fill(out, out + static_cast<size_t>(screenW) * screenH, 0xFF000000u);

    // In fullscreen the display shows the image itself; in a window, the
    // image sits at the client area's place and the rest of the screen,
    // which a program cannot read here, stays black.
    int x = 0;
    int y = 0;
    UINT w = width_;
    UINT h = height_;
    if (!presentation_->ShownArea(&x, &y, &w, &h)) {
        return D3D_OK;
    }
    std::vector<std::uint32_t> image;
    if (!DisplayedImage(shown, w, h, &image)) {
        return E_OUTOFMEMORY;
    }
    for (UINT row = 0; row < h; ++row) {
        const long long sy = static_cast<long long>(y) + row;
        if (sy < 0 || sy >= static_cast<long long>(screenH)) {
            continue;
        }
        const long long x0 = std::max<long long>(x, 0);
        const long long x1 = std::min<long long>(static_cast<long long>(x) + w, screenW);
        if (x1 <= x0) {
            continue;
        }
        std::memcpy(out + static_cast<size_t>(sy) * screenW + x0,
                    &image[static_cast<size_t>(row) * w + static_cast<size_t>(x0 - x)],
                    static_cast<size_t>(x1 - x0) * 4);
    }
    CheckGl("GetFrontBuffer");
    return D3D_OK;
}

} // namespace gfx
