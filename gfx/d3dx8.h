// The D3DX 8 routines the viewer uses. They are written once over the
// device interface, so they serve every backend.
#pragma once

#include "gfx/d3d8.h"

using D3DXMATRIX = D3DMATRIX;

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

// Decodes the image file (BMP, PNG, JPEG, GIF, or TGA by its name), applies
// the colour key (pixels equal to it, alpha included, become transparent
// black), resamples sides beyond the device's limit, builds the mip chain
// with a box filter and fills a new texture of the device. A negative result
// for a missing or undecodable image, or one past the pixel cap (see
// gfx/image_decode.h); `srcInfo` and `palette` must be null.
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR srcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     void* srcInfo, void* palette, IDirect3DTexture8** texture);

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
};

// The sides of the image in the file, read from its header without
// decoding it (one texture level, A8R8G8B8); the same negative results as
// D3DXCreateTextureFromFileExA for a file it would refuse by its header.
HRESULT D3DXGetImageInfoFromFileA(LPCSTR srcFile, D3DXIMAGE_INFO* info);

namespace gfx {
// The arguments of one D3DXCreateTextureFromFileExA call, for tests: the
// filters leave no trace in the texture a device holds.
struct TextureLoadCall {
    const char* srcFile;
    UINT width, height, mipLevels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD filter, mipFilter;
    D3DCOLOR colorKey;
    const void* srcInfo;
    const void* palette;
};
using TextureLoadObserver = void (*)(const TextureLoadCall& call);
// Told of every call before it is carried out; null stops it.
void SetTextureLoadObserver(TextureLoadObserver observer);

// Decodes the image file now, on any thread, for the next
// D3DXCreateTextureFromFileExA of the same name, which then takes it in
// place of reading the file (before a device exists, say). BMP files are
// left to that call.
void DecodeImageAhead(const char* srcFile);
// Drops what was decoded ahead and never taken.
void ForgetImagesDecodedAhead();
} // namespace gfx

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn,
                                       float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t,
                                       float zn, float zf);

using D3DXIMAGE_FILEFORMAT = DWORD;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_BMP = 0;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_JPG = 1;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_TGA = 2;
constexpr D3DXIMAGE_FILEFORMAT D3DXIFF_PNG = 3;

// Writes an A8R8G8B8 (RGBA) or X8R8G8B8 (RGB) image surface, or `srcRect`
// of it, to `destFile`, created or truncated. PNG is the one file format
// offered; `palette` must be null. A negative result when the surface
// cannot be read or the file cannot be written.
HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat,
                               IDirect3DSurface8* srcSurface, const void* palette,
                               const RECT* srcRect);
