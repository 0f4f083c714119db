// The recording device: Direct3D 8's interfaces kept in memory. It follows
// Direct3D 8 where callers can tell (defaults, reference counts, lock
// ranges, failing calls) and draws nothing.
#include "gfx/recording.h"
#include "gfx/d3d8_defaults.h"
#include "gfx/offscreen.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace recording {
namespace {

constexpr DWORD kMaxStages = 8;
constexpr UINT kBytesPerPixel = 4;

struct FailRule {
    int skip = 0;
    int count = 0;
};

// Everything a device keeps that tests read back.
struct DeviceState {
    bool autoDepth = false;
    std::map<DWORD, DWORD> renderStates;
    std::map<std::pair<DWORD, DWORD>, DWORD> stageStates;
    std::map<DWORD, D3DMATRIX> transforms;
    D3DMATERIAL8 material{};
    std::map<DWORD, D3DLIGHT8> lights;
    std::map<DWORD, bool> lightOn;
    IDirect3DBaseTexture8* textures[kMaxStages] = {};
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT stride = 0;
    DWORD fvf = 0;
    bool inScene = false;
};

class Device;

struct Global {
    std::vector<Call> calls;
    std::vector<std::vector<BYTE>> snapshots;
    std::map<Fail, FailRule> fails;
    D3DDISPLAYMODE mode{1024, 768, 60, D3DFMT_X8R8G8B8};
    DWORD maxStages = 2;
    DWORD maxTextureSide = 4096;
    D3DMULTISAMPLE_TYPE maxMultiSample = 16;
    bool discardKeepsAddress = true;
    UINT frontWidth = 0;
    UINT frontHeight = 0;
    std::vector<std::uint32_t> front;
    bool frontSet = false;
    std::unordered_map<const void*, std::pair<int, IUnknown8*>> live;
    int nextId = 1;
    Device* current = nullptr;
    std::shared_ptr<DeviceState> lastState = std::make_shared<DeviceState>();
    D3DPRESENT_PARAMETERS lastParams{};
    DWORD lastBehaviorFlags = 0;
};

Global& G() {
    static Global global;
    return global;
}

bool ShouldFail(Fail call) {
    auto found = G().fails.find(call);
    if (found == G().fails.end()) {
        return false;
    }
    FailRule& rule = found->second;
    if (rule.skip > 0) {
        --rule.skip;
        return false;
    }
    if (rule.count > 0) {
        --rule.count;
        return true;
    }
    return false;
}

int IdOf(const void* object) {
    if (object == nullptr) {
        return 0;
    }
    auto found = G().live.find(object);
    return found == G().live.end() ? -1 : found->second.first;
}

void Log(const void* object, const char* name, std::vector<double> args = {}) {
    Call call;
    call.name = name;
    call.args = std::move(args);
    call.object = IdOf(object);
    G().calls.push_back(std::move(call));
}

template <class T> T* Find(const void* object) {
    if (object == nullptr) {
        return nullptr;
    }
    auto found = G().live.find(object);
    return found == G().live.end() ? nullptr : dynamic_cast<T*>(found->second.second);
}

// Reference counting and the live-object registry, shared by every object.
template <class Interface> class Counted : public Interface {
  public:
    Counted() { G().live[static_cast<const void*>(this)] = {G().nextId++, this}; }
    ULONG AddRef() override {
        Log(this, "AddRef");
        return ++refs_;
    }
    ULONG Release() override {
        Log(this, "Release");
        return Drop();
    }
    // A reference the backend itself holds; not logged.
    void Hold() { ++refs_; }
    ULONG Drop() {
        assert(refs_ > 0);
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    ~Counted() override { G().live.erase(static_cast<const void*>(this)); }

  private:
    ULONG refs_ = 1;
};

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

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

class Direct3D;

// A resource: keeps its device alive for as long as it lives.
template <class Interface> class Resource : public Counted<Interface> {
  public:
    explicit Resource(Device* device);
    ~Resource() override;
    Device* device() const { return device_; }

  private:
    Device* device_;
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer8> {
  public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : Resource(device), length_(length), usage_(usage), fvf_(fvf), pool_(pool),
          bytes_(length, 0) {}

    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override {
        Log(this, "Lock", {double(offset), double(size), double(flags)});
        if (data == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *data = nullptr;
        if (ShouldFail(Fail::VertexBufferLock)) {
            return D3DERR_INVALIDCALL;
        }
        // Size 0 locks everything from the offset, as in Direct3D.
        if (offset > length_ || size > length_ - offset) {
            return D3DERR_INVALIDCALL;
        }
        if ((flags & D3DLOCK_DISCARD) != 0 && !G().discardKeepsAddress && length_ > 0) {
            // The new block is taken before the old is given back, so its
            // address differs; its contents are garbage, as after a real
            // discard that renames the buffer.
            std::vector<BYTE> renamed(length_, 0xCD);
            bytes_.swap(renamed);
        }
        ++locks_;
        *data = length_ == 0 ? &empty_ : bytes_.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        Log(this, "Unlock");
        if (locks_ == 0) {
            return D3DERR_INVALIDCALL;
        }
        --locks_;
        return D3D_OK;
    }

    UINT length_;
    DWORD usage_;
    DWORD fvf_;
    D3DPOOL pool_;
    std::vector<BYTE> bytes_;
    int locks_ = 0;
    BYTE empty_ = 0;
};

class Texture final : public Resource<IDirect3DTexture8> {
  public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool)
        : Resource(device), width_(width), height_(height), usage_(usage), format_(format),
          pool_(pool) {
        for (UINT level = 0; level < levels; ++level) {
            levels_.emplace_back(size_t(LevelWidth(level)) * LevelHeight(level), 0u);
        }
        locked_.assign(levels, false);
    }

    DWORD GetLevelCount() override {
        Log(this, "GetLevelCount");
        return static_cast<DWORD>(levels_.size());
    }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        Log(this, "GetLevelDesc", {double(level)});
        if (desc == nullptr || level >= levels_.size()) {
            return D3DERR_INVALIDCALL;
        }
        *desc = D3DSURFACE_DESC{};
        desc->Format = format_;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Usage = usage_;
        desc->Pool = pool_;
        desc->Width = LevelWidth(level);
        desc->Height = LevelHeight(level);
        desc->Size = desc->Width * desc->Height * kBytesPerPixel;
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        Log(this, "LockRect", {double(level), double(flags)});
        if (locked == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *locked = D3DLOCKED_RECT{};
        if (level >= levels_.size() || locked_[level]) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::TextureLockRect)) {
            return D3DERR_INVALIDCALL;
        }
        const UINT w = LevelWidth(level);
        const UINT h = LevelHeight(level);
        size_t start = 0;
        if (rect != nullptr) {
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
                rect->top >= rect->bottom || UINT(rect->right) > w || UINT(rect->bottom) > h) {
                return D3DERR_INVALIDCALL;
            }
            start = size_t(rect->top) * w + size_t(rect->left);
        }
        locked_[level] = true;
        locked->Pitch = static_cast<INT>(w * kBytesPerPixel);
        locked->pBits = levels_[level].data() + start;
        return D3D_OK;
    }
    HRESULT UnlockRect(UINT level) override {
        Log(this, "UnlockRect", {double(level)});
        if (level >= levels_.size() || !locked_[level]) {
            return D3DERR_INVALIDCALL;
        }
        locked_[level] = false;
        return D3D_OK;
    }

