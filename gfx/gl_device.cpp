// The device: state kept in Direct3D's terms, turned into GL through the
// state cache right before each draw.
#include "gfx/gl_device.h"
#include "gfx/d3d8_defaults.h"
#include "gfx/gl_offscreen.h"
#include "platform/sdl_window.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace gfx {
namespace {

constexpr DWORD kWorld = D3DTS_WORLD;
constexpr DWORD kMaxActiveLights = 8;

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Row-vector product: a point goes through `a` first, then `b`.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX out{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[r][k] * b.m[k][c];
            }
            out.m[r][c] = sum;
        }
    }
    return out;
}

void ColorToFloats(D3DCOLOR color, GLfloat out[4]) {
    out[0] = static_cast<GLfloat>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<GLfloat>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<GLfloat>(color & 0xFF) / 255.0f;
    out[3] = static_cast<GLfloat>(color >> 24) / 255.0f;
}

void CopyColor(const D3DCOLORVALUE& value, GLfloat out[4]) {
    out[0] = value.r;
    out[1] = value.g;
    out[2] = value.b;
    out[3] = value.a;
}

GLenum CompareFunc(DWORD func) {
    static const GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func >= D3DCMP_NEVER && func <= D3DCMP_ALWAYS ? kFuncs[func - D3DCMP_NEVER] : GL_ALWAYS;
}

GLenum BlendFactor(DWORD blend) {
    static const GLenum kFactors[] = {GL_ZERO,
                                      GL_ONE,
                                      GL_SRC_COLOR,
                                      GL_ONE_MINUS_SRC_COLOR,
                                      GL_SRC_ALPHA,
                                      GL_ONE_MINUS_SRC_ALPHA,
                                      GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA,
                                      GL_DST_COLOR,
                                      GL_ONE_MINUS_DST_COLOR,
                                      GL_SRC_ALPHA_SATURATE};
    return blend >= D3DBLEND_ZERO && blend <= D3DBLEND_SRCALPHASAT ? kFactors[blend - D3DBLEND_ZERO]
                                                                   : GL_ONE;
}

bool PrimitiveOf(D3DPRIMITIVETYPE type, UINT count, GLenum* mode, std::uint64_t* vertices) {
    switch (type) {
    case D3DPT_POINTLIST:
        *mode = GL_POINTS;
        *vertices = count;
        return true;
    case D3DPT_LINELIST:
        *mode = GL_LINES;
        *vertices = 2ull * count;
        return true;
    case D3DPT_LINESTRIP:
        *mode = GL_LINE_STRIP;
        *vertices = count + 1ull;
        return true;
    case D3DPT_TRIANGLELIST:
        *mode = GL_TRIANGLES;
        *vertices = 3ull * count;
        return true;
    case D3DPT_TRIANGLESTRIP:
        *mode = GL_TRIANGLE_STRIP;
        *vertices = count + 2ull;
        return true;
    case D3DPT_TRIANGLEFAN:
        *mode = GL_TRIANGLE_FAN;
        *vertices = count + 2ull;
        return true;
    default:
        return false;
    }
}

// A texture stage argument as a GL_COMBINE source and operand.
void StageArgument(DWORD arg, int stage, bool alpha, GLint* source, GLint* operand) {
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_TEXTURE:
        *source = GL_TEXTURE;
        break;
    case D3DTA_CURRENT:
        *source = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
        break;
    case D3DTA_TFACTOR:
        *source = GL_CONSTANT;
        break;
    default: // diffuse; the specular colour is not kept apart
        *source = GL_PRIMARY_COLOR;
        break;
    }
    const bool complement = (arg & D3DTA_COMPLEMENT) != 0;
    if (alpha || (arg & D3DTA_ALPHAREPLICATE) != 0) {
        *operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    } else {
        *operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    }
}

// One half (colour or alpha) of a stage: its operation on its arguments.
void StageOperation(DWORD op, DWORD arg1, DWORD arg2, int stage, bool alpha, GLint* combine,
                    GLint source[3], GLint operand[3], GLfloat* scale) {
    *scale = 1.0f;
    StageArgument(arg1, stage, alpha, &source[0], &operand[0]);
    StageArgument(arg2, stage, alpha, &source[1], &operand[1]);
    source[2] = GL_PRIMARY_COLOR;
    operand[2] = GL_SRC_ALPHA;
    switch (op) {
    case D3DTOP_DISABLE: // alpha only: the colour half ends the cascade itself
        *combine = GL_REPLACE;
        source[0] = stage == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
        operand[0] = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
        break;
    case D3DTOP_SELECTARG1:
        *combine = GL_REPLACE;
        break;
    case D3DTOP_SELECTARG2:
        *combine = GL_REPLACE;
        source[0] = source[1];
        operand[0] = operand[1];
        break;
    case D3DTOP_MODULATE2X:
        *combine = GL_MODULATE;
        *scale = 2.0f;
        break;
    case D3DTOP_MODULATE4X:
        *combine = GL_MODULATE;
        *scale = 4.0f;
        break;
    case D3DTOP_ADD:
        *combine = GL_ADD;
        break;
    case D3DTOP_ADDSIGNED:
        *combine = GL_ADD_SIGNED;
        break;
    case D3DTOP_ADDSIGNED2X:
        *combine = GL_ADD_SIGNED;
        *scale = 2.0f;
        break;
    case D3DTOP_SUBTRACT:
        *combine = GL_SUBTRACT;
        break;
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA:
        // arg1 * alpha + arg2 * (1 - alpha), alpha from the named source.
        *combine = GL_INTERPOLATE;
        source[2] = op == D3DTOP_BLENDDIFFUSEALPHA   ? GL_PRIMARY_COLOR
                    : op == D3DTOP_BLENDTEXTUREALPHA ? GL_TEXTURE
                    : op == D3DTOP_BLENDFACTORALPHA  ? GL_CONSTANT
                    : stage == 0                     ? GL_PRIMARY_COLOR
                                                     : GL_PREVIOUS;
        break;
    default: // modulate, and the operations this layer does not offer
        *combine = GL_MODULATE;
        break;
    }
}

