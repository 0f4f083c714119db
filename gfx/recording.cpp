// Control of the recording backend for tests: the log of calls and the
// registry of live objects, failure switches, settings, and what devices
// and resources kept, read back.
#include "gfx/recording_objects.h"
#include "gfx/vertex_fold.h"

#include <cmath>
#include <cstdio>

namespace recording {
namespace detail {

// One instance for the whole program, built on first use, so code that runs during static
// initialisation can already reach it.
Global& Registry() {
    static Global global;
    return global;
}

// Asks whether this call should fail, and uses up one step of its rule in doing so; ask once per
// call made. With skip 1 and count 2 the answers are false, true, true, then false from there on.
// A spent rule stays in the map and does nothing.
bool ShouldFail(Fail call) {
    auto found = Registry().fails.find(call);
    if (found == Registry().fails.end()) {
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

// Looks the address up without following it, so a pointer to a freed object can be asked about too
// and gives -1.
int IdOf(const void* object) {
    if (object == nullptr) {
        return 0;
    }
    auto found = Registry().live.find(object);
    return found == Registry().live.end() ? -1 : found->second.first;
}

// Device methods call this before they check their arguments, so refused calls are in the log as
// well. The hook runs last, when the call is already in the list, and before the calling method
// has done its work.
void Log(const void* object, const char* name, std::vector<double> args) {
    Call call;
    call.name = name;
    call.args = std::move(args);
    call.object = IdOf(object);
    Registry().calls.push_back(std::move(call));
    if (Registry().onCall) {
        Registry().onCall(Registry().calls.back());
    }
}

} // namespace detail

using namespace detail;

namespace {

// The state is shared with the device made last, so it can still be read once that device is gone.
const DeviceState& CurrentState() {
    return *Registry().lastState;
}

// Whole numbers print without a point or exponent, so flags and colours stay exact: 4278190080
// would become 4.27819008e+09 under the other format. The limit is 2^53, up to which a double
// holds every integer. Nine significant digits are enough to tell any two floats apart. NaN and
// infinity fail the first test and never reach the integer cast.
std::string FormatNumber(double value) {
    char text[40];
    if (std::fabs(value) < 9007199254740992.0 && value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    } else {
        std::snprintf(text, sizeof text, "%.9g", value);
    }
    return text;
}

// Functions that return a reference need something lasting to refer to when the buffer or draw is
// unknown.
const std::vector<BYTE> kNoBytes;

} // namespace

std::string Call::Text() const {
    std::string text = name + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        text += (i == 0 ? "" : ", ") + FormatNumber(args[i]);
    }
    return text + ")";
}

// Numbering starts again at 1, so ids kept from before may name other objects afterwards. A device
// that outlives this keeps its old state, but the readers below see a fresh one until another
// device is made.
void Reset() {
    Global& g = Registry();
    // Objects still held by someone stay valid but unknown from here on.
    g.live.clear();
    g.calls.clear();
    g.onCall = nullptr;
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
    return Registry().calls;
}

// The two lists go together so that DrawSnapshot's index keeps matching the DrawPrimitive calls
// left in the log. Settings, failure switches and the hook stay.
void ClearCalls() {
    Registry().calls.clear();
    Registry().snapshots.clear();
}

// Returns copies, which stay good while the log grows; the reference from Calls shows later calls
// too.
std::vector<Call> CallsNamed(const std::string& name) {
    std::vector<Call> found;
    for (const Call& call : Registry().calls) {
        if (call.name == name) {
            found.push_back(call);
        }
    }
    return found;
}

// Replaces any earlier rule for the call rather than adding to it, so a count of 0 switches the
// failure off. FailRule takes skip first, the reverse of the parameters here.
void FailCall(Fail call, int count, int skip) {
    Registry().fails[call] = FailRule{skip, count};
}

void OnCall(std::function<void(const Call&)> hook) {
    Registry().onCall = std::move(hook);
}

// The refresh rate keeps the value it had. Devices read the mode at each call, so a change also
// reaches those already made.
void SetDisplayMode(UINT width, UINT height, D3DFORMAT format) {
    Registry().mode.Width = width;
    Registry().mode.Height = height;
    Registry().mode.Format = format;
}
void SetMaxSimultaneousTextures(DWORD stages) {
    Registry().maxStages = stages;
}
void SetMaxTextureSize(DWORD side) {
    Registry().maxTextureSide = side;
}
void SetMaxMultiSampleType(D3DMULTISAMPLE_TYPE type) {
    Registry().maxMultiSample = type;
}
void SetDiscardKeepsAddress(bool keep) {
    Registry().discardKeepsAddress = keep;
}

// The size need not match the display mode: GetFrontBuffer copies the part that overlaps.
void SetFrontBuffer(UINT width, UINT height, const std::vector<std::uint32_t>& pixels) {
    assert(pixels.size() == size_t(width) * height);
    Registry().frontWidth = width;
    Registry().frontHeight = height;
    Registry().front = pixels;
    // Where asserts are compiled out, a short list is padded with opaque black, so copying whole
    // rows cannot read past its end.
    Registry().front.resize(size_t(width) * height, 0xFF000000u);
    Registry().frontSet = true;
}

const D3DPRESENT_PARAMETERS& LastPresentParameters() {
    return Registry().lastParams;
}
DWORD LastBehaviorFlags() {
    return Registry().lastBehaviorFlags;
}

// A transform never set reads as identity, the same answer the device's GetTransform gives.
D3DMATRIX Transform(D3DTRANSFORMSTATETYPE state) {
    auto found = CurrentState().transforms.find(state);
    return found == CurrentState().transforms.end() ? Identity() : found->second;
}
D3DMATERIAL8 Material() {
    return CurrentState().material;
}
// An index never set gives a zeroed light here, whereas the device's GetLight refuses it.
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
// Freeing the bound buffer clears the pointer but not the stride, which stays as last set.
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

// Refers to the buffer's own bytes without copying, so the result must not outlive the buffer.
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
// The reference lasts until the next DrawPrimitive or ClearCalls, either of which may move or free
// the list; copy it to compare draws.
const std::vector<BYTE>& DrawSnapshot(size_t drawIndex) {
    return drawIndex < Registry().snapshots.size() ? Registry().snapshots[drawIndex] : kNoBytes;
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
// CreateTexture accepts two formats and D3DFMT_UNKNOWN is neither, so that answer always means no
// such texture is alive.
D3DFORMAT TextureFormat(IDirect3DBaseTexture8* texture) {
    auto* found = Find<Texture>(texture);
    return found != nullptr ? found->format_ : D3DFMT_UNKNOWN;
}
// D3DPOOL_DEFAULT is also the answer for an unknown texture; TextureFormat tells the two apart.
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
// Objects alive from before a Reset are no longer counted.
int LiveObjects() {
    return static_cast<int>(Registry().live.size());
}

} // namespace recording

// The recording keeps each buffer's bytes as a program wrote them: the list
// unfolded, the device's calls as they were.
void gfx::GiveFolded(IDirect3DVertexBuffer8*, std::uint8_t* locked, std::uint32_t count,
                     std::uint32_t size, std::uint32_t, std::unique_ptr<std::uint32_t[]> indices) {
    // The index list belongs to this function and is freed on return; UnfoldVertices only borrows
    // it.
    UnfoldVertices(locked, count, size, indices.get());
}
