#include "gfx/image_decode.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace gfx {
namespace {

// Byte size of a width x height A8R8G8B8 image, or false when it cannot be
// represented.
bool ImageBytes(UINT width, UINT height, std::size_t* bytes) {
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return false;
    }
    if (static_cast<std::size_t>(width) > max / 4 / height) {
        return false;
    }
    *bytes = static_cast<std::size_t>(width) * height * 4;
    return true;
}

DecodeStatus FromSurface(SDL_Surface* decoded, Image* out) {
    if (decoded == nullptr) {
        return DecodeStatus::Undecodable;
    }
    std::size_t bytes = 0;
    if (decoded->w <= 0 || decoded->h <= 0 ||
        !ImageBytes(static_cast<UINT>(decoded->w), static_cast<UINT>(decoded->h), &bytes)) {
        SDL_FreeSurface(decoded);
        return DecodeStatus::TooLarge;
    }
    // ARGB8888 is a packed format: each pixel is the word A << 24 | R << 16 |
    // G << 8 | B, which is Direct3D's A8R8G8B8. A surface colour key (GIF,
    // paletted PNG) becomes alpha 0 in the conversion.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(decoded);
    if (argb == nullptr) {
        return DecodeStatus::OutOfMemory;
    }
    DecodeStatus status = DecodeStatus::Ok;
    try {
        out->width = static_cast<UINT>(argb->w);
        out->height = static_cast<UINT>(argb->h);
        out->pixels.resize(bytes / 4);
        SDL_LockSurface(argb);
        const auto* row = static_cast<const unsigned char*>(argb->pixels);
        for (UINT y = 0; y < out->height; ++y, row += argb->pitch) {
            std::memcpy(&out->pixels[static_cast<std::size_t>(y) * out->width], row,
                        static_cast<std::size_t>(out->width) * 4);
        }
        SDL_UnlockSurface(argb);
    } catch (const std::bad_alloc&) {
        *out = Image{};
        status = DecodeStatus::OutOfMemory;
    }
    SDL_FreeSurface(argb);
    return status;
}

std::string ExtensionOf(const char* path) {
    const char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (dot == nullptr || (slash != nullptr && dot < slash) || dot[1] == '\0') {
        return {};
    }
    std::string ext(dot + 1);
    for (char& c : ext) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return ext;
}

} // namespace

DecodeStatus DecodeImageFile(const char* path, Image* out) {
    *out = Image{};
    SDL_RWops* file = SDL_RWFromFile(path, "rb");
    if (file == nullptr) {
        return DecodeStatus::Missing;
    }
    const std::string ext = ExtensionOf(path);
    // The readers with a signature recognise their files whatever the
    // extension says; the hint only decides for TGA.
    return FromSurface(IMG_LoadTyped_RW(file, 1, ext.empty() ? nullptr : ext.c_str()), out);
}

DecodeStatus DecodeImageMemory(const void* data, std::size_t size, const char* typeHint,
                               Image* out) {
    *out = Image{};
    if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return DecodeStatus::Undecodable;
    }
    SDL_RWops* memory = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (memory == nullptr) {
        return DecodeStatus::OutOfMemory;
    }
    return FromSurface(IMG_LoadTyped_RW(memory, 1, typeHint), out);
}

void ApplyColorKey(Image& image, D3DCOLOR key) {
    if (key == 0) {
        return;
    }
    for (std::uint32_t& pixel : image.pixels) {
        if ((pixel | 0xFF000000u) == key) {
            pixel = 0;
        }
    }
}

Image BoxResample(const Image& source, UINT width, UINT height) {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    const std::uint64_t sw = source.width;
    const std::uint64_t sh = source.height;
    for (UINT y = 0; y < height; ++y) {
        const std::uint64_t y0 = y * sh / height;
        std::uint64_t y1 = (y + 1) * sh / height;
        if (y1 <= y0) {
            y1 = y0 + 1;
        }
        for (UINT x = 0; x < width; ++x) {
            const std::uint64_t x0 = x * sw / width;
            std::uint64_t x1 = (x + 1) * sw / width;
            if (x1 <= x0) {
                x1 = x0 + 1;
            }
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for (std::uint64_t sy = y0; sy < y1; ++sy) {
                const std::uint32_t* row = &source.pixels[sy * sw];
                for (std::uint64_t sx = x0; sx < x1; ++sx) {
                    const std::uint32_t p = row[sx];
                    sum[0] += p & 0xFF;
                    sum[1] += (p >> 8) & 0xFF;
                    sum[2] += (p >> 16) & 0xFF;
                    sum[3] += p >> 24;
                }
            }
            const std::uint64_t n = (y1 - y0) * (x1 - x0);
            std::uint32_t p = 0;
            for (int c = 0; c < 4; ++c) {
                p |= static_cast<std::uint32_t>((sum[c] + n / 2) / n) << (8 * c);
            }
            out.pixels[static_cast<std::size_t>(y) * width + x] = p;
        }
    }
    return out;
}

UINT FullMipLevelCount(UINT width, UINT height) {
    UINT side = width > height ? width : height;
    UINT levels = 1;
    while (side > 1) {
        side /= 2;
        ++levels;
    }
    return levels;
}

bool BuildMipChain(Image base, UINT levels, std::vector<Image>* chain) {
    chain->clear();
    const UINT full = FullMipLevelCount(base.width, base.height);
    if (levels == 0 || levels == D3DX_DEFAULT || levels > full) {
        levels = full;
    }
    try {
        chain->reserve(levels);
        chain->push_back(std::move(base));
        while (chain->size() < levels) {
            const Image& last = chain->back();
            const UINT w = last.width > 1 ? last.width / 2 : 1;
            const UINT h = last.height > 1 ? last.height / 2 : 1;
            chain->push_back(BoxResample(last, w, h));
        }
    } catch (const std::bad_alloc&) {
        chain->clear();
        return false;
    }
    return true;
}

} // namespace gfx
