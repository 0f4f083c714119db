// The recording device and its Direct3D object: every state set is kept,
// every call logged, and resources made in memory; nothing is drawn.
#include "gfx/d3d8_rules.h"
#include "gfx/offscreen.h"
#include "gfx/recording_objects.h"

#include <algorithm>
#include <cstring>

namespace recording::detail {
namespace {

// Back buffer formats CreateDevice takes. D3DFMT_UNKNOWN is not one of them, as it is allowed for
// windowed devices alone and tested there.
bool IsColorFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return true;
    default:
        return false;
    }
}

// Consulted by CreateDevice only when the device is to make its own depth buffer.
bool IsDepthFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D24X8:
    case D3DFMT_D24S8:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
        return true;
    default:
        return false;
    }
}

} // namespace

// Device keeps a pointer to its Direct3D, and Direct3D creates Devices, so each needs the other.
// This declaration, with Device's constructor and destructor defined below both classes, breaks
// the circle.
class Direct3D;

// Interface methods log first, then check their arguments, and the creating ones ask their failure
// switch last. A test therefore sees refused calls in the log, and a call with bad arguments does
// not use up a planned failure. State goes into a DeviceState shared with the registry, from which
// the functions in namespace recording read it. Resources hold a reference to the device, while
// the bindings are plain pointers that Forget clears.
class Device final : public Counted<IDirect3DDevice8> {
  public:
    Device(Direct3D* owner, const D3DPRESENT_PARAMETERS& params);
    ~Device() override;

    DeviceState& state() { return *state_; }

    // The limits are read from the registry at each call, so changing a setting after the device
    // is made changes what it reports.
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override {
        Log(this, "GetDeviceCaps");
        if (caps == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *caps = gfx::DeviceCaps(Registry().maxTextureSide, kMaxStages, Registry().maxStages,
                                gfx::kMaxActiveLights);
        return D3D_OK;
    }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override {
        Log(this, "GetDisplayMode");
        if (mode == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *mode = Registry().mode;
        return D3D_OK;
    }

    // The result is nulled before the failure switch is asked, so a failed call never leaves the
    // caller's old pointer in place.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override {
        Log(this, "CreateVertexBuffer", {double(length), double(usage), double(fvf), double(pool)});
        if (buffer == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *buffer = nullptr;
        if (ShouldFail(Fail::CreateVertexBuffer)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        // A length of 0 gives an empty buffer: a mesh without faces uploads
        // and draws nothing instead of failing the whole model.
        *buffer = new VertexBuffer(this, length, usage, fvf, pool);
        return D3D_OK;
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override {
        Log(this, "CreateTexture",
            {double(width), double(height), double(levels), double(usage), double(format),
             double(pool)});
        if (texture == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *texture = nullptr;
        // The side limit is the one GetDeviceCaps reports, so a program that respects its caps is
        // not refused here.
        if (width == 0 || height == 0 || width > Registry().maxTextureSide ||
            height > Registry().maxTextureSide) {
            return D3DERR_INVALIDCALL;
        }
        // Texture levels are kept as 32-bit words, so only the two formats with that layout are
        // accepted.
        if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
            return D3DERR_INVALIDCALL;
        }
        if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) {
            return D3DERR_INVALIDCALL;
        }
        // Zero asks for the whole mipmap chain. Where that is 9 levels, a request for 0 makes 9, 4
        // makes 4, and 10 is refused.
        const UINT full = gfx::FullLevelCount(width, height);
        if (levels > full) {
            return D3DERR_INVALIDCALL;
        }
        // Asked after every check, so that FailCall counts only requests that would have
        // succeeded.
        if (ShouldFail(Fail::CreateTexture)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *texture =
            new Texture(this, width, height, levels == 0 ? full : levels, usage, format, pool);
        return D3D_OK;
    }
    // Out of memory is reported as E_OUTOFMEMORY here, not the video memory error that buffers and
    // textures give.
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface8** surface) override {
        Log(this, "CreateImageSurface", {double(width), double(height), double(format)});
        if (surface == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *surface = nullptr;
        if (!gfx::ImageSurfaceFits(width, height, format)) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::CreateImageSurface)) {
            return E_OUTOFMEMORY;
        }
        *surface = new Surface(this, width, height, format);
        return D3D_OK;
    }
    // The destination must be a live A8R8G8B8 surface of exactly the display mode's size. The mode
    // is read now, so a surface made before a SetDisplayMode to another size is refused.
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override {
        Log(this, "GetFrontBuffer", {double(IdOf(destination))});
        auto* surface = Find<Surface>(destination);
        if (surface == nullptr || surface->format_ != D3DFMT_A8R8G8B8 ||
            surface->width_ != Registry().mode.Width ||
            surface->height_ != Registry().mode.Height) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::GetFrontBuffer)) {
            return D3DERR_INVALIDCALL;
        }
        // Opaque black goes everywhere first, as the image may be missing or smaller than the
        // surface. A 640 x 480 image on a 1024 x 768 surface fills the top left corner and leaves
        // the rest black.
        std::fill(surface->pixels_.begin(), surface->pixels_.end(), 0xFF000000u);
        if (Registry().frontSet) {
            const UINT w = std::min(surface->width_, Registry().frontWidth);
            const UINT h = std::min(surface->height_, Registry().frontHeight);
            // Copied row by row because the two images may differ in width: each row starts at a
            // multiple of its own image's width, and only the shared `w` pixels of 4 bytes are
            // taken.
            for (UINT y = 0; y < h; ++y) {
                std::memcpy(&surface->pixels_[size_t(y) * surface->width_],
                            &Registry().front[size_t(y) * Registry().frontWidth], size_t(w) * 4);
            }
        }
        return D3D_OK;
    }

