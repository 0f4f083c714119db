// Presenting in an SDL window: its GL context, the fullscreen mode or the
// size hints, the swap, and where on the screen the window shows the image.
#include "gfx/gl_device.h"
#include "gfx/gl_presentation.h"
#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>

namespace gfx {
namespace {

class GlWindowPresentation final : public GlPresentation {
  public:
    explicit GlWindowPresentation(SDL_Window* window) : window_(window) {}
    ~GlWindowPresentation() override { EndContext(); }

    bool MakeContext() override {
        // A compatibility context: the fixed-function pipeline is the one
        // Direct3D 8 describes.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        context_ = SDL_GL_CreateContext(window_);
        return context_ != nullptr;
    }

    bool MakeCurrent() override {
        if (context_ == nullptr) {
            return false;
        }
        if (SDL_GL_GetCurrentContext() != context_) {
            SDL_GL_MakeCurrent(window_, context_);
        }
        return true;
    }

    bool HasContext() const override { return context_ != nullptr; }

    // The context dies with the window, so the window is not used again.
    void EndContext() override {
        if (context_ == nullptr) {
            return;
        }
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        context_ = nullptr;
        if (fullscreen_) {
            SDL_SetWindowFullscreen(window_, 0);
            fullscreen_ = false;
        }
        window_ = nullptr;
    }

    bool ScreenMode(const D3DPRESENT_PARAMETERS&, D3DDISPLAYMODE* mode) override {
        return DesktopMode(std::max(SDL_GetWindowDisplayIndex(window_), 0), mode);
    }

    bool TakeDisplay(const D3DPRESENT_PARAMETERS& params, int maxWidth, int maxHeight) override {
        if (params.Windowed != FALSE) {
            // Window managers keep the window to these hints; without one,
            // DrawableTooLarge tells and ShrinkTo puts it back.
            SDL_SetWindowMaximumSize(window_, maxWidth, maxHeight);
            return true;
        }
        // Direct3D changes the display mode to the back buffer's; where the
        // display has no such mode, the window covers the desktop and the
        // image is fitted to it.
        SDL_DisplayMode want{};
        want.w = static_cast<int>(params.BackBufferWidth);
        want.h = static_cast<int>(params.BackBufferHeight);
        want.refresh_rate = static_cast<int>(params.FullScreen_RefreshRateInHz);
        SDL_DisplayMode closest{};
        const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
        bool done = false;
        if (SDL_GetClosestDisplayMode(display, &want, &closest) != nullptr &&
            SDL_SetWindowDisplayMode(window_, &closest) == 0) {
            done = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) == 0;
        }
        if (!done) {
            done = SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
        }
        fullscreen_ = done;
        return done;
    }

    bool CoversScreen() const override { return fullscreen_; }

    void DrawableSize(int* width, int* height) override { SdlDrawableSize(window_, width, height); }

    bool FitsLargeBackBuffer() const override { return true; }
    bool KeepsAlpha() const override { return false; }

    void SetSwapInterval(const D3DPRESENT_PARAMETERS& params) override {
        const UINT interval = params.FullScreen_PresentationInterval;
        int swap = 0;
        if (interval == D3DPRESENT_INTERVAL_ONE ||
            (params.Windowed == FALSE && interval == D3DPRESENT_INTERVAL_DEFAULT)) {
            swap = 1;
        } else if (interval == D3DPRESENT_INTERVAL_TWO) {
            swap = 2;
        }
        if (SDL_GL_SetSwapInterval(swap) != 0 && swap > 1) {
            SDL_GL_SetSwapInterval(1);
        }
    }

    void Swap() override {
        SDL_GL_SwapWindow(window_);
        SdlFramePresented();
    }

    void Show(GlStateCache& cache, GLuint framebuffer, UINT width, UINT height) override {
        int w = 0;
        int h = 0;
        SdlDrawableSize(window_, &w, &h);
        cache.ColorMask(true);
        BlitImage(cache, framebuffer, 0, width, height, static_cast<UINT>(std::max(w, 0)),
                  static_cast<UINT>(std::max(h, 0)));
        SDL_GL_SwapWindow(window_);
        SdlFramePresented();
    }

    // In fullscreen the display shows the image itself; in a window, the
    // image sits at the client area's place.
    bool ShownArea(int* x, int* y, UINT* width, UINT* height) override {
        if (fullscreen_) {
            return true;
        }
        const Uint32 flags = SDL_GetWindowFlags(window_);
        if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) {
            return false;
        }
        int cw = 0;
        int ch = 0;
        SDL_GetWindowPosition(window_, x, y);
        SdlDrawableSize(window_, &cw, &ch);
        if (cw <= 0 || ch <= 0) {
            return false;
        }
        *width = static_cast<UINT>(cw);
        *height = static_cast<UINT>(ch);
        return true;
    }

    bool DrawableTooLarge(int maxWidth, int maxHeight) override {
        if (window_ == nullptr || context_ == nullptr) {
            return false;
        }
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        return w > maxWidth || h > maxHeight;
    }

    void ShrinkTo(int maxWidth, int maxHeight) override {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        SDL_SetWindowSize(window_, std::min(w, maxWidth), std::min(h, maxHeight));
    }

  private:
    SDL_Window* window_;
    SDL_GLContext context_ = nullptr;
    bool fullscreen_ = false;
};

} // namespace

std::unique_ptr<GlPresentation> WindowPresentation(SDL_Window* window) {
    return std::make_unique<GlWindowPresentation>(window);
}

} // namespace gfx
