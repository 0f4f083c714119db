// The device's life: making it (formats, context, limits, mode, targets,
// fixed state), its queries, the resources it makes, and its end.
#include "gfx/gl_device.h"
#include "gfx/d3d8_rules.h"
#include "gfx/gl_presentation.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace gfx {
// Brings a Direct3D 8 device up on an OpenGL context, answers its queries, makes its buffers,
// textures and surfaces, and takes it down again. Create builds the object and runs Init, whose
// steps depend on their order: formats, context, limits, display, back buffer size, targets, fixed
// state, first clear. The steps pass their results on through members such as samples_, width_ and
// the drawable limits. Init also decides whether drawing goes straight to the window's framebuffer
// or to offscreen targets. When a step fails, Create releases the half-made device, and Destroy
// frees just what exists by then.
void CheckGl(const char* where) {
#ifndef NDEBUG
    // glGetError hands back one recorded error per call and clears it, hence the loop until none
    // is left. The code is printed before the assert so that it reaches stderr even when the
    // assert ends the program.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        std::fprintf(stderr, "GL error 0x%04X in %s\n", error, where);
        assert(!"GL error");
    }
#else
    (void)where;
#endif
}

// ---- Life cycle ---------------------------------------------------------------

GlDevice::GlDevice(IDirect3D8* owner, std::unique_ptr<GlPresentation> presentation,
                   const D3DPRESENT_PARAMETERS& params)
    : owner_(owner), presentation_(std::move(presentation)), params_(params),
      transforms_(kTransforms, Identity()) {
    // This reference keeps the owner alive as long as the device; the destructor gives it back
    // last, after Destroy.
    owner_->AddRef();
    const bool autoDepth = params.EnableAutoDepthStencil != FALSE;
    for (DWORD state = 0; state < kRenderStates; ++state) {
        renderStates_[state] = DefaultRenderState(state, autoDepth);
    }
    // Stage 0 starts out modulating and the later stages disabled; TEXCOORDINDEX starts as the
    // stage's own number, so stage 2 reads coordinate set 2.
    for (DWORD stage = 0; stage < kMaxTextureUnits; ++stage) {
        for (DWORD type = 0; type < kStageStates; ++type) {
            stageStates_[stage][type] = DefaultStageState(stage, type);
        }
    }
}

GlDevice::~GlDevice() {
    DeviceDestroyed(this);
    Destroy();
    owner_->Release();
}

