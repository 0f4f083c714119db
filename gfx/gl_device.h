// The Direct3D 8 device over OpenGL: internal declarations shared by the
// files of the GL backend. The device draws with a compatibility-profile
// context and GL's fixed-function pipeline, which follows Direct3D 8's own
// (per-vertex lighting, texture stages as GL_COMBINE units).
#pragma once

#include "gfx/d3d8.h"
#include "gfx/gl_state_cache.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace gfx {

class GlDevice;
class GlPresentation;

// Reference counting shared by every object of the backend.
template <class Interface> class GlCounted : public Interface {
  public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  private:
    ULONG refs_ = 1;
};

class GlDirect3D final : public GlCounted<IDirect3D8> {
  public:
    GlDirect3D();
    ~GlDirect3D() override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) override;
};

// The desktop mode of a display, in Direct3D's terms.
bool DesktopMode(int display, D3DDISPLAYMODE* mode);

// FVF codes with an untransformed position: where each part sits.
struct VertexLayout {
    bool valid = false;
    UINT size = 0;
    int normal = -1;
    int diffuse = -1;
    int texCount = 0;
    int texOffset[8] = {};
    int texSize[8] = {};
};
VertexLayout LayoutOf(DWORD fvf);

class GlVertexBuffer final : public GlCounted<IDirect3DVertexBuffer8> {
  public:
    GlVertexBuffer(GlDevice* device, UINT length, DWORD usage, DWORD fvf);
    ~GlVertexBuffer() override;
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;

    UINT Length() const { return length_; }
    GLuint Name() const { return name_; }
    // While the store is folded, draws take its vertices through these
    // indices, one per vertex of the buffer.
    GLuint IndexName() const { return indexName_; }
    GLenum IndexType() const { return indexType_; }
    UINT VertexSize() const { return vertexSize_; }
    // False while a static buffer's store holds nothing yet.
    bool Stored() const { return Dynamic() || written_; }
    // Back to one stored vertex per vertex, for a draw whose stride is not
    // the size the buffer was folded at; false when memory ran out.
    bool Unfold();
    // The locked contents come folded (see GiveFolded): stored so at Unlock.
    void TakeFolded(std::uint32_t distinct, std::unique_ptr<std::uint32_t[]> indices);

    // The vertex array object that draws from this buffer, made at the
    // first draw, and the layout its arrays were last set for. One object
    // a buffer, set once: a driver may treat an object whose arrays keep
    // changing as another kind and compile its vertex code again.
    struct Arrays {
        GLuint object = 0;
        bool set = false;
        DWORD fvf = 0;
        UINT stride = 0;
        int texSet[kMaxTextureUnits] = {};
    };
    Arrays& VertexArrays() { return arrays_; }

  private:
    bool Dynamic() const { return (usage_ & D3DUSAGE_DYNAMIC) != 0; }
    BYTE* LockStatic(UINT offset, UINT end);
    HRESULT UnlockStatic();
    bool ReadBack(BYTE* contents);
    bool Store(BYTE* contents, bool mayFold, std::unique_ptr<std::uint32_t[]> given = nullptr,
               std::uint32_t givenDistinct = 0);
    void DropIndices();

    GlDevice* device_;
    UINT length_;
    DWORD usage_;
    UINT vertexSize_ = 0; // of the buffer's FVF; 0 when it has none to fold by
    GLuint name_ = 0;
    Arrays arrays_;
    // Dynamic buffers (rewritten every frame, and small) keep a CPU copy
    // that locks hand out and that never moves: a discard lock returns the
    // same address with the previous contents, so a caller rewrites only
    // what changed, and GL's ordering keeps the contents of draws issued
    // before an upload.
    std::vector<BYTE> shadow_;
    // Other buffers are written once and keep no copy: a lock gets the
    // contents in memory of its own (read back from GL after the first
    // upload) until Unlock stores them, folded onto their distinct vertices
    // when that takes less memory.
    std::unique_ptr<BYTE[]> staging_;
    bool written_ = false; // the store holds contents a lock wrote
    GLuint indexName_ = 0;
    GLenum indexType_ = 0;
    UINT distinct_ = 0;                             // vertices in the folded store
    std::unique_ptr<std::uint32_t[]> givenIndices_; // of contents locked folded
    std::uint32_t givenDistinct_ = 0;
    int locks_ = 0;
    UINT dirtyBegin_ = 0;
    UINT dirtyEnd_ = 0;
    bool discard_ = false;
};

// Sampler settings live in the GL texture object; kept to skip repeats.
struct SamplerState {
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLint magFilter = GL_LINEAR;
    GLint wrapS = GL_REPEAT;
    GLint wrapT = GL_REPEAT;
};

class GlTexture final : public GlCounted<IDirect3DTexture8> {
  public:
    GlTexture(GlDevice* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
              D3DPOOL pool);
    ~GlTexture() override;
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    GLuint Name() const { return name_; }
    SamplerState& Sampler() { return sampler_; }

  private:
    struct Level {
        UINT width;
        UINT height;
        std::vector<std::uint32_t> pixels;
        bool locked = false;
        bool readOnly = false;
        RECT rect{};
    };
    GlDevice* device_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    std::vector<Level> levels_;
    GLuint name_ = 0;
    SamplerState sampler_;
};

class GlSurface final : public GlCounted<IDirect3DSurface8> {
  public:
    GlSurface(GlDevice* device, UINT width, UINT height, D3DFORMAT format);
    ~GlSurface() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    UINT Width() const { return width_; }
    UINT Height() const { return height_; }
    D3DFORMAT Format() const { return format_; }
    std::uint32_t* Pixels() { return pixels_.data(); }