    UINT LevelWidth(UINT level) const { return width_ >> level ? width_ >> level : 1; }
    UINT LevelHeight(UINT level) const { return height_ >> level ? height_ >> level : 1; }

    UINT width_;
    UINT height_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    std::vector<std::vector<std::uint32_t>> levels_;
    std::vector<bool> locked_;
};

class Surface final : public Resource<IDirect3DSurface8> {
  public:
    Surface(Device* device, UINT width, UINT height, D3DFORMAT format)
        : Resource(device), width_(width), height_(height), format_(format),
          pixels_(size_t(width) * height, 0u) {}

    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        Log(this, "GetDesc");
        if (desc == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *desc = D3DSURFACE_DESC{};
        desc->Format = format_;
        desc->Type = D3DRTYPE_SURFACE;
        desc->Pool = D3DPOOL_SYSTEMMEM;
        desc->Width = width_;
        desc->Height = height_;
        desc->Size = width_ * height_ * kBytesPerPixel;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        Log(this, "LockRect", {double(flags)});
        if (locked == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *locked = D3DLOCKED_RECT{};
        if (locked_ || ShouldFail(Fail::SurfaceLockRect)) {
            return D3DERR_INVALIDCALL;
        }
        size_t start = 0;
        if (rect != nullptr) {
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
                rect->top >= rect->bottom || UINT(rect->right) > width_ ||
                UINT(rect->bottom) > height_) {
                return D3DERR_INVALIDCALL;
            }
            start = size_t(rect->top) * width_ + size_t(rect->left);
        }
        locked_ = true;
        locked->Pitch = static_cast<INT>(width_ * kBytesPerPixel);
        locked->pBits = pixels_.data() + start;
        return D3D_OK;
    }
    HRESULT UnlockRect() override {
        Log(this, "UnlockRect");
        if (!locked_) {
            return D3DERR_INVALIDCALL;
        }
        locked_ = false;
        return D3D_OK;
    }

