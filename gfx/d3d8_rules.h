// Direct3D 8's rules that both devices follow, so that the recording device
// answers as the GL one does: the states a new device starts with, mip
// chains, image surfaces (the largest, their descriptions, lock rectangles)
// and the capabilities a device reports.
#pragma once

#include "gfx/d3d8.h"

#include <cstddef>

namespace gfx {

// ---- A new device's render and texture stage states ---------------------------

inline DWORD DefaultRenderState(D3DRENDERSTATETYPE state, bool autoDepth) {
    switch (state) {
    case D3DRS_ZENABLE:
        return autoDepth ? D3DZB_TRUE : D3DZB_FALSE;
    case D3DRS_FILLMODE:
        return D3DFILL_SOLID;
    case D3DRS_SHADEMODE:
        return D3DSHADE_GOURAUD;
    case D3DRS_ZWRITEENABLE:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
        return TRUE;
    case D3DRS_SRCBLEND:
        return D3DBLEND_ONE;
    case D3DRS_DESTBLEND:
        return D3DBLEND_ZERO;
    case D3DRS_CULLMODE:
        return D3DCULL_CCW;
    case D3DRS_ZFUNC:
        return D3DCMP_LESSEQUAL;
    case D3DRS_ALPHAFUNC:
        return D3DCMP_ALWAYS;
    case D3DRS_TEXTUREFACTOR:
        return 0xFFFFFFFF;
    default:
        // Dithering, blending, alpha test, fog, specular, normalising: off;
        // global ambient and alpha reference: 0.
        return 0;
    }
}

inline DWORD DefaultStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    switch (type) {
    case D3DTSS_COLOROP:
        return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
        return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
        return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
        return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX:
        return stage;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
        return D3DTADDRESS_WRAP;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
        return D3DTEXF_POINT;
    case D3DTSS_MIPFILTER:
        return D3DTEXF_NONE;
    default:
        return 0;
    }
}

// ---- Mip chains ------------------------------------------------------------------

// Levels of a complete mip chain down to 1 x 1.
inline UINT FullLevelCount(UINT width, UINT height) {
    UINT side = width > height ? width : height;
    UINT levels = 1;
    while (side > 1) {
        side /= 2;
        ++levels;
    }
    return levels;
}

// ---- Images ------------------------------------------------------------------

// The largest side of an image surface, the screen read back: the largest
// display, and so the largest picture or screen mode the program asks for.
constexpr UINT kMaxSurfaceSide = 16384;

// What CreateImageSurface makes: a side of 1 to kMaxSurfaceSide, 32-bit pixels.
inline bool ImageSurfaceFits(UINT width, UINT height, D3DFORMAT format) {
    return width != 0 && height != 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
           (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8);
}

// What GetDesc and GetLevelDesc tell of an image of 32-bit pixels.
inline D3DSURFACE_DESC SurfaceDesc(D3DFORMAT format, DWORD usage, D3DPOOL pool, UINT width,
                                   UINT height) {
    D3DSURFACE_DESC desc{};
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    desc.Size = width * height * 4;
    return desc;
}

// Where a lock of `rect` (null: the whole image) starts in a width x height
// image, in pixels; false for a rectangle that is empty or not wholly inside.
inline bool LockStart(const RECT* rect, UINT width, UINT height, std::size_t* start) {
    *start = 0;
    if (rect == nullptr) {
        return true;
    }
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        static_cast<UINT>(rect->right) > width || static_cast<UINT>(rect->bottom) > height) {
        return false;
    }
    *start = static_cast<std::size_t>(rect->top) * width + static_cast<std::size_t>(rect->left);
    return true;
}

// ---- Capabilities --------------------------------------------------------------

// The most lights a device reports it can have on at once.
constexpr DWORD kMaxActiveLights = 8;

// What a device reports of itself, given what its GL (or the test) allows.
inline D3DCAPS8 DeviceCaps(DWORD maxTextureSide, DWORD blendStages, DWORD simultaneousTextures,
                           DWORD activeLights) {
    D3DCAPS8 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = D3DADAPTER_DEFAULT;
    caps.MaxTextureWidth = maxTextureSide;
    caps.MaxTextureHeight = maxTextureSide;
    caps.MaxTextureBlendStages = blendStages;
    caps.MaxSimultaneousTextures = simultaneousTextures;
    caps.MaxActiveLights = activeLights;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    return caps;
}

} // namespace gfx