GLint MinFilter(DWORD min, DWORD mip) {
    const bool linear = min == D3DTEXF_LINEAR || min == D3DTEXF_ANISOTROPIC;
    switch (mip) {
    case D3DTEXF_NONE:
        return linear ? GL_LINEAR : GL_NEAREST;
    case D3DTEXF_POINT:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    default:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

GLint Wrap(DWORD address) {
    switch (address) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// The eye-space form of a Direct3D light (given in world space).
LightState EyeLight(const D3DLIGHT8& light, const D3DMATRIX& view, bool specular) {
    LightState gl{};
    CopyColor(light.Ambient, gl.ambient);
    CopyColor(light.Diffuse, gl.diffuse);
    if (specular) {
        CopyColor(light.Specular, gl.specular);
    }
    const D3DVECTOR& d = light.Direction;
    const float dir[3] = {d.x * view._11 + d.y * view._21 + d.z * view._31,
                          d.x * view._12 + d.y * view._22 + d.z * view._32,
                          d.x * view._13 + d.y * view._23 + d.z * view._33};
    const D3DVECTOR& p = light.Position;
    gl.attenuation[0] = 1.0f;
    gl.spotCutoff = 180.0f;
    gl.spotDirection[2] = -1.0f;
    if (light.Type == D3DLIGHT_DIRECTIONAL) {
        // Direction is where the light travels; GL wants where it comes from.
        gl.position[0] = -dir[0];
        gl.position[1] = -dir[1];
        gl.position[2] = -dir[2];
        gl.position[3] = 0.0f;
        return gl;
    }
    gl.position[0] = p.x * view._11 + p.y * view._21 + p.z * view._31 + view._41;
    gl.position[1] = p.x * view._12 + p.y * view._22 + p.z * view._32 + view._42;
    gl.position[2] = p.x * view._13 + p.y * view._23 + p.z * view._33 + view._43;
    gl.position[3] = 1.0f;
    gl.attenuation[0] = light.Attenuation0;
    gl.attenuation[1] = light.Attenuation1;
    gl.attenuation[2] = light.Attenuation2;
    if (light.Type == D3DLIGHT_SPOT) {
        std::memcpy(gl.spotDirection, dir, sizeof dir);
        // GL has one hard cone: the outer one.
        gl.spotCutoff = std::clamp(light.Phi * 0.5f * 57.29578f, 0.0f, 90.0f);
    }
    return gl;
}

} // namespace

void CheckGl(const char* where) {
#ifndef NDEBUG
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        std::fprintf(stderr, "GL error 0x%04X in %s\n", error, where);
        assert(!"GL error");
    }
#else
    (void)where;
#endif
}

VertexLayout LayoutOf(DWORD fvf) {
    VertexLayout layout;
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ) {
        return layout; // pre-transformed and blended positions are not offered
    }
    UINT offset = 12;
    if ((fvf & D3DFVF_NORMAL) != 0) {
        layout.normal = static_cast<int>(offset);
        offset += 12;
    }
    if ((fvf & D3DFVF_PSIZE) != 0) {
        offset += 4;
    }
    if ((fvf & D3DFVF_DIFFUSE) != 0) {
        layout.diffuse = static_cast<int>(offset);
        offset += 4;
    }
    if ((fvf & D3DFVF_SPECULAR) != 0) {
        offset += 4;
    }
    layout.texCount = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    if (layout.texCount > 8) {
        return layout;
    }
    for (int i = 0; i < layout.texCount; ++i) {
        // Two bits per set: 0 gives 2 floats, 1 gives 3, 2 gives 4, 3 gives 1.
        static const int kSizes[4] = {2, 3, 4, 1};
        layout.texOffset[i] = static_cast<int>(offset);
        layout.texSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
        offset += 4 * static_cast<UINT>(layout.texSize[i]);
    }
    layout.size = offset;
    layout.valid = true;
    return layout;
}

// ---- Life cycle ---------------------------------------------------------------

