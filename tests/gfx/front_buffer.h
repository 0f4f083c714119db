// The GL tests' read-back of what a device shows.
#pragma once

#include "gfx/d3d8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace gltest {

// The whole screen as GetFrontBuffer copies it: A8R8G8B8 words, top row
// first, and the display mode's size.
inline std::vector<std::uint32_t> FrontBuffer(IDirect3DDevice8* device, UINT* width, UINT* height) {
    D3DDISPLAYMODE mode{};
    EXPECT_EQ(device->GetDisplayMode(&mode), D3D_OK);
    *width = mode.Width;
    *height = mode.Height;
    IDirect3DSurface8* surface = nullptr;
    EXPECT_EQ(device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface),
              D3D_OK);
    EXPECT_EQ(device->GetFrontBuffer(surface), D3D_OK);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    std::vector<std::uint32_t> pixels(size_t(mode.Width) * mode.Height);
    for (UINT y = 0; y < mode.Height; ++y) {
        std::memcpy(&pixels[size_t(y) * mode.Width],
                    static_cast<const BYTE*>(locked.pBits) + size_t(y) * locked.Pitch,
                    size_t(mode.Width) * 4);
    }
    surface->UnlockRect();
    surface->Release();
    return pixels;
}

} // namespace gltest