    UINT width_;
    UINT height_;
    D3DFORMAT format_;
    std::vector<std::uint32_t> pixels_;
    bool locked_ = false;
};

class Device final : public Counted<IDirect3DDevice8> {
  public:
    Device(Direct3D* owner, const D3DPRESENT_PARAMETERS& params);
    ~Device() override;

    DeviceState& state() { return *state_; }

    HRESULT GetDeviceCaps(D3DCAPS8* caps) override {
        Log(this, "GetDeviceCaps");
        if (caps == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *caps = D3DCAPS8{};
        caps->DeviceType = D3DDEVTYPE_HAL;
        caps->MaxTextureWidth = G().maxTextureSide;
        caps->MaxTextureHeight = G().maxTextureSide;
        caps->MaxTextureBlendStages = kMaxStages;
        caps->MaxSimultaneousTextures = G().maxStages;
        caps->MaxActiveLights = 8;
        caps->MaxPrimitiveCount = 0xFFFFF;
        caps->MaxVertexIndex = 0xFFFFFF;
        return D3D_OK;
    }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override {
        Log(this, "GetDisplayMode");
        if (mode == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *mode = G().mode;
        return D3D_OK;
    }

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
        if (width == 0 || height == 0 || width > G().maxTextureSide ||
            height > G().maxTextureSide) {
            return D3DERR_INVALIDCALL;
        }
        if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) {
            return D3DERR_INVALIDCALL;
        }
        if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0) {
            return D3DERR_INVALIDCALL;
        }
        const UINT full = gfx::FullLevelCount(width, height);
        if (levels > full) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::CreateTexture)) {
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *texture =
            new Texture(this, width, height, levels == 0 ? full : levels, usage, format, pool);
        return D3D_OK;
    }
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface8** surface) override {
        Log(this, "CreateImageSurface", {double(width), double(height), double(format)});
        if (surface == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *surface = nullptr;
        if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
            (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::CreateImageSurface)) {
            return E_OUTOFMEMORY;
        }
        *surface = new Surface(this, width, height, format);
        return D3D_OK;
    }
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override {
        Log(this, "GetFrontBuffer", {double(IdOf(destination))});
        auto* surface = Find<Surface>(destination);
        if (surface == nullptr || surface->format_ != D3DFMT_A8R8G8B8 ||
            surface->width_ != G().mode.Width || surface->height_ != G().mode.Height) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::GetFrontBuffer)) {
            return D3DERR_INVALIDCALL;
        }
        std::fill(surface->pixels_.begin(), surface->pixels_.end(), 0xFF000000u);
        if (G().frontSet) {
            const UINT w = std::min(surface->width_, G().frontWidth);
            const UINT h = std::min(surface->height_, G().frontHeight);
            for (UINT y = 0; y < h; ++y) {
                std::memcpy(&surface->pixels_[size_t(y) * surface->width_],
                            &G().front[size_t(y) * G().frontWidth], size_t(w) * 4);
            }
        }
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override {
        Log(this, "Clear",
            {double(count), double(flags), double(color), double(z), double(stencil)});
        if (count > 0 && rects == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }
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
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override {
        Log(this, "SetLight", {double(index)});
        if (light == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        state_->lights[index] = *light;
        return D3D_OK;
    }
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override {
        Log(this, "GetLight", {double(index)});
        auto found = state_->lights.find(index);
        if (light == nullptr || found == state_->lights.end()) {
            return D3DERR_INVALIDCALL;
        }
        *light = found->second;
        return D3D_OK;
    }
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
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override {
        Log(this, "DrawPrimitive", {double(type), double(startVertex), double(count)});
        auto* buffer = Find<VertexBuffer>(state_->stream);
        G().snapshots.push_back(buffer != nullptr ? buffer->bytes_ : std::vector<BYTE>{});
        std::uint64_t vertices = 0;
        switch (type) {
        case D3DPT_POINTLIST:
            vertices = count;
            break;
        case D3DPT_LINELIST:
            vertices = 2ull * count;
            break;
        case D3DPT_LINESTRIP:
            vertices = count == 0 ? 0 : count + 1ull;
            break;
        case D3DPT_TRIANGLELIST:
            vertices = 3ull * count;
            break;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            vertices = count == 0 ? 0 : count + 2ull;
            break;
        default:
            return D3DERR_INVALIDCALL;
        }
        if (count == 0) {
            return D3D_OK;
        }
        if (buffer == nullptr || state_->stride == 0 ||
            startVertex + vertices > buffer->length_ / state_->stride) {
            return D3DERR_INVALIDCALL;
        }
        return D3D_OK;
    }

    static DWORD RenderStateOf(const DeviceState& state, D3DRENDERSTATETYPE type) {
        auto found = state.renderStates.find(type);
        return found == state.renderStates.end() ? gfx::DefaultRenderState(type, state.autoDepth)
                                                 : found->second;
    }
    static DWORD StageStateOf(const DeviceState& state, DWORD stage,
                              D3DTEXTURESTAGESTATETYPE type) {
        auto found = state.stageStates.find({stage, type});
        return found == state.stageStates.end() ? gfx::DefaultStageState(stage, type)
                                                : found->second;
    }

    // A freed resource leaves no dangling binding behind.
    void Forget(const void* resource) {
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
    Direct3D* owner_;
    std::shared_ptr<DeviceState> state_ = std::make_shared<DeviceState>();
};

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
        *mode = G().mode;
        return D3D_OK;
    }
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
        G().lastParams = *params;
        G().lastBehaviorFlags = behaviorFlags;
        const Fail fail = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0
                              ? Fail::CreateDeviceSoftware
                              : Fail::CreateDeviceHardware;
        if (ShouldFail(fail)) {
            return D3DERR_NOTAVAILABLE;
        }
        const bool formatOk = IsColorFormat(params->BackBufferFormat) ||
                              (params->Windowed && params->BackBufferFormat == D3DFMT_UNKNOWN);
        const bool depthOk =
            !params->EnableAutoDepthStencil || IsDepthFormat(params->AutoDepthStencilFormat);
        const DWORD samples = params->MultiSampleType;
        if (!formatOk || !depthOk || samples == 1 || samples > 16) {
            return D3DERR_INVALIDCALL;
        }
        if (samples > G().maxMultiSample) {
            return D3DERR_NOTAVAILABLE;
        }
        auto* made = new Device(this, *params);
        G().current = made;
        *device = made;
        return D3D_OK;
    }
};

