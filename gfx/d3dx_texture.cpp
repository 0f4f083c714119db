// Texture loading from an image file, over the device interface only.
#include "gfx/d3dx8.h"
#include "gfx/image_decode.h"
#include "platform/input_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace {

gfx::TextureLoadObserver g_observer = nullptr;

struct DecodedAhead {
    gfx::DecodeStatus status;
    gfx::Image image;
};
std::mutex g_aheadMutex;
std::unordered_map<std::string, DecodedAhead> g_ahead;

gfx::DecodeStatus Decode(const char* srcFile, gfx::Image* image) {
    {
        const std::lock_guard<std::mutex> lock(g_aheadMutex);
        const auto found = g_ahead.find(srcFile);
        if (found != g_ahead.end()) {
            const gfx::DecodeStatus status = found->second.status;
            *image = std::move(found->second.image);
            g_ahead.erase(found);
            return status;
        }
    }
    return gfx::DecodeImageFile(srcFile, image);
}

// The devices keep 32-bit textures only; a 24-bit request gets the nearest
// of them, with an alpha channel when the colour key needs one.
D3DFORMAT TextureFormatFor(D3DFORMAT requested, D3DCOLOR colorKey) {
    if ((requested == D3DFMT_R8G8B8 || requested == D3DFMT_X8R8G8B8) && colorKey == 0) {
        return D3DFMT_X8R8G8B8;
    }
    return D3DFMT_A8R8G8B8;
}

HRESULT ResultOf(gfx::DecodeStatus status) {
    switch (status) {
    case gfx::DecodeStatus::Ok:
        return D3D_OK;
    case gfx::DecodeStatus::Missing:
    case gfx::DecodeStatus::Undecodable:
        return D3DXERR_INVALIDDATA;
    case gfx::DecodeStatus::TooLarge:
        return D3DERR_NOTAVAILABLE;
    case gfx::DecodeStatus::OutOfMemory:
        return E_OUTOFMEMORY;
    }
    return E_FAIL;
}

HRESULT FillLevel(IDirect3DTexture8* texture, UINT level, const gfx::Image& image) {
    D3DLOCKED_RECT locked{};
    HRESULT hr = texture->LockRect(level, &locked, nullptr, 0);
    if (FAILED(hr)) {
        return hr;
    }
    auto* row = static_cast<unsigned char*>(locked.pBits);
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    for (UINT y = 0; y < image.height; ++y, row += locked.Pitch) {
        std::memcpy(row, &image.pixels[static_cast<std::size_t>(y) * image.width], rowBytes);
    }
    return texture->UnlockRect(level);
}

} // namespace

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice8* device, LPCSTR srcFile, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format,
                                     D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                     void* srcInfo, void* palette, IDirect3DTexture8** texture) {
    if (g_observer != nullptr) {
        g_observer({srcFile, width, height, mipLevels, usage, format, pool, filter, mipFilter,
                    colorKey, srcInfo, palette});
    }
    assert(srcInfo == nullptr && palette == nullptr);
    if (texture == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *texture = nullptr;
    if (device == nullptr || srcFile == nullptr) {
        return D3DERR_INVALIDCALL;
    }

    D3DCAPS8 caps{};
    HRESULT hr = device->GetDeviceCaps(&caps);
    if (FAILED(hr)) {
        return hr;
    }
    // Only the pixel cap refuses an image for its size (a lying header costs
    // nothing); a truthful image larger than the device's textures is
    // resampled down to the largest side it offers, each side on its own.
    gfx::Image image;
    hr = ResultOf(Decode(srcFile, &image));
    if (FAILED(hr)) {
        return hr;
    }
    if (width == 0 || width == D3DX_DEFAULT) {
        width = image.width;
    }
    if (height == 0 || height == D3DX_DEFAULT) {
        height = image.height;
    }
    width = std::min({width, std::max<UINT>(caps.MaxTextureWidth, 1), gfx::kMaxImageSide});
    height = std::min({height, std::max<UINT>(caps.MaxTextureHeight, 1), gfx::kMaxImageSide});

    // The key is matched against the file's pixels, before any filtering, so
    // the filters see transparent black where the key was.
    gfx::ApplyColorKey(image, colorKey);
    std::vector<gfx::Image> chain;
    bool built = false;
    try {
        if (width != image.width || height != image.height) {
            image = gfx::BoxResample(image, width, height);
        }
        built = gfx::BuildMipChain(std::move(image), mipLevels, &chain);
    } catch (const std::bad_alloc&) {
        built = false;
    }
    if (!built) {
        return E_OUTOFMEMORY;
    }

    IDirect3DTexture8* created = nullptr;
    hr = device->CreateTexture(width, height, static_cast<UINT>(chain.size()), usage,
                               TextureFormatFor(format, colorKey), pool, &created);
    if (FAILED(hr)) {
        return hr;
    }
    if (created == nullptr) {
        return E_FAIL;
    }
    const DWORD levels = created->GetLevelCount();
    for (UINT level = 0; level < chain.size() && level < levels; ++level) {
        hr = FillLevel(created, level, chain[level]);
        if (FAILED(hr)) {
            created->Release();
            return hr;
        }
    }
    *texture = created;
    return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFileA(LPCSTR srcFile, D3DXIMAGE_INFO* info) {
    if (srcFile == nullptr || info == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *info = {};
    UINT width = 0;
    UINT height = 0;
    const HRESULT hr = ResultOf(gfx::ReadImageSize(srcFile, &width, &height));
    if (SUCCEEDED(hr)) {
        *info = {width, height, 1, 1, D3DFMT_A8R8G8B8};
    }
    return hr;
}

void gfx::SetTextureLoadObserver(TextureLoadObserver observer) {
    g_observer = observer;
}

void gfx::DecodeImageAhead(const char* srcFile) {
    // BMP goes through SDL, which frees what it keeps per thread only for
    // threads of its own: such a file is decoded by the call that takes it.
    if (std::FILE* file = platform::OpenInputFile(srcFile)) {
        char signature[2] = {};
        const bool bmp =
            std::fread(signature, 1, 2, file) == 2 && signature[0] == 'B' && signature[1] == 'M';
        std::fclose(file);
        if (bmp)
            return;
    }
    DecodedAhead decoded;
    try {
        decoded.status = DecodeImageFile(srcFile, &decoded.image);
        const std::lock_guard<std::mutex> lock(g_aheadMutex);
        g_ahead.insert_or_assign(srcFile, std::move(decoded));
    } catch (const std::bad_alloc&) {
        // The call decodes it itself then.
    }
}

void gfx::ForgetImagesDecodedAhead() {
    const std::lock_guard<std::mutex> lock(g_aheadMutex);
    g_ahead.clear();
}
