// Saving a surface to an image file, over the device interface only; the
// PNG encoder is SDL2_image's.
#include "gfx/d3dx8.h"

#include <SDL.h>
#include <SDL_image.h>

HRESULT D3DXSaveSurfaceToFileA(LPCSTR destFile, D3DXIMAGE_FILEFORMAT destFormat,
                               IDirect3DSurface8* srcSurface, const void* palette,
                               const RECT* srcRect) {
    if (destFile == nullptr || srcSurface == nullptr || palette != nullptr ||
        destFormat != D3DXIFF_PNG) {
        return D3DERR_INVALIDCALL;
    }
    D3DSURFACE_DESC desc{};
    if (FAILED(srcSurface->GetDesc(&desc)) ||
        (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8)) {
        return D3DERR_INVALIDCALL;
    }
    // The lock refuses a rectangle outside the surface.
    const RECT rect = srcRect != nullptr ? *srcRect
                                         : RECT{0, 0, static_cast<LONG>(desc.Width),
                                                static_cast<LONG>(desc.Height)};
    D3DLOCKED_RECT locked{};
    HRESULT hr = srcSurface->LockRect(&locked, srcRect, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        return hr;
    }
    // The surface's words are B, G, R, A in memory: SDL's ARGB8888 on a
    // little-endian machine, RGB888 where the fourth byte means nothing.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormatFrom(
        locked.pBits, rect.right - rect.left, rect.bottom - rect.top, 32, locked.Pitch,
        desc.Format == D3DFMT_A8R8G8B8 ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_RGB888);
    hr = image == nullptr ? E_OUTOFMEMORY : D3D_OK;
    if (image != nullptr && IMG_SavePNG(image, destFile) != 0) {
        hr = E_FAIL;
    }
    SDL_FreeSurface(image);
    srcSurface->UnlockRect();
    return hr;
}
