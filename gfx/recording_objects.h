// Private to the recording backend: the log of calls and the registry of
// live objects that tests read back, and the buffers, textures and surfaces
// it keeps in memory.
#pragma once

#include "gfx/d3d8_rules.h"
#include "gfx/recording.h"

#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

namespace recording::detail {

// Keeps buffers, textures and surfaces as plain vectors in memory and records the calls made on
// them. An interface method logs itself first, then checks its arguments and, in the lock calls,
// asks ShouldFail whether to refuse, so refused calls are in the log too. Registry() is the state
// they share: constructing an object enters it in the live map under its address, destroying it
// takes it out, and Find leads from a bare address back to the typed object. A resource also holds
// its device from construction to destruction.
constexpr DWORD kMaxStages = 8;
// Pixels are stored as one 32-bit word each whatever the format says, and the pitch is worked out
// from this number, so the two must change together: a level 256 pixels wide has a pitch of 1024.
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
    // Sized by kMaxStages, not by Global::maxStages, which starts lower, at 2.
    IDirect3DBaseTexture8* textures[kMaxStages] = {};
    IDirect3DVertexBuffer8* stream = nullptr;
    UINT stride = 0;
    DWORD fvf = 0;
    bool inScene = false;
};

class Device;

struct Global {
    std::vector<Call> calls;
    std::function<void(const Call&)> onCall;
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
    // Keyed by object address, with the object's id and a pointer that owns nothing: an entry
    // stands from the constructor of Counted to its destructor.
    std::unordered_map<const void*, std::pair<int, IUnknown8*>> live;
    // Rises with each object made, so an address used again after a delete gets a new id.
    int nextId = 1;
    Device* current = nullptr;
    // Starts as a default state, not null, so it can be read from the outset.
    std::shared_ptr<DeviceState> lastState = std::make_shared<DeviceState>();
    D3DPRESENT_PARAMETERS lastParams{};
    DWORD lastBehaviorFlags = 0;
};

Global& Registry();
bool ShouldFail(Fail call);
int IdOf(const void* object);
void Log(const void* object, const char* name, std::vector<double> args = {});

template <class T> T* Find(const void* object) {
    if (object == nullptr) {
        return nullptr;
    }
    auto found = Registry().live.find(object);
    // The address is looked up before anything is read through it, so an unknown one gives null;
    // so does a live object of another type, by way of the dynamic_cast.
    return found == Registry().live.end() ? nullptr : dynamic_cast<T*>(found->second.second);
}

