// Saving a surface to an image file, over the device interface only.
#include "gfx/d3dx8.h"

#include "gfx/png_encode.h"

#include <cstdio>

// Encodes the locked surface to PNG in memory, gives up the lock, and only then opens the
// destination, so a refused argument, a failed lock or a failed encoding leaves an existing file
// untouched.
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
    // The caller's rectangle goes to the lock as it came, null included, while `rect` just
    // supplies the size: {10, 20, 74, 52} saves 64 x 32 pixels.
    HRESULT hr = srcSurface->LockRect(&locked, srcRect, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        return hr;
    }
    // X8R8G8B8's fourth byte means nothing: such a surface is saved opaque.
    const gfx::PngFile png = gfx::EncodePng(
        locked.pBits, static_cast<std::uint32_t>(rect.right - rect.left),
        static_cast<std::uint32_t>(rect.bottom - rect.top), static_cast<std::size_t>(locked.Pitch),
        desc.Format == D3DFMT_A8R8G8B8 ? gfx::PngAlpha::Straight : gfx::PngAlpha::None);
    srcSurface->UnlockRect();
    if (!png.bytes) {
        return E_OUTOFMEMORY;
    }
    std::FILE* file = std::fopen(destFile, "wb");
    if (file == nullptr) {
        return E_FAIL;
    }
    const bool written = std::fwrite(png.bytes.get(), 1, png.size, file) == png.size;
    // fclose stands first so that the file is closed even after a short write. It also flushes
    // buffered bytes, so a full disk may show up only here.
    return std::fclose(file) == 0 && written ? D3D_OK : E_FAIL;
}