  private:
    GlDevice* device_;
    UINT width_;
    UINT height_;
    D3DFORMAT format_;
    std::vector<std::uint32_t> pixels_;
    bool locked_ = false;
};

// GL object names of one colour image with its framebuffer.
struct GlTarget {
    GLuint framebuffer = 0;
    GLuint color = 0;
};

class GlDevice final : public IDirect3DDevice8 {
  public:
    // Makes the context and the back buffer, shown by `presentation`; on
    // failure returns a negative result and leaves nothing behind.
    static HRESULT Create(IDirect3D8* owner, std::unique_ptr<GlPresentation> presentation,
                          const D3DPRESENT_PARAMETERS& params, GlDevice** device);

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture8** texture) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                               IDirect3DSurface8** surface) override;
    HRESULT GetFrontBuffer(IDirect3DSurface8* destination) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow,
                    const void* dirtyRegion) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override;

    // For the resources: their references on the device, the context, the
    // cache, and the bindings to drop when they go.
    void Hold() { ++refs_; }
    void Drop() { Release(); }
    // False once the window is gone: nothing is drawn any more.
    bool MakeCurrent();
    // Called while the device's window is being destroyed.
    void WindowGone();
    // Called when the window's client size changed.
    void WindowResized();
    HWND Window() const { return params_.hDeviceWindow; }
    GlStateCache& Cache() { return cache_; }
    void Unbind(const void* resource);
    DWORD MaxTextureSide() const { return maxTextureSide_; }
    const D3DPRESENT_PARAMETERS& Params() const { return params_; }

  private:
    static constexpr DWORD kRenderStates = 256;
    static constexpr DWORD kStageStates = 32;
    static constexpr DWORD kTransforms = 512;

    GlDevice(IDirect3D8* owner, std::unique_ptr<GlPresentation> presentation,
             const D3DPRESENT_PARAMETERS& params);
    ~GlDevice() override;
    // Init's steps, in order.
    HRESULT Init();
    HRESULT ChooseFormats(D3DFORMAT* format, GLenum* depthFormat);
    HRESULT ReadLimits();
    HRESULT SizeBackBuffer(D3DFORMAT format, int drawableWidth, int drawableHeight);
    void SetFixedState();
    void ClearImages();
    void Destroy();
    bool MakeTarget(GlTarget* target, GLenum format, int samples, GLuint depth);
    bool MakeOffscreenTargets(GLenum depthFormat);
    bool WindowFramebufferFits(D3DFORMAT format, GLenum depthFormat);
    bool SwapKeepsBackBuffer();
    void LeaveWindowFramebuffer(bool keepFrame);
    bool DrawableFits(int width, int height) const;
    void BeginDrawing();
    void ApplyState(const VertexLayout& layout);
    void ApplyStages();
    void ApplyLighting(bool hasDiffuse);
    void ApplyArrays(const VertexLayout& layout);
    void BindBackBuffer();
    bool DisplayedImage(GLuint source, UINT width, UINT height, std::vector<std::uint32_t>* pixels);

    ULONG refs_ = 1;
    IDirect3D8* owner_;
    std::unique_ptr<GlPresentation> presentation_;
    D3DPRESENT_PARAMETERS params_;
    GlStateCache cache_;

    UINT width_ = 0;
    UINT height_ = 0;
    int samples_ = 0;
    GLenum colorFormat_ = GL_RGB8;
    GLenum depthFormat_ = 0;
    bool hasDepth_ = false;
    GLuint depth_ = 0;
    GlTarget back_;  // drawn into
    GlTarget front_; // shown and read back
    GLuint whiteTexture_ = 0;
    bool frontIsCopy_ = true; // else Present swaps the two targets
    // Drawing straight into the window's own back buffer, which Present
    // swaps: no copy a frame. Only while that buffer is what the device's
    // back buffer would be (size, formats, one sample) and the swap leaves
    // its contents in place, so that it still holds the shown image.
    bool direct_ = false;
    bool backIsShown_ = true;     // nothing drawn since Present
    bool keepShownImage_ = false; // front buffer reads seen: copy before drawing
    bool shownImageKept_ = false; // front_ holds the shown image

    DWORD maxTextureSide_ = 0;
    // The largest drawable and back buffer the GL takes: a larger window
    // makes software GL allocate past its own limits and crash.
    int maxDrawableWidth_ = 0;
    int maxDrawableHeight_ = 0;
    DWORD maxUnits_ = 1;
    DWORD maxLights_ = 8;

    DWORD renderStates_[kRenderStates] = {};
    DWORD stageStates_[kMaxTextureUnits][kStageStates] = {};
    std::vector<D3DMATRIX> transforms_;
    D3DMATERIAL8 material_{};
    std::map<DWORD, D3DLIGHT8> lights_;
    std::set<DWORD> enabledLights_;
    GlTexture* textures_[kMaxTextureUnits] = {};
    GlVertexBuffer* stream_ = nullptr;
    UINT stride_ = 0;
    DWORD fvf_ = 0;
    bool inScene_ = false;
};

// The registry of live devices (gl_direct3d.cpp).
void DeviceCreated(GlDevice* device);
void DeviceDestroyed(GlDevice* device);

// Reports GL errors after a device call, in debug builds only.
void CheckGl(const char* where);

D3DMATRIX Identity();
// A D3DCOLOR as GL's red, green, blue and alpha.
void ColorToFloats(D3DCOLOR color, GLfloat out[4]);

} // namespace gfx