template <class Interface> Resource<Interface>::Resource(Device* device) : device_(device) {
    device_->Hold();
}
template <class Interface> Resource<Interface>::~Resource() {
    device_->Forget(this);
    device_->Drop();
}

Device::Device(Direct3D* owner, const D3DPRESENT_PARAMETERS& params) : owner_(owner) {
    owner_->Hold();
    state_->autoDepth = params.EnableAutoDepthStencil != FALSE;
    G().lastState = state_;
}

Device::~Device() {
    if (G().current == this) {
        G().current = nullptr;
    }
    owner_->Drop();
}

const DeviceState& CurrentState() {
    return *G().lastState;
}

std::string FormatNumber(double value) {
    char text[40];
    if (std::fabs(value) < 9007199254740992.0 && value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(text, sizeof text, "%.9g", value);
    }
    return text;
}

const std::vector<BYTE> kNoBytes;

} // namespace

std::string Call::Text() const {
    std::string text = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        text += (i == 0 ? "" : ", ") + FormatNumber(args[i]);
    }
    return text + ")";
}

void Reset() {
    Global& g = G();
    // Objects still held by someone stay valid but unknown from here on.
    g.live.clear();
    g.calls.clear();
    g.snapshots.clear();
    g.fails.clear();
    g.mode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    g.maxStages = 2;
    g.maxTextureSide = 4096;
    g.maxMultiSample = 16;
    g.discardKeepsAddress = true;
    g.frontWidth = g.frontHeight = 0;
    g.front.clear();
    g.frontSet = false;
    g.nextId = 1;
    g.current = nullptr;
    g.lastState = std::make_shared<DeviceState>();
    g.lastParams = D3DPRESENT_PARAMETERS{};
    g.lastBehaviorFlags = 0;
}