    // Nothing is kept beyond the log entry, which holds the number of rectangles but not their
    // corners. A count of 0 needs no rectangles, since in Direct3D it clears the whole target.
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        Log(this, "Clear",
            {double(count), double(flags), double(color), double(z), double(stencil)});
        if (count > 0 && rects == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }
    // Scenes do not nest: a second BeginScene fails and leaves the first one open. EndScene
    // likewise fails when no scene is open.
    HRESULT BeginScene() override {
        Log(this, "BeginScene");
        if (state_->inScene) {
            return D3DERR_INVALIDCALL;
        }
        state_->inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        Log(this, "EndScene");
        if (!state_->inScene) {
            return D3DERR_INVALIDCALL;
        }
        state_->inScene = false;
        return D3D_OK;
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override {
        Log(this, "Present");
        return D3D_OK;
    }

    // The log keeps only which transform was set; the matrix is copied into the state and read
    // back with recording::Transform.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) override {
        Log(this, "SetTransform", {double(type)});
        if (matrix == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        state_->transforms[type] = *matrix;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override {
        Log(this, "GetTransform", {double(type)});
        if (matrix == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        auto found = state_->transforms.find(type);
        *matrix = found == state_->transforms.end() ? Identity() : found->second;
        return D3D_OK;
    }
    // Any type and value is stored unchecked, so a test sees just what the program sent.
    HRESULT SetRenderState(D3DRENDERSTATETYPE type, DWORD value) override {
        Log(this, "SetRenderState", {double(type), double(value)});
        state_->renderStates[type] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE type, DWORD* value) override {
        Log(this, "GetRenderState", {double(type)});
        if (value == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *value = RenderStateOf(*state_, type);
        return D3D_OK;
    }
    // The bound is kMaxStages, the number of stages that exist, not the number of simultaneous
    // textures the settings allow. States may be set on a stage that the caps say cannot be used
    // for blending.
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        Log(this, "SetTextureStageState", {double(stage), double(type), double(value)});
        if (stage >= kMaxStages) {
            return D3DERR_INVALIDCALL;
        }
        state_->stageStates[{stage, type}] = value;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                 DWORD* value) override {
        Log(this, "GetTextureStageState", {double(stage), double(type)});
        if (value == nullptr || stage >= kMaxStages) {
            return D3DERR_INVALIDCALL;
        }
        *value = StageStateOf(*state_, stage, type);
        return D3D_OK;
    }
    // Null unbinds; anything else must be a live texture. No reference is taken, so the binding
    // relies on ResourceGone to clear it when the texture is freed.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
        Log(this, "SetTexture", {double(stage), double(IdOf(texture))});
        if (stage >= kMaxStages || (texture != nullptr && Find<Texture>(texture) == nullptr)) {
            return D3DERR_INVALIDCALL;
        }
        state_->textures[stage] = texture;
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL8* material) override {
        Log(this, "SetMaterial");
        if (material == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        state_->material = *material;
        return D3D_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL8* material) override {
        Log(this, "GetMaterial");
        if (material == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *material = state_->material;
        return D3D_OK;
    }
    // Stores the light without touching whether it is on; only LightEnable changes that.
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override {
        Log(this, "SetLight", {double(index)});
        if (light == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        state_->lights[index] = *light;
        return D3D_OK;
    }
    // Fails for an index that neither SetLight nor LightEnable has touched, as there is nothing to
    // give back.
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override {
        Log(this, "GetLight", {double(index)});
        auto found = state_->lights.find(index);
        if (light == nullptr || found == state_->lights.end()) {
            return D3DERR_INVALIDCALL;
        }
        *light = found->second;
        return D3D_OK;
    }
    // The default light is stored when disabling as well: after LightEnable(3, FALSE) on an unused
    // index, GetLight(3) succeeds and LightEnabled(3) is false.
    HRESULT LightEnable(DWORD index, BOOL enable) override {
        Log(this, "LightEnable", {double(index), double(enable)});
        // Enabling a light never set gives Direct3D's default light: white,
        // directional, shining along +z.
        if (state_->lights.find(index) == state_->lights.end()) {
            D3DLIGHT8 light{};
            light.Type = D3DLIGHT_DIRECTIONAL;
            light.Diffuse = {1, 1, 1, 0};
            light.Direction = {0, 0, 1};
            state_->lights[index] = light;
        }
        state_->lightOn[index] = enable != FALSE;
        return D3D_OK;
    }

    // Only stream 0 exists here. A null buffer unbinds and, like SetTexture, a bound one gains no
    // reference. The stride is stored unchecked; DrawPrimitive refuses to draw with a stride of 0.
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override {
        Log(this, "SetStreamSource", {double(stream), double(IdOf(buffer)), double(stride)});
        if (stream != 0 || (buffer != nullptr && Find<VertexBuffer>(buffer) == nullptr)) {
            return D3DERR_INVALIDCALL;
        }
        state_->stream = buffer;
        state_->stride = stride;
        return D3D_OK;
    }
    HRESULT SetVertexShader(DWORD handle) override {
        Log(this, "SetVertexShader", {double(handle)});
        state_->fvf = handle;
        return D3D_OK;
    }
    // Works out how many vertices the primitives need and checks that the bound buffer holds them,
    // so a draw past the end fails in a test.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override {
        Log(this, "DrawPrimitive", {double(type), double(startVertex), double(count)});
        auto* buffer = Find<VertexBuffer>(state_->stream);
        // Taken before any check, with an empty entry when no buffer is bound, so the i-th
        // snapshot belongs to the i-th logged draw even if some were refused.
        Registry().snapshots.push_back(buffer != nullptr ? buffer->bytes_ : std::vector<BYTE>{});
        // 64 bits wide because the products can pass 32: 1431655766 triangles need 4294967298
        // vertices, which would wrap to 2 and seem to fit.
        std::uint64_t vertices = 0;
        switch (type) {
        case D3DPT_POINTLIST:
            vertices = count;
            break;
        case D3DPT_LINELIST:
            vertices = 2ull * count;
            break;
        case D3DPT_LINESTRIP:
            // Lines in a strip share their ends, so 3 lines take 4 vertices. No lines take none,
            // not 1.
            vertices = count == 0 ? 0 : count + 1ull;
            break;
        case D3DPT_TRIANGLELIST:
            vertices = 3ull * count;
            break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            // After the first triangle each further one adds a single vertex: 2 triangles take 4.
            vertices = count == 0 ? 0 : count + 2ull;
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
        // Returns before the buffer is looked at, so an empty mesh may draw from an empty buffer,
        // or from none.
        if (count == 0) {
            return D3D_OK;
        }
        // Only whole vertices count. A buffer of 1000 bytes at stride 32 holds 31, so one listed
        // triangle may start at vertex 28 but not at 29. The stride is tested first because the
        // next condition divides by it.
        if (buffer == nullptr || state_->stride == 0 ||
            startVertex + vertices > buffer->length_ / state_->stride) {
            return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }

    // Static, taking the state as an argument, so that recording::RenderState can use it when no
    // device is left. States never set fall back to Direct3D's defaults. The depth flag is passed
    // along because depth testing starts enabled only on a device made with a depth buffer.
    static DWORD RenderStateOf(const DeviceState& state, D3DRENDERSTATETYPE type) {
        auto found = state.renderStates.find(type);
        return found == state.renderStates.end() ? gfx::DefaultRenderState(type, state.autoDepth)
                                                 : found->second;
    }
    // Settings are keyed by stage and type together, so the same type on two stages is kept apart,
    // and the default is asked for by stage as well.
    static DWORD StageStateOf(const DeviceState& state, DWORD stage,
                              D3DTEXTURESTAGESTATETYPE type) {
        auto found = state.stageStates.find({stage, type});
        return found == state.stageStates.end() ? gfx::DefaultStageState(stage, type)
                                                : found->second;
    }

    // A freed resource leaves no dangling binding behind.
    void Forget(const void* resource) {
        // One texture may be bound to several stages, so the search does not stop at the first
        // match. Addresses are compared and never followed, which allows the call while the
        // resource is being destroyed.
        for (auto& texture : state_->textures) {
            if (texture == resource) {
                texture = nullptr;
            }
        }
        if (state_->stream == resource) {
            state_->stream = nullptr;
        }
    }

  private:
    // Counted: the constructor takes a reference and the destructor gives it back, so this stays
    // valid for the device's whole life.
    Direct3D* owner_;
    // Shared with the registry's lastState, which keeps it alive after the device for tests to
    // read.
    std::shared_ptr<DeviceState> state_ = std::make_shared<DeviceState>();
};

// Starting point of every chain of objects: it makes devices, and each device holds a reference to
// it, so it lives until the last of them is gone even if the program releases it earlier.
class Direct3D final : public Counted<IDirect3D8> {
  public:
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        Log(this, "GetAdapterDisplayMode", {double(adapter)});
        if (mode == nullptr || adapter != D3DADAPTER_DEFAULT) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::GetAdapterDisplayMode)) {
            return D3DERR_NOTAVAILABLE;
        }
        *mode = Registry().mode;
        return D3D_OK;
    }
    // Checks run from the cheapest up: pointers and adapter, then the failure switch, then the
    // formats and multisampling. The window handle is ignored.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override {
        Log(this, "CreateDevice", {double(adapter), double(type), double(behaviorFlags)});
        if (device == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *device = nullptr;
        if (params == nullptr || adapter != D3DADAPTER_DEFAULT) {
            return D3DERR_INVALIDCALL;
        }
        // Kept before the remaining checks, so that LastPresentParameters and LastBehaviorFlags
        // also describe an attempt that was refused.
        Registry().lastParams = *params;
        Registry().lastBehaviorFlags = behaviorFlags;
        // Only the software flag selects the software switch; every other combination counts as
        // hardware. A test can thus fail the hardware attempt and let a program's software
        // fallback through.
        const Fail fail = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0
                              ? Fail::CreateDeviceSoftware
                              : Fail::CreateDeviceHardware;
        // Asked before the formats are checked, so here a call with bad parameters does use up a
        // planned failure.
        if (ShouldFail(fail)) {
            return D3DERR_NOTAVAILABLE;
        }
        // A windowed device may leave the format unknown, which in Direct3D means the desktop's; a
        // full screen one must name it.
        const bool formatOk = IsColorFormat(params->BackBufferFormat) ||
                              (params->Windowed && params->BackBufferFormat == D3DFMT_UNKNOWN);
        // The depth format is ignored when no automatic depth buffer is wanted, so it may then
        // hold anything.
        const bool depthOk =
            !params->EnableAutoDepthStencil || IsDepthFormat(params->AutoDepthStencilFormat);
        const DWORD samples = params->MultiSampleType;
        // In Direct3D 8 the multisample types are 0 for none and 2 to 16, so 1 is as invalid as
        // 17.
        if (!formatOk || !depthOk || samples == 1 || samples > 16) {
            return D3DERR_INVALIDCALL;
        }
        // A valid type this device lacks gets a different error from an invalid one: with the
        // limit at 4, asking for 8 gives D3DERR_NOTAVAILABLE and 17 gives D3DERR_INVALIDCALL.
        if (samples > Registry().maxMultiSample) {
            return D3DERR_NOTAVAILABLE;
        }
        auto* made = new Device(this, *params);
        // Takes the place of any earlier device, even one still alive.
        Registry().current = made;
        *device = made;
        return D3D_OK;
    }
};

// A free function because Device is defined only in this file; code elsewhere that holds just a
// Device pointer takes its reference through here. Each call must be matched by one ResourceGone.
void HoldDevice(Device* device) {
    device->Hold();
}

// The bindings are cleared first, since Drop may release the last reference and destroy the
// device.
void ResourceGone(Device* device, const void* resource) {
    device->Forget(resource);
    device->Drop();
}

// Points the registry at the new state, so from here on the functions in namespace recording
// describe this device and no longer the one before it.
Device::Device(Direct3D* owner, const D3DPRESENT_PARAMETERS& params) : owner_(owner) {
    owner_->Hold();
    state_->autoDepth = params.EnableAutoDepthStencil != FALSE;
    Registry().lastState = state_;
}

// When an older device goes after a newer one was made, `current` names the newer and must stay.
// lastState is left alone so the final state can still be read. The owner is dropped at the end,
// as that may destroy it.
Device::~Device() {
    if (Registry().current == this) {
        Registry().current = nullptr;
    }
    owner_->Drop();
}

} // namespace recording::detail

// Adds no reference, so the caller must not release the result.
IDirect3DDevice8* recording::CurrentDevice() {
    return detail::Registry().current;
}
// Reads the shared state rather than the current device, so it works before the first device and
// after the last.
DWORD recording::RenderState(D3DRENDERSTATETYPE state) {
    return detail::Device::RenderStateOf(*detail::Registry().lastState, state);
}
DWORD recording::TextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    return detail::Device::StageStateOf(*detail::Registry().lastState, stage, type);
}

// There is no object yet, so the call is logged under id 0. The failure switch is asked before the
// version is compared, so a call with a wrong version still uses up one planned failure.
IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    recording::detail::Log(nullptr, "Direct3DCreate8", {double(sdkVersion)});
    if (recording::detail::ShouldFail(recording::Fail::Direct3DCreate8) ||
        sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    return new recording::detail::Direct3D();
}

// The recording device needs no window anyway; the display mode stays the
// one SetDisplayMode gives.
IDirect3D8* Direct3DCreate8Offscreen(UINT sdkVersion) {
    recording::detail::Log(nullptr, "Direct3DCreate8Offscreen", {double(sdkVersion)});
    // Shares its switch with Direct3DCreate8: one planned failure hits whichever of the two is
    // called next.
    if (recording::detail::ShouldFail(recording::Fail::Direct3DCreate8) ||
        sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    return new recording::detail::Direct3D();
}

// On success the caller owns both objects and must release both. Both pointers are written on
// every path, so neither needs a value beforehand.
bool recording::CreateWindowlessDevice(IDirect3D8** d3d, IDirect3DDevice8** device) {
    *device = nullptr;
    *d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (*d3d == nullptr) {
        return false;
    }
    D3DPRESENT_PARAMETERS params = {};
    // Accepted only because Windowed is set below.
    params.BackBufferFormat = D3DFMT_UNKNOWN;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    // Tries hardware vertex processing alone, with no software fallback, so one planned
    // CreateDeviceHardware failure makes the whole function fail. The Direct3D object is then
    // released, which keeps LiveObjects at its earlier count.
    if ((*d3d)->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                             D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, device) != D3D_OK ||
        *device == nullptr) {
        (*d3d)->Release();
        *d3d = nullptr;
        *device = nullptr;
        return false;
    }
    return true;
}