// Reference counting and the live-object registry, shared by every object.
template <class Interface> class Counted : public Interface {
  public:
    Counted() { Registry().live[static_cast<const void*>(this)] = {Registry().nextId++, this}; }
    ULONG AddRef() override {
        Log(this, "AddRef");
        return ++refs_;
    }
    ULONG Release() override {
        // Logged before the drop, which may delete the object and its registry entry.
        Log(this, "Release");
        return Drop();
    }
    // A reference the backend itself holds; not logged.
    void Hold() { ++refs_; }
    // Undoes a Hold or an AddRef without logging. Objects must come from new, as the last
    // reference deletes them.
    ULONG Drop() {
        assert(refs_ > 0);
        // Copied out because refs_ is gone after the delete: from 2 this returns 1, from 1 it
        // deletes and returns 0.
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    ~Counted() override { Registry().live.erase(static_cast<const void*>(this)); }

  private:
    // Whoever creates the object owns this first reference.
    ULONG refs_ = 1;
};

inline D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// What a resource asks of its device: defined with the device.
void HoldDevice(Device* device);
void ResourceGone(Device* device, const void* resource);

// A resource: keeps its device alive for as long as it lives.
template <class Interface> class Resource : public Counted<Interface> {
  public:
    explicit Resource(Device* device) : device_(device) { HoldDevice(device_); }
    // The registry entry is still there, since ~Counted runs after this, but the members of the
    // derived class are already destroyed: the pointer serves as an address only.
    ~Resource() override { ResourceGone(device_, this); }
    Device* device() const { return device_; }

  private:
    Device* device_;
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer8> {
  public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : Resource(device), length_(length), usage_(usage), fvf_(fvf), pool_(pool),
          bytes_(length, 0) {}

    // Locks may nest, each needing its own Unlock. A refused call leaves *data null and the lock
    // count as it was.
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
            // The offset is tested first, so the subtraction cannot wrap as offset + size could.
            // With length 100 and offset 96, size 8 is refused (8 > 4), while size 0 passes.
            return D3DERR_INVALIDCALL;
        }
        if ((flags & D3DLOCK_DISCARD) != 0 && !Registry().discardKeepsAddress && length_ > 0) {
            // The new block is taken before the old is given back, so its
            // address differs; its contents are garbage, as after a real
            // discard that renames the buffer.
            std::vector<BYTE> renamed(length_, 0xCD);
            // The old block is freed at the closing brace, so pointers from earlier locks end
            // here. The new one has the same length, which keeps the range check valid.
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
    // Gives a zero-length buffer an address to return, as data() of an empty vector may be null
    // and would look like a failed lock.
    BYTE empty_ = 0;
};

class Texture final : public Resource<IDirect3DTexture8> {
  public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool)
        : Resource(device), width_(width), height_(height), usage_(usage), format_(format),
          pool_(pool) {
        // Each level halves the one before, no side falling below 1: 8 x 2 with four levels gives
        // 8 x 2, 4 x 1, 2 x 1 and 1 x 1. The count is taken as given, so 0 makes a texture without
        // levels.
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
        *desc = gfx::SurfaceDesc(format_, usage_, pool_, LevelWidth(level), LevelHeight(level));
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        Log(this, "LockRect", {double(level), double(flags)});
        if (locked == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *locked = D3DLOCKED_RECT{};
        // The range test must come first, as locked_ is indexed by level. Levels lock
        // independently, but each only once at a time.
        if (level >= levels_.size() || locked_[level]) {
            return D3DERR_INVALIDCALL;
        }
        if (ShouldFail(Fail::TextureLockRect)) {
            return D3DERR_INVALIDCALL;
        }
        const UINT w = LevelWidth(level);
        size_t start = 0;
        if (!gfx::LockStart(rect, w, LevelHeight(level), &start)) {
            return D3DERR_INVALIDCALL;
        }
        // Set only after the last check, so a refused lock needs no UnlockRect.
        locked_[level] = true;
        // The pitch spans the whole level even when only a rectangle is locked.
        locked->Pitch = static_cast<INT>(w * kBytesPerPixel);
        // The start counts pixels, not bytes: 10 moves the pointer by 40 bytes.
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

    // The level must be below levels_.size(), which the public methods check first; a shift by 32
    // or more is undefined.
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

    // Usage and pool are not stored for a surface: it reports usage 0 and system memory.
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        Log(this, "GetDesc");
        if (desc == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *desc = gfx::SurfaceDesc(format_, 0, D3DPOOL_SYSTEMMEM, width_, height_);
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        Log(this, "LockRect", {double(flags)});
        if (locked == nullptr) {
            return D3DERR_INVALIDCALL;
        }
        *locked = D3DLOCKED_RECT{};
        // A surface already locked is refused without asking ShouldFail.
        if (locked_ || ShouldFail(Fail::SurfaceLockRect)) {
            return D3DERR_INVALIDCALL;
        }
        size_t start = 0;
        if (!gfx::LockStart(rect, width_, height_, &start)) {
            return D3DERR_INVALIDCALL;
        }
        locked_ = true;
        locked->Pitch = static_cast<INT>(width_ * kBytesPerPixel);
        // Points into pixels_, which is never resized, so the address holds as long as the surface
        // lives.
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
    // One flag for the whole surface: a second lock is refused until UnlockRect, even for another
    // rectangle.
    bool locked_ = false;
};

} // namespace recording::detail
