// Control of the recording graphics backend, for tests. Linked instead of
// the OpenGL backend, it implements gfx/d3d8.h in memory: it keeps every
// state that is set, the bytes of every buffer, texture and surface, and a
// log of the device calls with their arguments. Nothing is drawn.
#pragma once

#include "gfx/d3d8.h"

#include <string>
#include <vector>

namespace recording {

// One device call. `args` holds its numeric arguments in order (pointers to
// structures are not included; the state they set can be read below);
// interface pointers are recorded as the object's id (see ObjectId).
struct Call {
    std::string name; // "SetRenderState", "DrawPrimitive", ...
    std::vector<double> args;
    std::string Text() const; // "SetRenderState(22, 1)"
};

// Forget every object, call, failure switch and setting: a fresh start.
void Reset();

const std::vector<Call>& Calls();
void ClearCalls();
// The calls named `name`, in order.
std::vector<Call> CallsNamed(const std::string& name);

enum class Fail {
    Direct3DCreate8,
    GetAdapterDisplayMode,
    CreateDeviceHardware, // CreateDevice with hardware vertex processing
    CreateDeviceSoftware, // CreateDevice with software vertex processing
    CreateVertexBuffer,
    VertexBufferLock,
    CreateTexture,
    CreateImageSurface,
    GetFrontBuffer,
    SurfaceLockRect,
};
// The call fails the next `count` times it is made, after `skip` successes.
void FailCall(Fail call, int count = 1, int skip = 0);

// Display and device properties (defaults: 1024 x 768 X8R8G8B8 desktop,
// 2 simultaneous textures).
void SetDisplayMode(UINT width, UINT height, D3DFORMAT format);
void SetMaxSimultaneousTextures(DWORD stages);
// When true (the default), a D3DLOCK_DISCARD lock returns the same address
// as the previous lock of that buffer; when false, a fresh address.
void SetDiscardKeepsAddress(bool keep);
// The image GetFrontBuffer copies: A8R8G8B8 pixels, width * height of them,
// in memory order B, G, R, A, top row first. Default: all black.
void SetFrontBuffer(UINT width, UINT height, const std::vector<std::uint32_t>& pixels);

// The device CreateDevice made last (null when none lives) and its state.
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

// The bytes of a vertex buffer, and its creation arguments.
const std::vector<BYTE>& BufferBytes(IDirect3DVertexBuffer8* buffer);
UINT BufferLength(IDirect3DVertexBuffer8* buffer);
DWORD BufferUsage(IDirect3DVertexBuffer8* buffer);
DWORD BufferFvf(IDirect3DVertexBuffer8* buffer);
// The contents a draw saw: a copy of the bound buffer's bytes taken when the
// i-th DrawPrimitive since the last ClearCalls was issued.
const std::vector<BYTE>& DrawSnapshot(size_t drawIndex);

// Texture contents: level 0 as A8R8G8B8 words, and its size.
UINT TextureWidth(IDirect3DBaseTexture8* texture);
UINT TextureHeight(IDirect3DBaseTexture8* texture);
DWORD TextureLevels(IDirect3DBaseTexture8* texture);
std::vector<std::uint32_t> TexturePixels(IDirect3DBaseTexture8* texture, UINT level = 0);

// A small id per object, stable for its life (1, 2, ... in creation order).
int ObjectId(const void* object);
// Objects (Direct3D object, devices, buffers, textures, surfaces) not yet
// released to a count of zero: a leak check.
int LiveObjects();

} // namespace recording