const std::vector<Call>& Calls() {
    return G().calls;
}

void ClearCalls() {
    G().calls.clear();
    G().snapshots.clear();
}

std::vector<Call> CallsNamed(const std::string& name) {
    std::vector<Call> found;
    for (const Call& call : G().calls) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

void FailCall(Fail call, int count, int skip) {
    G().fails[call] = FailRule{skip, count};
}

void SetDisplayMode(UINT width, UINT height, D3DFORMAT format) {
    G().mode.Width = width;
    G().mode.Height = height;
    G().mode.Format = format;
}
void SetMaxSimultaneousTextures(DWORD stages) {
    G().maxStages = stages;
}
void SetMaxTextureSize(DWORD side) {
    G().maxTextureSide = side;
}
void SetMaxMultiSampleType(D3DMULTISAMPLE_TYPE type) {
    G().maxMultiSample = type;
}
void SetDiscardKeepsAddress(bool keep) {
    G().discardKeepsAddress = keep;
}

void SetFrontBuffer(UINT width, UINT height, const std::vector<std::uint32_t>& pixels) {
    assert(pixels.size() == size_t(width) * height);
    G().frontWidth = width;
    G().frontHeight = height;
    G().front = pixels;
    G().front.resize(size_t(width) * height, 0xFF000000u);
    G().frontSet = true;
}

IDirect3DDevice8* CurrentDevice() {
    return G().current;
}
const D3DPRESENT_PARAMETERS& LastPresentParameters() {
    return G().lastParams;
}
DWORD LastBehaviorFlags() {
    return G().lastBehaviorFlags;
}

DWORD RenderState(D3DRENDERSTATETYPE state) {
    return Device::RenderStateOf(CurrentState(), state);
}
DWORD TextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    return Device::StageStateOf(CurrentState(), stage, type);
}
D3DMATRIX Transform(D3DTRANSFORMSTATETYPE state) {
    auto found = CurrentState().transforms.find(state);
    return found == CurrentState().transforms.end() ? Identity() : found->second;
}
D3DMATERIAL8 Material() {
    return CurrentState().material;
}
D3DLIGHT8 Light(DWORD index) {
    auto found = CurrentState().lights.find(index);
    return found == CurrentState().lights.end() ? D3DLIGHT8{} : found->second;
}
bool LightEnabled(DWORD index) {
    auto found = CurrentState().lightOn.find(index);
    return found != CurrentState().lightOn.end() && found->second;
}
IDirect3DBaseTexture8* BoundTexture(DWORD stage) {
    return stage < kMaxStages ? CurrentState().textures[stage] : nullptr;
}
IDirect3DVertexBuffer8* StreamSource(UINT* stride) {
    if (stride != nullptr) {
        *stride = CurrentState().stride;
    }
    return CurrentState().stream;
}
DWORD VertexShader() {
    return CurrentState().fvf;
}
bool InScene() {
    return CurrentState().inScene;
}

