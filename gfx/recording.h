// Control of the recording graphics backend, for tests. Linked instead of
// the OpenGL backend, it implements gfx/d3d8.h in memory: it keeps every
// state that is set, the bytes of every buffer, texture and surface, and a
// log of the device calls with their arguments. Nothing is drawn.
#pragma once

#include "gfx/d3d8.h"

#include <functional>
#include <string>
#include <vector>

namespace recording {

// One device call. `args` holds its numeric arguments in order (pointers to
// structures are not included; the state they set can be read below);
// interface pointers are recorded as the object's id (see ObjectId).
// Calls on buffers, textures and surfaces (Lock, LockRect, Release, ...) are
// logged under the method's plain name; `object` tells whose method it was.
// Pointers to structures and window handles are left out of `args`.
struct Call {
    std::string name; // "SetRenderState", "DrawPrimitive", ...
    std::vector<double> args;
    std::string Text() const; // "SetRenderState(22, 1)"
    int object = 0;           // ObjectId of the object called; 0 for Direct3DCreate8
};

// Forget every object, call, failure switch and setting: a fresh start.
void Reset();

const std::vector<Call>& Calls();
void ClearCalls();
// The calls named `name`, in order.
std::vector<Call> CallsNamed(const std::string& name);

enum class Fail {
    Direct3DCreate8, // and Direct3DCreate8Offscreen
    GetAdapterDisplayMode,
    CreateDeviceHardware, // CreateDevice with hardware vertex processing
    CreateDeviceSoftware, // CreateDevice with software vertex processing
    CreateVertexBuffer,
    VertexBufferLock,
    CreateTexture,
    CreateImageSurface,
    GetFrontBuffer,
    SurfaceLockRect,
    TextureLockRect,
};
// The call fails the next `count` times it is made, after `skip` successes.
void FailCall(Fail call, int count = 1, int skip = 0);
// Runs `hook` after each call is recorded (until Reset), e.g. to make
// something happen in the middle of a load.
void OnCall(std::function<void(const Call&)> hook);

// Display and device properties (defaults: 1024 x 768 X8R8G8B8 desktop,
// 2 simultaneous textures).
void SetDisplayMode(UINT width, UINT height, D3DFORMAT format);
void SetMaxSimultaneousTextures(DWORD stages);
// The largest texture side CreateTexture accepts (default 4096), also
// reported as MaxTextureWidth and MaxTextureHeight.
void SetMaxTextureSize(DWORD side);
// The largest multisample type CreateDevice accepts (default 16; 0: none).
void SetMaxMultiSampleType(D3DMULTISAMPLE_TYPE type);
// When true (the default), a D3DLOCK_DISCARD lock returns the same address
// as the previous lock of that buffer; when false, a fresh address.
void SetDiscardKeepsAddress(bool keep);
// The image GetFrontBuffer copies: A8R8G8B8 pixels, width * height of them,
// in memory order B, G, R, A, top row first. Default: all black.
void SetFrontBuffer(UINT width, UINT height, const std::vector<std::uint32_t>& pixels);

// The device CreateDevice made last (null when none lives) and its state;
// once that device is gone, the state it had at its end. Before any device,
// Direct3D 8's defaults.
IDirect3DDevice8* CurrentDevice();
const D3DPRESENT_PARAMETERS& LastPresentParameters();
DWORD LastBehaviorFlags();
DWORD RenderState(D3DRENDERSTATETYPE state);
DWORD TextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
D3DMATRIX Transform(D3DTRANSFORMSTATETYPE state);
D3DMATERIAL8 Material();
D3DLIGHT8 Light(DWORD index);
bool LightEnabled(DWORD index);
IDirect3DBaseTexture8* BoundTexture(DWORD stage);
IDirect3DVertexBuffer8* StreamSource(UINT* stride = nullptr); // stream 0
DWORD VertexShader();                                         // the FVF code set
bool InScene();                                               // between BeginScene and EndScene

// The bytes of a vertex buffer, and its creation arguments.
const std::vector<BYTE>& BufferBytes(IDirect3DVertexBuffer8* buffer);
UINT BufferLength(IDirect3DVertexBuffer8* buffer);
DWORD BufferUsage(IDirect3DVertexBuffer8* buffer);
DWORD BufferFvf(IDirect3DVertexBuffer8* buffer);
// The contents a draw saw: a copy of the bound buffer's bytes taken when the
// i-th DrawPrimitive since the last ClearCalls was issued.
const std::vector<BYTE>& DrawSnapshot(size_t drawIndex);

// Texture contents: the words of a level (A8R8G8B8, or X8R8G8B8 as
// written), and the size and format of level 0.
UINT TextureWidth(IDirect3DBaseTexture8* texture);
UINT TextureHeight(IDirect3DBaseTexture8* texture);
DWORD TextureLevels(IDirect3DBaseTexture8* texture);
std::vector<std::uint32_t> TexturePixels(IDirect3DBaseTexture8* texture, UINT level = 0);

D3DFORMAT TextureFormat(IDirect3DBaseTexture8* texture);
D3DPOOL TexturePool(IDirect3DBaseTexture8* texture);
DWORD TextureUsage(IDirect3DBaseTexture8* texture);

// An image surface's pixels, A8R8G8B8 words, top row first.
std::vector<std::uint32_t> SurfacePixels(IDirect3DSurface8* surface);

// A small id per object, stable for its life (1, 2, ... in creation order);
// 0 for null, -1 for a pointer that is no live object.
int ObjectId(const void* object);
// Objects (Direct3D object, devices, buffers, textures, surfaces) not yet
// released to a count of zero: a leak check. As in Direct3D 8, a resource
// keeps its device alive, and the device the Direct3D object; a bound
// texture or stream source holds no reference and is unbound when freed.
int LiveObjects();

// A new Direct3D object and a windowed device with a 16-bit depth buffer and
// no window, for programs that draw nowhere (tools, benchmarks, fuzz
// targets). False, with nothing left alive, when either cannot be made.
bool CreateWindowlessDevice(IDirect3D8** d3d, IDirect3DDevice8** device);

} // namespace recording
