// The values Direct3D 8 gives a new device's render and texture stage
// states: both backends start from this one table.
#pragma once

#include "gfx/d3d8.h"

namespace gfx {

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

} // namespace gfx