ULONG GlDevice::Release() {
    // The count is copied to a local because `delete this` ends the member's life; returning refs_
    // afterwards would read freed memory.
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

// Compares addresses without touching the resource or a reference count. The loop runs on after a
// match because one texture can be bound to several stages, and a binding left behind would dangle
// once the resource is freed.
void GlDevice::Unbind(const void* resource) {
    for (auto& texture : textures_) {
        if (texture == resource) {
            texture = nullptr;
        }
    }
    if (stream_ == resource) {
        stream_ = nullptr;
    }
}

HRESULT GlDevice::Create(IDirect3D8* owner, std::unique_ptr<GlPresentation> presentation,
                         const D3DPRESENT_PARAMETERS& params, GlDevice** device) {
    *device = nullptr;
    if (presentation == nullptr) {
        return E_OUTOFMEMORY;
    }
    // Construction and Init are separate steps so that a failed setup can be returned as an
    // HRESULT; `*device` stays null until Init has succeeded.
    auto* made = new (std::nothrow) GlDevice(owner, std::move(presentation), params);
    if (made == nullptr) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = made->Init();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *device = made;
    return D3D_OK;
}

HRESULT GlDevice::Init() {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    GLenum depthFormat = 0;
    // Formats need the presentation but no GL, so an unsupported request is refused before a
    // context is made.
    HRESULT hr = ChooseFormats(&format, &depthFormat);
    if (FAILED(hr)) {
        return hr;
    }
    if (!presentation_->MakeContext() || !MakeCurrent()) {
        return D3DERR_NOTAVAILABLE;
    }
    // The limits must be known before the display is taken, since TakeDisplay and SizeBackBuffer
    // both work within them.
    hr = ReadLimits();
    if (FAILED(hr)) {
        return hr;
    }
    if (!presentation_->TakeDisplay(params_, maxDrawableWidth_, maxDrawableHeight_)) {
        return D3DERR_NOTAVAILABLE;
    }
    int drawableWidth = 0;
    int drawableHeight = 0;
    presentation_->DrawableSize(&drawableWidth, &drawableHeight);
    hr = SizeBackBuffer(format, drawableWidth, drawableHeight);
    if (FAILED(hr)) {
        return hr;
    }
    cache_.Invalidate();
    depthFormat_ = depthFormat;
    hasDepth_ = depthFormat != 0;
    // Discard and flip leave the back buffer's contents undefined after
    // Present, so two targets can trade places; a multisampled back buffer
    // or the copy effects need a copy into the shown one.
    frontIsCopy_ = samples_ > 0 || params_.SwapEffect == D3DSWAPEFFECT_COPY ||
                   params_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC;
    // Drawing straight to the window needs a back buffer of exactly the drawable's size: 640 x 480
    // in a 1280 x 960 drawable goes offscreen. The choice stays in a local until the probe below
    // has confirmed it.
    bool direct = !frontIsCopy_ && width_ == static_cast<UINT>(drawableWidth) &&
                  height_ == static_cast<UINT>(drawableHeight) &&
                  WindowFramebufferFits(format, depthFormat);
    if (!direct && !MakeOffscreenTargets(depthFormat)) {
        // With samples asked for, a failure is reported as an unavailable mode, otherwise as a
        // lack of video memory.
        return samples_ > 0 ? D3DERR_NOTAVAILABLE : D3DERR_OUTOFVIDEOMEMORY;
    }
    SetFixedState();
    // The probe can still turn direct drawing down, and the offscreen targets are then made late.
    // samples_ is 0 on this path, because multisampling sets frontIsCopy_ and so rules out
    // `direct`; hence the single error code.
    if (direct) {
        direct = SwapKeepsBackBuffer();
        if (!direct && !MakeOffscreenTargets(depthFormat)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    // ClearImages picks its path by direct_, so the final choice has to be stored first.
    direct_ = direct;
    ClearImages();
    presentation_->SetSwapInterval(params_);
    CheckGl("CreateDevice");
    return D3D_OK;
}

// The colour and depth formats and the sample count the presentation
// parameters ask for.
HRESULT GlDevice::ChooseFormats(D3DFORMAT* chosen, GLenum* depthFormat) {
    D3DFORMAT format = params_.BackBufferFormat;
    D3DDISPLAYMODE desktop{};
    if (!presentation_->ScreenMode(params_, &desktop)) {
        return D3DERR_NOTAVAILABLE;
    }
    // A windowed device may leave the format to the desktop. A full-screen one that leaves it
    // unknown falls through to the default case and is refused.
    if (format == D3DFMT_UNKNOWN && params_.Windowed != FALSE) {
        format = desktop.Format;
    }
    switch (format) {
    case D3DFMT_R5G6B5:
        colorFormat_ = GL_RGB565;
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        colorFormat_ = GL_RGB5_A1;
        break;
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
        // No alpha channel: a destination alpha reads as 1, as in Direct3D.
        colorFormat_ = GL_RGB8;
        break;
    case D3DFMT_A8R8G8B8:
        colorFormat_ = GL_RGBA8;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    *depthFormat = 0;
    // A depth format of 0 stands for no depth buffer; Init derives hasDepth_ from it.
    if (params_.EnableAutoDepthStencil) {
        switch (params_.AutoDepthStencilFormat) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            *depthFormat = GL_DEPTH_COMPONENT16;
            break;
        case D3DFMT_D24X8:
            *depthFormat = GL_DEPTH_COMPONENT24;
            break;
        case D3DFMT_D24S8:
            *depthFormat = GL_DEPTH24_STENCIL8;
            break;
        case D3DFMT_D32:
            *depthFormat = GL_DEPTH_COMPONENT32;
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
    }
    // Direct3D's multisample types from 2 to 16 equal their sample counts, so 4 becomes samples_ =
    // 4, and 0 means no multisampling. Whether the GL offers that many is checked in ReadLimits,
    // once a context exists.
    const DWORD multisample = params_.MultiSampleType;
    if (multisample == 1 || multisample > 16) {
        return D3DERR_INVALIDCALL;
    }
    samples_ = static_cast<int>(multisample);
    *chosen = format;
    return D3D_OK;
}

// What the context's GL can do: its version, texture and drawable sizes,
// texture units, lights and samples.
HRESULT GlDevice::ReadLimits() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // atoi stops at the first character that is not a digit: "3.1" gives 3 and passes, "2.1" gives
    // 2 and is refused.
    if (version == nullptr || std::atoi(version) < 3) {
        return D3DERR_NOTAVAILABLE; // framebuffer objects and blits are GL 3.0
    }
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    maxTextureSide_ = static_cast<DWORD>(std::max(value, 1));
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &value);
    // A drawable side must suit the viewport, renderbuffers and textures alike, so the smallest
    // limit counts: 16384, 8192 and 16384 give 8192. The floor of 1 keeps the later casts to UINT
    // and the clamping meaningful.
    maxDrawableWidth_ =
        std::max(1, std::min({viewport[0], value, static_cast<GLint>(maxTextureSide_)}));
    maxDrawableHeight_ =
        std::max(1, std::min({viewport[1], value, static_cast<GLint>(maxTextureSide_)}));
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &value);
    // Capped at kMaxTextureUnits because the constructor fills stage states for that many stages
    // and no more.
    maxUnits_ = static_cast<DWORD>(std::clamp(value, 1, kMaxTextureUnits));
    glGetIntegerv(GL_MAX_LIGHTS, &value);
    maxLights_ = static_cast<DWORD>(std::clamp(value, 1, kMaxLights));
    if (samples_ > 0) {
        glGetIntegerv(GL_MAX_SAMPLES, &value);
        if (samples_ > value) {
            return D3DERR_NOTAVAILABLE;
        }
    }
    return D3D_OK;
}

// The back buffer's size: as asked, or the window's where a window may
// leave it to the device, and never more than the GL can draw.
HRESULT GlDevice::SizeBackBuffer(D3DFORMAT format, int drawableWidth, int drawableHeight) {
    const bool windowed = params_.Windowed != FALSE;
    width_ = params_.BackBufferWidth;
    height_ = params_.BackBufferHeight;
    if (windowed && width_ == 0) {
        width_ = static_cast<UINT>(std::max(drawableWidth, 1));
    }
    if (windowed && height_ == 0) {
        height_ = static_cast<UINT>(std::max(drawableHeight, 1));
    }
    // A windowed size has been filled in by now, so a zero here comes from a full-screen request,
    // which must name both sides.
    if (width_ == 0 || height_ == 0) {
        return D3DERR_INVALIDCALL;
    }
    const bool tooLarge = width_ > static_cast<UINT>(maxDrawableWidth_) ||
                          height_ > static_cast<UINT>(maxDrawableHeight_);
    if (tooLarge && !presentation_->FitsLargeBackBuffer()) {
        return D3DERR_INVALIDCALL;
    }
    // The sides are clamped separately, so proportions can change: with limits of 16384, a request
    // for 20000 x 1000 becomes 16384 x 1000. Sizes within the limits pass unchanged.
    width_ = std::min(width_, static_cast<UINT>(maxDrawableWidth_));
    height_ = std::min(height_, static_cast<UINT>(maxDrawableHeight_));
    // The settled values replace the request, so GetDisplayMode reports the resolved format and
    // not D3DFMT_UNKNOWN.
    params_.BackBufferWidth = width_;
    params_.BackBufferHeight = height_;
    params_.BackBufferFormat = format;
    return D3D_OK;
}

// State Direct3D fixes and GL leaves to the program: clockwise front faces,
// flat shading by the first vertex, the white texture of empty stages.
void GlDevice::SetFixedState() {
    cache_.FrontFace(GL_CW);
    // Chooses which material colour follows the vertex colour; it takes effect only while
    // GL_COLOR_MATERIAL is enabled.
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Rows of 32-bit pixels are multiples of 4 bytes, so this alignment adds no padding to them.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    cache_.Enable(GL_FOG, false);

    // Stages whose texture is missing, and a first stage that is off, sample
    // opaque white: one texel, the cheapest sampling there is.
    const std::uint32_t white = 0xFFFFFFFFu;
    glGenTextures(1, &whiteTexture_);
    cache_.BindTexture(0, whiteTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    const GLfloat black[4] = {0, 0, 0, 1};
    cache_.ClearColor(black);
    cache_.ClearDepth(1.0);
    // glClear obeys the write masks and the scissor test. Depth and colour writes are opened and
    // the scissor turned off so that a clear reaches the whole target.
    cache_.DepthMask(true);
    cache_.ColorMask(true);
    cache_.Enable(GL_SCISSOR_TEST, false);
    cache_.Viewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
}

// Both images start black, like a new window.
void GlDevice::ClearImages() {
    // The depth bit is left out when the device has no depth buffer.
    const GLbitfield mask = GL_COLOR_BUFFER_BIT | (hasDepth_ ? GL_DEPTH_BUFFER_BIT : 0);
    if (direct_) {
        const GLfloat black[4] = {0, 0, 0, 1};
        cache_.DrawFramebuffer(0);
        // Black is set again here because SwapKeepsBackBuffer has run since SetFixedState.
        cache_.ClearColor(black);
        glClear(mask);
        presentation_->Swap(); // the probe's image leaves the screen
        return;
    }
    for (const GlTarget* target : {&front_, &back_}) {
        cache_.DrawFramebuffer(target->framebuffer);
        glClear(mask);
    }
}

void GlDevice::Destroy() {
    // Without a context there are no GL objects to free, as when Init fails while choosing
    // formats.
    if (!presentation_->HasContext()) {
        return;
    }
    MakeCurrent();
    // A zero name marks something never made, so this also serves a device whose Init stopped
    // halfway. The deletions come before EndContext because they need the context.
    for (GlTarget* target : {&back_, &front_}) {
        if (target->framebuffer != 0) {
            glDeleteFramebuffers(1, &target->framebuffer);
        }
        if (target->color != 0) {
            glDeleteRenderbuffers(1, &target->color);
        }
    }
    if (depth_ != 0) {
        glDeleteRenderbuffers(1, &depth_);
    }
    if (whiteTexture_ != 0) {
        glDeleteTextures(1, &whiteTexture_);
    }
    presentation_->EndContext();
}

// ---- Queries ------------------------------------------------------------------

HRESULT GlDevice::GetDeviceCaps(D3DCAPS8* caps) {
    if (caps == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *caps =
        DeviceCaps(maxTextureSide_, maxUnits_, maxUnits_, std::min(maxLights_, kMaxActiveLights));
    return D3D_OK;
}

HRESULT GlDevice::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    D3DDISPLAYMODE desktop{};
    if (!presentation_->ScreenMode(params_, &desktop)) {
        return D3DERR_NOTAVAILABLE;
    }
    if (presentation_->CoversScreen()) {
        // The mode the device asked for, whatever the display made of it.
        desktop.Width = width_;
        desktop.Height = height_;
        desktop.Format = params_.BackBufferFormat;
        // A requested rate of 0 leaves the choice to the display, so the rate ScreenMode gave is
        // kept.
        if (params_.FullScreen_RefreshRateInHz != 0) {
            desktop.RefreshRate = params_.FullScreen_RefreshRateInHz;
        }
    }
    *mode = desktop;
    return D3D_OK;
}

// ---- Resources ----------------------------------------------------------------

HRESULT GlDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL,
                                     IDirect3DVertexBuffer8** buffer) {
    if (buffer == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *buffer = nullptr;
    // The context must be current before the buffer is constructed, because its GL name is checked
    // right afterwards.
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    GlVertexBuffer* made = nullptr;
    try {
        made = new GlVertexBuffer(this, length, usage, fvf);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // An empty buffer may go without a GL name; for a longer one, a name of 0 means the GL could
    // not provide it.
    if (length > 0 && made->Name() == 0) {
        made->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = made;
    return D3D_OK;
}

HRESULT GlDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DTexture8** texture) {
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    // Render targets and depth textures are refused along with sizes and formats the device cannot
    // hold, before a GL object is made.
    if (width == 0 || height == 0 || width > maxTextureSide_ || height > maxTextureSide_ ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) {
        return D3DERR_INVALIDCALL;
    }
    // The larger side sets the limit: 256 x 64 allows 9 levels, so 10 are refused, and 0 asks for
    // the complete chain of 9.
    const UINT full = FullLevelCount(width, height);
    if (levels > full) {
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    GlTexture* made = nullptr;
    try {
        made = new GlTexture(this, width, height, levels == 0 ? full : levels, usage, format, pool);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Textures in the system memory and scratch pools may lack a GL name, so a name of 0 is an
    // error just for the other pools.
    const bool inMemoryOnly = pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH;
    if (!inMemoryOnly && made->Name() == 0) {
        made->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = made;
    return D3D_OK;
}

HRESULT GlDevice::CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                                     IDirect3DSurface8** surface) {
    if (surface == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *surface = nullptr;
    // The bound is kMaxSurfaceSide and not the GL's texture limit, so a surface may be larger than
    // the textures this device accepts.
    if (!ImageSurfaceFits(width, height, format)) {
        return D3DERR_INVALIDCALL;
    }
    // If the allocation throws, the assignment never happens and the caller's pointer stays null.
    try {
        *surface = new GlSurface(this, width, height, format);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}
} // namespace gfx
