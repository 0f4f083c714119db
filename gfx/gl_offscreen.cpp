// Devices without a window: an EGL context on Mesa's surfaceless platform,
// which opens no display connection (DISPLAY and WAYLAND_DISPLAY play no
// part) and runs on the GPU's render node or, without one, on llvmpipe.
#include "gfx/gl_offscreen.h"

#include "gfx/gl_device.h"
#include "gfx/gl_presentation.h"
#include "gfx/offscreen.h"

#include <EGL/eglext.h>

#include <cstring>

namespace gfx {
namespace {

// Opens an EGL display, checks that it can run contexts without surfaces or configs, and gives it
// to a Direct3D object that terminates it when released. Each CreateDevice call makes a context on
// that display and moves it into a presentation, which goes on to the device. The presentation
// answers questions about the screen with fixed values or the caller's own, and its swaps do
// nothing. Contexts are destroyed through the display they were made on, so the display has to
// outlive them.
bool HasExtension(const char* list, const char* name) {
    // eglQueryString returns null when it fails, which counts here as having no extensions.
    if (list == nullptr) {
        return false;
    }
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
        // Only a whole word counts: a hit on the front of a longer name is followed by '_' rather
        // than a space or the end, so the search goes on one character later.
        const bool starts = at == list || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == '\0')) {
            return true;
        }
    }
    return false;
}

class GlOffscreenDirect3D final : public GlCounted<IDirect3D8> {
  public:
    // Takes over a display that is already initialized.
    explicit GlOffscreenDirect3D(EGLDisplay display) : display_(display) {}
    ~GlOffscreenDirect3D() override { eglTerminate(display_); }

    // There is no display: the format images are made in, with no size.
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        if (mode == nullptr || adapter != D3DADAPTER_DEFAULT) {
            return D3DERR_INVALIDCALL;
        }
        *mode = D3DDISPLAYMODE{0, 0, 0, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override {
        if (device == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *device = nullptr;
        // With no window or desktop to take a size from, the caller must give both dimensions, and
        // a window handle is refused.
        if (params == nullptr || adapter != D3DADAPTER_DEFAULT || focusWindow != nullptr ||
            params->hDeviceWindow != nullptr || params->BackBufferWidth == 0 ||
            params->BackBufferHeight == 0) {
            return D3DERR_INVALIDCALL;
        }
        if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) {
            return D3DERR_NOTAVAILABLE;
        }
        std::unique_ptr<GlOffscreenContext> context = GlOffscreenContext::Create(display_);
        if (context == nullptr) {
            return D3DERR_NOTAVAILABLE;
        }
        GlDevice* made = nullptr;
        // Ownership of the context moves into the presentation and with it into Create, so nothing
        // is left to free here if that fails.
        const HRESULT hr =
            GlDevice::Create(this, OffscreenPresentation(std::move(context)), *params, &made);
        if (SUCCEEDED(hr)) {
            // The sizes were required above, so only the format is reported back.
            params->BackBufferFormat = made->Params().BackBufferFormat;
            *device = made;
        }
        return hr;
    }

  private:
    EGLDisplay display_;
};

} // namespace

std::unique_ptr<GlOffscreenContext> GlOffscreenContext::Create(EGLDisplay display) {
    // The bound API is per-thread state and starts as OpenGL ES; without this call
    // eglCreateContext would not make a desktop GL context.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
        return nullptr;
    }
    // The fixed-function pipeline is the one Direct3D 8 describes. No config:
    // nothing is drawn into a surface of EGL's.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 2,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 1,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    // Passing no config relies on EGL_KHR_no_config_context, which Direct3DCreate8Offscreen checks
    // before any context is made. The new context is not yet current.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        return nullptr;
    }
    return std::unique_ptr<GlOffscreenContext>(new GlOffscreenContext(display, context));
}

// EGL puts off destroying a context while it is current, so it is released from this thread first.
GlOffscreenContext::~GlOffscreenContext() {
    if (eglGetCurrentContext() == context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display_, context_);
}

bool GlOffscreenContext::MakeCurrent() {
    if (eglGetCurrentContext() == context_) {
        return true;
    }
    // Binding without surfaces relies on EGL_KHR_surfaceless_context. There is then no default
    // framebuffer, so drawing must go to framebuffer objects.
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

namespace {

// The back buffer is the whole display, and nothing is ever shown: Present
// only makes the front image that GetFrontBuffer reads.
class GlOffscreenPresentation final : public GlPresentation {
  public:
    explicit GlOffscreenPresentation(std::unique_ptr<GlOffscreenContext> context)
        : context_(std::move(context)) {}

    // The context was made before this object, so this only reports whether it is still there.
    bool MakeContext() override { return context_ != nullptr; }
    bool MakeCurrent() override { return context_ != nullptr && context_->MakeCurrent(); }
    bool HasContext() const override { return context_ != nullptr; }
    // Afterwards MakeCurrent and HasContext report false, and so does MakeContext: a context is
    // not made again.
    void EndContext() override { context_.reset(); }

    // Echoes the requested size, so the screen is exactly as large as the back buffer.
    bool ScreenMode(const D3DPRESENT_PARAMETERS& params, D3DDISPLAYMODE* mode) override {
        *mode = D3DDISPLAYMODE{params.BackBufferWidth, params.BackBufferHeight, 0, D3DFMT_X8R8G8B8};
        return true;
    }
    bool TakeDisplay(const D3DPRESENT_PARAMETERS&, int, int) override { return true; }
    bool CoversScreen() const override { return true; }
    void DrawableSize(int* width, int* height) override { *width = *height = 0; }
    bool FitsLargeBackBuffer() const override { return false; }
    bool KeepsAlpha() const override { return true; }
    void SetSwapInterval(const D3DPRESENT_PARAMETERS&) override {}
    void Swap() override {}
    void Show(GlStateCache&, GLuint, UINT, UINT) override {}
    // Writes none of its four outputs: the values the caller put there stand.
    bool ShownArea(int*, int*, UINT*, UINT*) override { return true; }
    bool DrawableTooLarge(int, int) override { return false; }
    void ShrinkTo(int, int) override {}

  private:
    std::unique_ptr<GlOffscreenContext> context_;
};

} // namespace

std::unique_ptr<GlPresentation> OffscreenPresentation(std::unique_ptr<GlOffscreenContext> context) {
    return std::make_unique<GlOffscreenPresentation>(std::move(context));
}

} // namespace gfx

IDirect3D8* Direct3DCreate8Offscreen(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    // Client extensions can be asked for before a display exists, which shows whether the
    // surfaceless platform may be requested at all.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!gfx::HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        return nullptr;
    }
    // An extension's entry point is looked up at run time and can be missing, hence the null
    // check.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        return nullptr;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE) {
        return nullptr;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!gfx::HasExtension(extensions, "EGL_KHR_surfaceless_context") ||
        !gfx::HasExtension(extensions, "EGL_KHR_no_config_context")) {
        // The display is initialized by now and no object owns it yet, so this path has to
        // terminate it; from the return below, the Direct3D object does.
        eglTerminate(display);
        return nullptr;
    }
    return new gfx::GlOffscreenDirect3D(display);
}