GlDevice::GlDevice(IDirect3D8* owner, SDL_Window* window, const D3DPRESENT_PARAMETERS& params)
    : owner_(owner), window_(window), params_(params), transforms_(kTransforms, Identity()) {
    owner_->AddRef();
    const bool autoDepth = params.EnableAutoDepthStencil != FALSE;
    for (DWORD state = 0; state < kRenderStates; ++state) {
        renderStates_[state] = DefaultRenderState(state, autoDepth);
    }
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
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

bool GlDevice::MakeCurrent() {
    if (offscreen_ != nullptr) {
        return offscreen_->MakeCurrent();
    }
    if (context_ == nullptr) {
        return false;
    }
    if (SDL_GL_GetCurrentContext() != context_) {
        SDL_GL_MakeCurrent(window_, context_);
    }
    return true;
}

void GlDevice::WindowGone() {
    // The context dies with the window, and every GL object with it; the
    // device and its resources stay valid objects that draw nothing.
    Destroy();
    window_ = nullptr;
}

bool GlDevice::DrawableFits(int width, int height) const {
    return width <= maxDrawableWidth_ && height <= maxDrawableHeight_;
}

void GlDevice::WindowResized() {
    if (window_ == nullptr || context_ == nullptr) {
        return;
    }
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (DrawableFits(w, h)) {
        return;
    }
    // No window manager, or one that ignores the size hints: before the GL
    // sees the drawable, nothing is drawn into the window any more and the
    // window goes back to the largest size the GL can draw.
    if (direct_ && MakeCurrent()) {
        LeaveWindowFramebuffer(false);
    }
    SDL_SetWindowSize(window_, std::min(w, maxDrawableWidth_), std::min(h, maxDrawableHeight_));
}

void GlDevice::Unbind(const void* resource) {
    for (auto& texture : textures_) {
        if (texture == resource) {
            texture = nullptr;
        }
    }
    if (stream_ == resource) {
        stream_ = nullptr;
        arraysKnown_ = false;
    }
}

HRESULT GlDevice::Create(IDirect3D8* owner, SDL_Window* window, const D3DPRESENT_PARAMETERS& params,
                         GlDevice** device) {
    return Make(owner, window, nullptr, params, device);
}

HRESULT GlDevice::CreateOffscreen(IDirect3D8* owner, std::unique_ptr<GlOffscreenContext> context,
                                  const D3DPRESENT_PARAMETERS& params, GlDevice** device) {
    return Make(owner, nullptr, std::move(context), params, device);
}

HRESULT GlDevice::Make(IDirect3D8* owner, SDL_Window* window,
                       std::unique_ptr<GlOffscreenContext> context,
                       const D3DPRESENT_PARAMETERS& params, GlDevice** device) {
    *device = nullptr;
    auto* made = new (std::nothrow) GlDevice(owner, window, params);
    if (made == nullptr) {
        return E_OUTOFMEMORY;
    }
    made->offscreen_ = std::move(context);
    const HRESULT hr = made->Init();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *device = made;
    return D3D_OK;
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
    SDL_GL_SwapWindow(window_);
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
    cache_.Enable(GL_SCISSOR_TEST, false);
    cache_.ReadFramebuffer(0);
    glReadBuffer(GL_BACK);
    cache_.DrawFramebuffer(back_.framebuffer);
    const GLint w = static_cast<GLint>(width_);
    const GLint h = static_cast<GLint>(height_);
    // Depth is not kept: Present ends the frame, and the window's depth
    // format need not be the one asked for.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

HRESULT GlDevice::Init() {
    const bool windowed = params_.Windowed != FALSE;

    // The colour and depth formats the presentation parameters may ask for.
    D3DFORMAT format = params_.BackBufferFormat;
    D3DDISPLAYMODE desktop{};
    if (!ScreenMode(&desktop)) {
        return D3DERR_NOTAVAILABLE;
    }
    if (format == D3DFMT_UNKNOWN && windowed) {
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
    GLenum depthFormat = 0;
    if (params_.EnableAutoDepthStencil) {
        switch (params_.AutoDepthStencilFormat) {
        case D3DFMT_D16:
        case D3DFMT_D16_LOCKABLE:
            depthFormat = GL_DEPTH_COMPONENT16;
            break;
        case D3DFMT_D24X8:
            depthFormat = GL_DEPTH_COMPONENT24;
            break;
        case D3DFMT_D24S8:
            depthFormat = GL_DEPTH24_STENCIL8;
            break;
        case D3DFMT_D32:
            depthFormat = GL_DEPTH_COMPONENT32;
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
    }
    const DWORD multisample = params_.MultiSampleType;
    if (multisample == 1 || multisample > 16) {
        return D3DERR_INVALIDCALL;
    }
    samples_ = static_cast<int>(multisample);

    // A compatibility context: the fixed-function pipeline is the one
    // Direct3D 8 describes.
    if (offscreen_ == nullptr) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        context_ = SDL_GL_CreateContext(window_);
        if (context_ == nullptr) {
            return D3DERR_NOTAVAILABLE;
        }
    }
    if (!MakeCurrent()) {
        return D3DERR_NOTAVAILABLE;
    }
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr || std::atoi(version) < 3) {
        return D3DERR_NOTAVAILABLE; // framebuffer objects and blits are GL 3.0
    }

    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    maxTextureSide_ = static_cast<DWORD>(std::max(value, 1));
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &value);
    maxDrawableWidth_ =
        std::max(1, std::min({viewport[0], value, static_cast<GLint>(maxTextureSide_)}));
    maxDrawableHeight_ =
        std::max(1, std::min({viewport[1], value, static_cast<GLint>(maxTextureSide_)}));
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &value);
    maxUnits_ = static_cast<DWORD>(std::clamp(value, 1, kMaxTextureUnits));
    glGetIntegerv(GL_MAX_LIGHTS, &value);
    maxLights_ = static_cast<DWORD>(std::clamp(value, 1, kMaxLights));
    if (samples_ > 0) {
        glGetIntegerv(GL_MAX_SAMPLES, &value);
        if (samples_ > value) {
            return D3DERR_NOTAVAILABLE;
        }
    }

    if (!windowed && offscreen_ == nullptr) {
        // Direct3D changes the display mode to the back buffer's; where
        // the display has no such mode, the window covers the desktop and
        // Present fits the image to it.
        SDL_DisplayMode want{};
        want.w = static_cast<int>(params_.BackBufferWidth);
        want.h = static_cast<int>(params_.BackBufferHeight);
        want.refresh_rate = static_cast<int>(params_.FullScreen_RefreshRateInHz);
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
        if (!done) {
            return D3DERR_NOTAVAILABLE;
        }
        fullscreen_ = true;
    }

    if (windowed && offscreen_ == nullptr) {
        // Window managers keep the window to these hints; without one,
        // WindowResized puts it back.
        SDL_SetWindowMaximumSize(window_, maxDrawableWidth_, maxDrawableHeight_);
    }
    int drawableWidth = 0; // off screen there is no framebuffer of a window
    int drawableHeight = 0;
    if (offscreen_ == nullptr) {
        SdlDrawableSize(window_, &drawableWidth, &drawableHeight);
    }
    width_ = params_.BackBufferWidth;
    height_ = params_.BackBufferHeight;
    if (windowed && width_ == 0) {
        width_ = static_cast<UINT>(std::max(drawableWidth, 1));
    }
    if (windowed && height_ == 0) {
        height_ = static_cast<UINT>(std::max(drawableHeight, 1));
    }
    if (width_ == 0 || height_ == 0) {
        return D3DERR_INVALIDCALL;
    }
    // Off screen the image is the result: it is the size asked or none.
    if (offscreen_ != nullptr && (width_ > static_cast<UINT>(maxDrawableWidth_) ||
                                  height_ > static_cast<UINT>(maxDrawableHeight_))) {
        return D3DERR_INVALIDCALL;
    }
    // A larger back buffer than the GL can draw is made as large as it can,
    // and Present fits it to the window as for any other size.
    width_ = std::min(width_, static_cast<UINT>(maxDrawableWidth_));
    height_ = std::min(height_, static_cast<UINT>(maxDrawableHeight_));
    params_.BackBufferWidth = width_;
    params_.BackBufferHeight = height_;
    params_.BackBufferFormat = format;

    cache_.Invalidate();
    depthFormat_ = depthFormat;
    hasDepth_ = depthFormat != 0;
    // Discard and flip leave the back buffer's contents undefined after
    // Present, so two targets can trade places; a multisampled back buffer
    // or the copy effects need a copy into the shown one.
    frontIsCopy_ = samples_ > 0 || params_.SwapEffect == D3DSWAPEFFECT_COPY ||
                   params_.SwapEffect == D3DSWAPEFFECT_COPY_VSYNC;
    bool direct = !frontIsCopy_ && width_ == static_cast<UINT>(drawableWidth) &&
                  height_ == static_cast<UINT>(drawableHeight) &&
                  WindowFramebufferFits(format, depthFormat);
    if (!direct && !MakeOffscreenTargets(depthFormat)) {
        return samples_ > 0 ? D3DERR_NOTAVAILABLE : D3DERR_OUTOFVIDEOMEMORY;
    }

    // Fixed state: Direct3D's front faces are clockwise, flat shading takes
    // the first vertex's colour.
    cache_.FrontFace(GL_CW);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    cache_.Enable(GL_FOG, false);

    // Stages whose texture is missing sample opaque white.
    const std::uint32_t white = 0xFFFFFFFFu;
    glGenTextures(1, &whiteTexture_);
    cache_.BindTexture(0, whiteTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // Both images start black, like a new window.
    const GLfloat black[4] = {0, 0, 0, 1};
    cache_.ClearColor(black);
    cache_.ClearDepth(1.0);
    cache_.DepthMask(true);
    cache_.ColorMask(true);
    cache_.Enable(GL_SCISSOR_TEST, false);
    cache_.Viewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    if (direct) {
        direct = SwapKeepsBackBuffer();
        if (!direct && !MakeOffscreenTargets(depthFormat)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    direct_ = direct;
    if (direct_) {
        cache_.DrawFramebuffer(0);
        cache_.ClearColor(black);
        glClear(GL_COLOR_BUFFER_BIT | (hasDepth_ ? GL_DEPTH_BUFFER_BIT : 0));
        SDL_GL_SwapWindow(window_); // the probe's image leaves the screen
    } else {
        for (const GlTarget* target : {&front_, &back_}) {
            cache_.DrawFramebuffer(target->framebuffer);
            glClear(GL_COLOR_BUFFER_BIT | (hasDepth_ ? GL_DEPTH_BUFFER_BIT : 0));
        }
    }

    if (offscreen_ != nullptr) {
        CheckGl("CreateDevice");
        return D3D_OK; // nothing to wait for: no image is ever shown
    }
    const UINT interval = params_.FullScreen_PresentationInterval;
    int swap = 0;
    if (interval == D3DPRESENT_INTERVAL_ONE ||
        (!windowed && interval == D3DPRESENT_INTERVAL_DEFAULT)) {
        swap = 1;
    } else if (interval == D3DPRESENT_INTERVAL_TWO) {
        swap = 2;
    }
    if (SDL_GL_SetSwapInterval(swap) != 0 && swap > 1) {
        SDL_GL_SetSwapInterval(1);
    }
    CheckGl("CreateDevice");
    return D3D_OK;
}

void GlDevice::Destroy() {
    if (context_ == nullptr && offscreen_ == nullptr) {
        return;
    }
    MakeCurrent();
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
    if (offscreen_ != nullptr) {
        offscreen_.reset();
        return;
    }
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    if (fullscreen_) {
        SDL_SetWindowFullscreen(window_, 0);
        fullscreen_ = false;
    }
}

// ---- Queries ------------------------------------------------------------------

// The mode of the display the device shows on; off screen, the back
// buffer is that display.
bool GlDevice::ScreenMode(D3DDISPLAYMODE* mode) {
    if (offscreen_ != nullptr) {
        *mode =
            D3DDISPLAYMODE{params_.BackBufferWidth, params_.BackBufferHeight, 0, D3DFMT_X8R8G8B8};
        return true;
    }
    return DesktopMode(std::max(SDL_GetWindowDisplayIndex(window_), 0), mode);
}

HRESULT GlDevice::GetDeviceCaps(D3DCAPS8* caps) {
    if (caps == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *caps = D3DCAPS8{};
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps->MaxTextureWidth = maxTextureSide_;
    caps->MaxTextureHeight = maxTextureSide_;
    caps->MaxTextureBlendStages = maxUnits_;
    caps->MaxSimultaneousTextures = maxUnits_;
    caps->MaxActiveLights = std::min(maxLights_, kMaxActiveLights);
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    return D3D_OK;
}

HRESULT GlDevice::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (mode == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    D3DDISPLAYMODE desktop{};
    if (!ScreenMode(&desktop)) {
        return D3DERR_NOTAVAILABLE;
    }
    if (fullscreen_ || offscreen_ != nullptr) {
        // The mode the device asked for, whatever the display made of it.
        desktop.Width = width_;
        desktop.Height = height_;
        desktop.Format = params_.BackBufferFormat;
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
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    GlVertexBuffer* made = nullptr;
    try {
        made = new GlVertexBuffer(this, length, usage, fvf);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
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
    if (width == 0 || height == 0 || width > maxTextureSide_ || height > maxTextureSide_ ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) {
        return D3DERR_INVALIDCALL;
    }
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
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) {
        return D3DERR_INVALIDCALL;
    }
    try {
        *surface = new GlSurface(this, width, height, format);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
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
    cache_.Enable(GL_SCISSOR_TEST, false);
    cache_.ReadFramebuffer(0);
    glReadBuffer(GL_BACK);
    cache_.DrawFramebuffer(front_.framebuffer);
    const GLint w = static_cast<GLint>(width_);
    const GLint h = static_cast<GLint>(height_);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    shownImageKept_ = true;
    BindBackBuffer();
}

HRESULT GlDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                        DWORD) {
    if (count > 0 && rects == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    GLbitfield mask = 0;
    if ((flags & D3DCLEAR_TARGET) != 0) {
        GLfloat rgba[4];
        ColorToFloats(color, rgba);
        cache_.ClearColor(rgba);
        cache_.ColorMask(true);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if ((flags & D3DCLEAR_ZBUFFER) != 0 && hasDepth_) {
        // Direct3D clears depth whatever the depth write state says.
        cache_.ClearDepth(std::clamp(z, 0.0f, 1.0f));
        cache_.DepthMask(true);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (mask == 0) {
        return D3D_OK;
    }
    BeginDrawing();
    if (count == 0) {
        cache_.Enable(GL_SCISSOR_TEST, false);
        glClear(mask);
    } else {
        // Rectangles in Direct3D's top-down pixel coordinates.
        cache_.Enable(GL_SCISSOR_TEST, true);
        for (DWORD i = 0; i < count; ++i) {
            const LONG x1 = std::clamp<LONG>(rects[i].x1, 0, static_cast<LONG>(width_));
            const LONG x2 = std::clamp<LONG>(rects[i].x2, 0, static_cast<LONG>(width_));
            const LONG y1 = std::clamp<LONG>(rects[i].y1, 0, static_cast<LONG>(height_));
            const LONG y2 = std::clamp<LONG>(rects[i].y2, 0, static_cast<LONG>(height_));
            if (x2 <= x1 || y2 <= y1) {
                continue;
            }
            cache_.Scissor(x1, static_cast<GLint>(height_) - y2, x2 - x1, y2 - y1);
            glClear(mask);
        }
        cache_.Enable(GL_SCISSOR_TEST, false);
    }
    CheckGl("Clear");
    return D3D_OK;
}

HRESULT GlDevice::BeginScene() {
    if (inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = true;
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    if (!inScene_) {
        return D3DERR_INVALIDCALL;
    }
    inScene_ = false;
    return D3D_OK;
}

void GlDevice::ShowFront() {
    int w = 0;
    int h = 0;
    SdlDrawableSize(window_, &w, &h);
    cache_.Enable(GL_SCISSOR_TEST, false);
    cache_.ColorMask(true);
    cache_.ReadFramebuffer(front_.framebuffer);
    cache_.DrawFramebuffer(0);
    const bool sameSize = w == static_cast<int>(width_) && h == static_cast<int>(height_);
    glBlitFramebuffer(0, 0, static_cast<GLint>(width_), static_cast<GLint>(height_), 0, 0, w, h,
                      GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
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
        SdlDrawableSize(window_, &w, &h);
        if (w == static_cast<int>(width_) && h == static_cast<int>(height_)) {
            SDL_GL_SwapWindow(window_);
            backIsShown_ = true;
            shownImageKept_ = false;
            CheckGl("Present");
            return D3D_OK;
        }
        // From now on the image must be fitted to the window.
        LeaveWindowFramebuffer(DrawableFits(w, h));
    }
    if (frontIsCopy_) {
        cache_.Enable(GL_SCISSOR_TEST, false);
        cache_.ReadFramebuffer(back_.framebuffer);
        cache_.DrawFramebuffer(front_.framebuffer);
        const GLint w = static_cast<GLint>(width_);
        const GLint h = static_cast<GLint>(height_);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        std::swap(back_, front_);
    }
    if (offscreen_ != nullptr) {
        BindBackBuffer(); // the front image is all there is to show
        CheckGl("Present");
        return D3D_OK;
    }
    ShowFront();
    SDL_GL_SwapWindow(window_);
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
    const GLenum fromBuffer = from == 0 ? GL_BACK : GL_COLOR_ATTACHMENT0;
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
        cache_.ReadFramebuffer(from);
        glReadBuffer(fromBuffer);
        glBlitFramebuffer(0, 0, static_cast<GLint>(width_), static_cast<GLint>(height_), 0, 0,
                          static_cast<GLint>(width), static_cast<GLint>(height),
                          GL_COLOR_BUFFER_BIT, GL_LINEAR);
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
    for (std::uint32_t& pixel : *pixels) {
        pixel |= 0xFF000000u; // what the screen shows is opaque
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
    if (!fullscreen_ && offscreen_ == nullptr) {
        const Uint32 flags = SDL_GetWindowFlags(window_);
        if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) {
            return D3D_OK;
        }
        int cw = 0;
        int ch = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SdlDrawableSize(window_, &cw, &ch);
        if (cw <= 0 || ch <= 0) {
            return D3D_OK;
        }
        w = static_cast<UINT>(cw);
        h = static_cast<UINT>(ch);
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

// ---- State --------------------------------------------------------------------

HRESULT GlDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (matrix == nullptr || state >= kTransforms) {
        return D3DERR_INVALIDCALL;
    }
    transforms_[state] = *matrix;
    return D3D_OK;
}

HRESULT GlDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (matrix == nullptr || state >= kTransforms) {
        return D3DERR_INVALIDCALL;
    }
    *matrix = transforms_[state];
    return D3D_OK;
}

HRESULT GlDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (state >= kRenderStates) {
        return D3DERR_INVALIDCALL;
    }
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT GlDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (value == nullptr || state >= kRenderStates) {
        return D3DERR_INVALIDCALL;
    }
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT GlDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kMaxTextureUnits || type >= kStageStates) {
        return D3DERR_INVALIDCALL;
    }
    stageStates_[stage][type] = value;
    return D3D_OK;
}

HRESULT GlDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (value == nullptr || stage >= kMaxTextureUnits || type >= kStageStates) {
        return D3DERR_INVALIDCALL;
    }
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT GlDevice::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
    auto* gl = dynamic_cast<GlTexture*>(texture);
    if (stage >= kMaxTextureUnits || (texture != nullptr && gl == nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    textures_[stage] = gl;
    return D3D_OK;
}

HRESULT GlDevice::SetMaterial(const D3DMATERIAL8* material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    material_ = *material;
    return D3D_OK;
}

HRESULT GlDevice::GetMaterial(D3DMATERIAL8* material) {
    if (material == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *material = material_;
    return D3D_OK;
}

HRESULT GlDevice::SetLight(DWORD index, const D3DLIGHT8* light) {
    if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) {
        return D3DERR_INVALIDCALL;
    }
    lights_[index] = *light;
    return D3D_OK;
}

HRESULT GlDevice::GetLight(DWORD index, D3DLIGHT8* light) {
    auto found = lights_.find(index);
    if (light == nullptr || found == lights_.end()) {
        return D3DERR_INVALIDCALL;
    }
    *light = found->second;
    return D3D_OK;
}

HRESULT GlDevice::LightEnable(DWORD index, BOOL enable) {
    if (!enable) {
        enabledLights_.erase(index);
        return D3D_OK;
    }
    if (enabledLights_.count(index) == 0 && enabledLights_.size() >= maxLights_) {
        return D3DERR_INVALIDCALL;
    }
    if (lights_.find(index) == lights_.end()) {
        // A light enabled before it was set is Direct3D's default light.
        D3DLIGHT8 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 0};
        light.Direction = {0, 0, 1};
        lights_[index] = light;
    }
    enabledLights_.insert(index);
    return D3D_OK;
}

HRESULT GlDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
    auto* gl = dynamic_cast<GlVertexBuffer*>(buffer);
    if (stream != 0 || (buffer != nullptr && gl == nullptr)) {
        return D3DERR_INVALIDCALL;
    }
    stream_ = gl;
    stride_ = stride;
    return D3D_OK;
}

HRESULT GlDevice::SetVertexShader(DWORD handle) {
    fvf_ = handle;
    return D3D_OK;
}

// ---- Drawing ------------------------------------------------------------------

void GlDevice::ApplyLighting(bool hasDiffuse) {
    const bool lit = renderStates_[D3DRS_LIGHTING] != FALSE;
    cache_.Enable(GL_LIGHTING, lit);
    const GLfloat white[4] = {1, 1, 1, 1};
    if (!lit) {
        // Unlit vertices carry their own colour, or white without one.
        cache_.Enable(GL_COLOR_MATERIAL, false);
        if (!hasDiffuse) {
            cache_.Color(white);
        }
        return;
    }
    const bool specular = renderStates_[D3DRS_SPECULARENABLE] != FALSE;
    GLfloat ambient[4];
    ColorToFloats(renderStates_[D3DRS_AMBIENT], ambient);
    cache_.LightModelAmbient(ambient);
    cache_.Enable(GL_NORMALIZE, renderStates_[D3DRS_NORMALIZENORMALS] != FALSE);

    // Specular is added after texturing. Without it a separate colour would
    // be a zero that every triangle still carries to every pixel: one more
    // value for the software rasterizer to set up and interpolate.
    cache_.LightColorControl(specular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);

    MaterialState material{};
    CopyColor(material_.Ambient, material.ambient);
    CopyColor(material_.Diffuse, material.diffuse);
    CopyColor(material_.Emissive, material.emission);
    if (specular) {
        CopyColor(material_.Specular, material.specular);
    }
    material.shininess = std::clamp(material_.Power, 0.0f, 128.0f);
    // A vertex colour replaces the material's diffuse colour (Direct3D's
    // default diffuse source); GL's colour material then writes it.
    const bool vertexDiffuse = hasDiffuse && renderStates_[D3DRS_COLORVERTEX] != FALSE;
    cache_.Enable(GL_COLOR_MATERIAL, false);
    cache_.Material(material);
    if (vertexDiffuse) {
        cache_.Enable(GL_COLOR_MATERIAL, true);
        cache_.ForgetMaterial();
    } else {
        cache_.Color(white);
    }

    // The first enabled lights, by index, become GL's lights.
    const D3DMATRIX& view = transforms_[D3DTS_VIEW];
    auto next = enabledLights_.begin();
    for (DWORD i = 0; i < maxLights_; ++i) {
        const GLenum id = GL_LIGHT0 + i;
        if (next == enabledLights_.end()) {
            cache_.Enable(id, false);
            continue;
        }
        cache_.Light(static_cast<int>(i), EyeLight(lights_[*next], view, specular));
        cache_.Enable(id, true);
        ++next;
    }
}

void GlDevice::ApplyStages() {
    bool disabled = false;
    for (DWORD unit = 0; unit < maxUnits_; ++unit) {
        const DWORD* state = stageStates_[unit];
        const int u = static_cast<int>(unit);
        if (disabled || state[D3DTSS_COLOROP] == D3DTOP_DISABLE) {
            // A disabled stage ends the cascade: the stages after it are off.
            disabled = true;
            cache_.Texture2D(u, false);
            continue;
        }
        GlTexture* texture = textures_[unit];
        const GLuint name =
            texture != nullptr && texture->Name() != 0 ? texture->Name() : whiteTexture_;
        cache_.Texture2D(u, true);
        cache_.BindTexture(u, name);

        TexEnvState env;
        StageOperation(state[D3DTSS_COLOROP], state[D3DTSS_COLORARG1], state[D3DTSS_COLORARG2], u,
                       false, &env.combineRgb, env.sourceRgb, env.operandRgb, &env.rgbScale);
        StageOperation(state[D3DTSS_ALPHAOP], state[D3DTSS_ALPHAARG1], state[D3DTSS_ALPHAARG2], u,
                       true, &env.combineAlpha, env.sourceAlpha, env.operandAlpha, &env.alphaScale);
        ColorToFloats(renderStates_[D3DRS_TEXTUREFACTOR], env.constant);
        cache_.TexEnv(u, env);

        if (name == whiteTexture_) {
            continue;
        }
        SamplerState& sampler = texture->Sampler();
        const GLint minFilter = MinFilter(state[D3DTSS_MINFILTER], state[D3DTSS_MIPFILTER]);
        const GLint magFilter = state[D3DTSS_MAGFILTER] == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR;
        const GLint wrapS = Wrap(state[D3DTSS_ADDRESSU]);
        const GLint wrapT = Wrap(state[D3DTSS_ADDRESSV]);
        if (sampler.minFilter != minFilter) {
            cache_.TexParameter(u, GL_TEXTURE_MIN_FILTER, minFilter);
            sampler.minFilter = minFilter;
        }
        if (sampler.magFilter != magFilter) {
            cache_.TexParameter(u, GL_TEXTURE_MAG_FILTER, magFilter);
            sampler.magFilter = magFilter;
        }
        if (sampler.wrapS != wrapS) {
            cache_.TexParameter(u, GL_TEXTURE_WRAP_S, wrapS);
            sampler.wrapS = wrapS;
        }
        if (sampler.wrapT != wrapT) {
            cache_.TexParameter(u, GL_TEXTURE_WRAP_T, wrapT);
            sampler.wrapT = wrapT;
        }
    }
}

void GlDevice::ApplyArrays(const VertexLayout& layout) {
    int texSet[kMaxTextureUnits];
    for (DWORD unit = 0; unit < kMaxTextureUnits; ++unit) {
        const int set = static_cast<int>(stageStates_[unit][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
        texSet[unit] = unit < maxUnits_ && set < layout.texCount ? set : -1;
    }
    const GLuint buffer = stream_->Name();
    if (arraysKnown_ && arraysBuffer_ == buffer && arraysFvf_ == fvf_ && arraysStride_ == stride_ &&
        std::memcmp(arraysTexSet_, texSet, sizeof texSet) == 0) {
        return;
    }
    const auto stride = static_cast<GLsizei>(stride_);
    auto at = [](int offset) {
        return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset));
    };
    cache_.ArrayBuffer(buffer);
    cache_.ClientArray(GL_VERTEX_ARRAY, true);
    glVertexPointer(3, GL_FLOAT, stride, at(0));
    if (layout.normal >= 0) {
        cache_.ClientArray(GL_NORMAL_ARRAY, true);
        glNormalPointer(GL_FLOAT, stride, at(layout.normal));
    } else {
        cache_.ClientArray(GL_NORMAL_ARRAY, false);
        const GLfloat none[3] = {0, 0, 0}; // Direct3D lights such vertices by ambient only
        cache_.Normal(none);
    }
    if (layout.diffuse >= 0) {
        // A8R8G8B8 lies in memory as B, G, R, A.
        cache_.ClientArray(GL_COLOR_ARRAY, true);
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, at(layout.diffuse));
    } else {
        cache_.ClientArray(GL_COLOR_ARRAY, false);
    }
    for (DWORD unit = 0; unit < maxUnits_; ++unit) {
        const int u = static_cast<int>(unit);
        if (texSet[unit] < 0) {
            cache_.TexCoordArray(u, false);
            continue;
        }
        cache_.TexCoordArray(u, true);
        cache_.ClientActiveTexture(u);
        glTexCoordPointer(layout.texSize[texSet[unit]], GL_FLOAT, stride,
                          at(layout.texOffset[texSet[unit]]));
    }
    arraysKnown_ = true;
    arraysBuffer_ = buffer;
    arraysFvf_ = fvf_;
    arraysStride_ = stride_;
    std::memcpy(arraysTexSet_, texSet, sizeof texSet);
}

void GlDevice::ApplyState(const VertexLayout& layout) {
    const DWORD* rs = renderStates_;
    cache_.Enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE && hasDepth_);
    cache_.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    cache_.DepthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);
    cache_.ColorMask(true);
    // The image is not mirrored on its way to the screen, so GL sees the
    // windings Direct3D sees; front faces are clockwise.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE:
        cache_.Enable(GL_CULL_FACE, false);
        break;
    case D3DCULL_CW:
        cache_.Enable(GL_CULL_FACE, true);
        cache_.CullFace(GL_FRONT);
        break;
    default:
        cache_.Enable(GL_CULL_FACE, true);
        cache_.CullFace(GL_BACK);
        break;
    }
    cache_.PolygonMode(rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                       : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                 : GL_FILL);
    cache_.ShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
    cache_.Enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != FALSE);
    if (rs[D3DRS_ALPHABLENDENABLE] != FALSE) {
        const DWORD source = rs[D3DRS_SRCBLEND];
        if (source == D3DBLEND_BOTHSRCALPHA) {
            cache_.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        } else if (source == D3DBLEND_BOTHINVSRCALPHA) {
            cache_.BlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA);
        } else {
            cache_.BlendFunc(BlendFactor(source), BlendFactor(rs[D3DRS_DESTBLEND]));
        }
    }
    cache_.Enable(GL_ALPHA_TEST, rs[D3DRS_ALPHATESTENABLE] != FALSE);
    if (rs[D3DRS_ALPHATESTENABLE] != FALSE) {
        cache_.AlphaFunc(CompareFunc(rs[D3DRS_ALPHAFUNC]),
                         static_cast<GLfloat>(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);
    }
    cache_.Enable(GL_DITHER, rs[D3DRS_DITHERENABLE] != FALSE);

    ApplyLighting(layout.diffuse >= 0);

    // Direct3D's clip space keeps depth in 0 ... 1 and puts pixel centres on
    // integer coordinates; GL wants -1 ... 1 and centres half a pixel on.
    // Both fix-ups go after the projection: z' = 2z - w, and x, y shifted by
    // half a pixel (down on the screen, so -y in GL's upward axes).
    D3DMATRIX remap = Identity();
    remap._33 = 2.0f;
    remap._43 = -1.0f;
    remap._41 = 1.0f / static_cast<float>(width_);
    remap._42 = -1.0f / static_cast<float>(height_);
    const D3DMATRIX projection = Multiply(transforms_[D3DTS_PROJECTION], remap);
    cache_.LoadMatrix(GL_PROJECTION, &projection._11);
    const D3DMATRIX modelview = Multiply(transforms_[kWorld], transforms_[D3DTS_VIEW]);
    cache_.LoadMatrix(GL_MODELVIEW, &modelview._11);

    ApplyStages();
    ApplyArrays(layout);
}

HRESULT GlDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) {
    GLenum mode = GL_TRIANGLES;
    std::uint64_t vertices = 0;
    if (!PrimitiveOf(type, count, &mode, &vertices)) {
        return D3DERR_INVALIDCALL;
    }
    if (count == 0) {
        return D3D_OK;
    }
    const VertexLayout layout = LayoutOf(fvf_);
    if (!layout.valid || stream_ == nullptr || stride_ < layout.size ||
        startVertex + vertices > stream_->Length() / stride_ ||
        startVertex + vertices > static_cast<std::uint64_t>(INT_MAX)) {
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        return D3DERR_DEVICELOST;
    }
    if (!stream_->Stored()) {
        return D3D_OK; // its contents are undefined: nothing is drawn
    }
    // The indices name vertices of the buffer's own size.
    if (stream_->IndexName() != 0 && stream_->VertexSize() != stride_ && !stream_->Unfold()) {
        return E_OUTOFMEMORY;
    }
    BeginDrawing();
    ApplyState(layout);
    if (stream_->IndexName() != 0) {
        const UINT indexSize = stream_->IndexType() == GL_UNSIGNED_SHORT ? 2 : 4;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stream_->IndexName());
        glDrawElements(mode, static_cast<GLsizei>(vertices), stream_->IndexType(),
                       reinterpret_cast<const void*>(std::uintptr_t(startVertex) * indexSize));
    } else {
        glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(vertices));
    }
    if (layout.diffuse >= 0) {
        cache_.ForgetColor();
    }
    if (layout.normal >= 0) {
        cache_.ForgetNormal();
    }
    CheckGl("DrawPrimitive");
    return D3D_OK;
}

} // namespace gfx