const std::vector<BYTE>& BufferBytes(IDirect3DVertexBuffer8* buffer) {
    auto* found = Find<VertexBuffer>(buffer);
    return found != nullptr ? found->bytes_ : kNoBytes;
}
UINT BufferLength(IDirect3DVertexBuffer8* buffer) {
    auto* found = Find<VertexBuffer>(buffer);
    return found != nullptr ? found->length_ : 0;
}
DWORD BufferUsage(IDirect3DVertexBuffer8* buffer) {
    auto* found = Find<VertexBuffer>(buffer);
    return found != nullptr ? found->usage_ : 0;
}
DWORD BufferFvf(IDirect3DVertexBuffer8* buffer) {
    auto* found = Find<VertexBuffer>(buffer);
    return found != nullptr ? found->fvf_ : 0;
}
const std::vector<BYTE>& DrawSnapshot(size_t drawIndex) {
    return drawIndex < G().snapshots.size() ? G().snapshots[drawIndex] : kNoBytes;
}

UINT TextureWidth(IDirect3DBaseTexture8* texture) {
    auto* found = Find<Texture>(texture);
    return found != nullptr ? found->width_ : 0;
}
UINT TextureHeight(IDirect3DBaseTexture8* texture) {
    auto* found = Find<Texture>(texture);
    return found != nullptr ? found->height_ : 0;
}
DWORD TextureLevels(IDirect3DBaseTexture8* texture) {
    auto* found = Find<Texture>(texture);
    return found != nullptr ? static_cast<DWORD>(found->levels_.size()) : 0;
}
std::vector<std::uint32_t> TexturePixels(IDirect3DBaseTexture8* texture, UINT level) {
    auto* found = Find<Texture>(texture);
    if (found == nullptr || level >= found->levels_.size()) {
        return {};
    }
    return found->levels_[level];
}
D3DFORMAT TextureFormat(IDirect3DBaseTexture8* texture) {
    auto* found = Find<Texture>(texture);
    return found != nullptr ? found->format_ : D3DFMT_UNKNOWN;
}
D3DPOOL TexturePool(IDirect3DBaseTexture8* texture) {
    auto* found = Find<Texture>(texture);
    return found != nullptr ? found->pool_ : D3DPOOL_DEFAULT;
}
DWORD TextureUsage(IDirect3DBaseTexture8* texture) {
    auto* found = Find<Texture>(texture);
    return found != nullptr ? found->usage_ : 0;
}
std::vector<std::uint32_t> SurfacePixels(IDirect3DSurface8* surface) {
    auto* found = Find<Surface>(surface);
    return found != nullptr ? found->pixels_ : std::vector<std::uint32_t>{};
}

int ObjectId(const void* object) {
    return IdOf(object);
}
int LiveObjects() {
    return static_cast<int>(G().live.size());
}

} // namespace recording

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    recording::Log(nullptr, "Direct3DCreate8", {double(sdkVersion)});
    if (recording::ShouldFail(recording::Fail::Direct3DCreate8) || sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    return new recording::Direct3D();
}

// The recording device needs no window anyway; the display mode stays the
// one SetDisplayMode gives.
IDirect3D8* Direct3DCreate8Offscreen(UINT sdkVersion) {
    recording::Log(nullptr, "Direct3DCreate8Offscreen", {double(sdkVersion)});
    if (recording::ShouldFail(recording::Fail::Direct3DCreate8) || sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    return new recording::Direct3D();
}

bool recording::CreateWindowlessDevice(IDirect3D8** d3d, IDirect3DDevice8** device) {
    *device = nullptr;
    *d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (*d3d == nullptr) {
        return false;
    }
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferFormat = D3DFMT_UNKNOWN;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = TRUE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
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
