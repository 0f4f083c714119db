#include "gfx/image_decode.h"

#include "gfx/d3d8_defaults.h"
#include "gfx/image_header.h"
#include "platform/input_file.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace gfx {
namespace {

// Byte size of a width x height A8R8G8B8 image, or false when it is beyond
// the limits or cannot be represented.
bool ImageBytes(UINT width, UINT height, UINT maxWidth, UINT maxHeight, std::size_t* bytes) {
    const std::size_t max = std::numeric_limits<std::size_t>::max();
    if (width == 0 || height == 0 || width > maxWidth || height > maxHeight ||
        width > kMaxImageSide || height > kMaxImageSide) {
        return false;
    }
    if (static_cast<std::size_t>(width) > max / 4 / height) {
        return false;
    }
    *bytes = static_cast<std::size_t>(width) * height * 4;
    return true;
}

// SDL's allocator, wrapped once: while an image is decoded no single request
// may exceed what the largest permitted image needs, since the decoders size
// their buffers from fields of the file. Outside a decode, and on other
// threads, requests pass unchanged; freeing is SDL's own function, so memory
// allocated before the wrapping is freed correctly.
thread_local std::size_t t_allocationCap = 0; // 0: no cap
SDL_malloc_func g_malloc = nullptr;
SDL_calloc_func g_calloc = nullptr;
SDL_realloc_func g_realloc = nullptr;

void* CappedMalloc(size_t size) {
    return t_allocationCap != 0 && size > t_allocationCap ? nullptr : g_malloc(size);
}
void* CappedCalloc(size_t count, size_t size) {
    return t_allocationCap != 0 && size != 0 && count > t_allocationCap / size
               ? nullptr
               : g_calloc(count, size);
}
void* CappedRealloc(void* memory, size_t size) {
    return t_allocationCap != 0 && size > t_allocationCap ? nullptr : g_realloc(memory, size);
}

class AllocationCap {
  public:
    AllocationCap(UINT maxWidth, UINT maxHeight) : previous_(t_allocationCap) {
        static const bool installed = [] {
            SDL_free_func free = nullptr;
            SDL_GetMemoryFunctions(&g_malloc, &g_calloc, &g_realloc, &free);
            return SDL_SetMemoryFunctions(CappedMalloc, CappedCalloc, CappedRealloc, free) == 0;
        }();
        // Four bytes a pixel, and room for palettes and row tables.
        if (installed)
            t_allocationCap = std::size_t{maxWidth} * maxHeight * 4 + (std::size_t{1} << 20);
    }
    ~AllocationCap() { t_allocationCap = previous_; }
    AllocationCap(const AllocationCap&) = delete;
    AllocationCap& operator=(const AllocationCap&) = delete;

  private:
    std::size_t previous_;
};

DecodeStatus FromSurface(SDL_Surface* decoded, UINT maxWidth, UINT maxHeight, Image* out) {
    if (decoded == nullptr) {
        return DecodeStatus::Undecodable;
    }
    std::size_t bytes = 0;
    if (decoded->w <= 0 || decoded->h <= 0 ||
        !ImageBytes(static_cast<UINT>(decoded->w), static_cast<UINT>(decoded->h), maxWidth,
                    maxHeight, &bytes)) {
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

SDL_Surface* LoadAs(ImageFormat format, SDL_RWops* source) {
    switch (format) {
    case ImageFormat::Bmp:
        return IMG_LoadBMP_RW(source);
    case ImageFormat::Png:
        return IMG_LoadPNG_RW(source);
    case ImageFormat::Jpeg:
        return IMG_LoadJPG_RW(source);
    case ImageFormat::Gif:
        return IMG_LoadGIF_RW(source);
    case ImageFormat::Tga:
        return IMG_LoadTGA_RW(source);
    }
    return nullptr;
}

// libjpeg hands CMYK (and YCCK, which it turns into CMYK) over as four raw
// bytes a pixel, which SDL_image labels BGRA: C, M, Y and K in memory.
// Adobe's applications store them inverted (0 is full ink) and mark the file
// with an "Adobe" segment; without one, 255 is full ink. The pixels become
// opaque RGB in place; false when the surface is in no form known here.
bool CmykToRgb(SDL_Surface* surface, bool inverted) {
    if (surface->format->format != SDL_PIXELFORMAT_BGRA32)
        return surface->format->BytesPerPixel == 3; // the decoder made RGB itself
    if (SDL_LockSurface(surface) != 0)
        return false;
    for (int y = 0; y < surface->h; ++y) {
        auto* p = static_cast<std::uint8_t*>(surface->pixels) + std::size_t(y) * surface->pitch;
        for (int x = 0; x < surface->w; ++x, p += 4) {
            // Each as what its ink leaves of the light, 255 - ink, which is
            // how inverted files store it.
            std::uint32_t light[4] = {p[0], p[1], p[2], p[3]};
            if (!inverted) {
                for (std::uint32_t& value : light)
                    value = 255 - value;
            }
            const auto channel = [&](int i) {
                return static_cast<std::uint8_t>((light[i] * light[3] + 127) / 255);
            };
            const std::uint8_t red = channel(0), green = channel(1), blue = channel(2);
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = 255;
        }
    }
    SDL_UnlockSurface(surface);
    return true;
}

DecodeStatus Decode(const std::uint8_t* data, std::size_t size, bool tgaByName, UINT maxWidth,
                    UINT maxHeight, Image* out) {
    const ImageHeader header = CheckImageHeader(data, size, tgaByName, maxWidth, maxHeight);
    if (header.verdict == ImageHeader::Verdict::TooLarge) {
        return DecodeStatus::TooLarge;
    }
    if (header.verdict != ImageHeader::Verdict::Ok ||
        size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return DecodeStatus::Undecodable;
    }
    SDL_RWops* memory = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (memory == nullptr) {
        return DecodeStatus::OutOfMemory;
    }
    SDL_Surface* decoded = nullptr;
    {
        AllocationCap cap(header.width, header.height);
        decoded = LoadAs(header.format, memory);
    }
    SDL_RWclose(memory);
    if (decoded != nullptr && header.cmyk && !CmykToRgb(decoded, header.adobe)) {
        SDL_FreeSurface(decoded);
        return DecodeStatus::Undecodable;
    }
    return FromSurface(decoded, maxWidth, maxHeight, out);
}

bool IsTgaName(const char* name) {
    const std::size_t length = name ? std::strlen(name) : 0;
    if (length < 3) {
        return false;
    }
    const char* ext = name + length - 3;
    return (ext[0] | 0x20) == 't' && (ext[1] | 0x20) == 'g' && (ext[2] | 0x20) == 'a' &&
           (length == 3 || ext[-1] == '.');
}

// The most a file of an image within the limits can reasonably take: raw
// 16-bit RGBA, plus room for metadata.
std::size_t FileLimit(UINT maxWidth, UINT maxHeight) {
    const std::uint64_t pixels = std::min(std::uint64_t{maxWidth} * maxHeight, kMaxImagePixels);
    return static_cast<std::size_t>(pixels * 8 + (std::uint64_t{16} << 20));
}

} // namespace

DecodeStatus DecodeImageFile(const char* path, Image* out, UINT maxWidth, UINT maxHeight) {
    *out = Image{};
    // A FIFO, a device or a directory is a file that cannot be opened.
    std::FILE* file = platform::OpenInputFile(path);
    if (file == nullptr) {
        return DecodeStatus::Missing;
    }
    // The whole file, so that its header and its completeness are checked
    // before a decoder sees it.
    std::vector<std::uint8_t> bytes;
    const std::size_t limit = FileLimit(maxWidth, maxHeight);
    DecodeStatus status = DecodeStatus::Ok;
    try {
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
            if (got > limit - bytes.size()) {
                status = DecodeStatus::TooLarge;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + got);
            if (got < sizeof chunk) {
                if (std::ferror(file)) {
                    status = DecodeStatus::Undecodable; // a read error
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        status = DecodeStatus::OutOfMemory;
    }
    std::fclose(file);
    if (status != DecodeStatus::Ok) {
        return status;
    }
    // A name ending in .tga reads a file without a signature as TGA.
    return Decode(bytes.data(), bytes.size(), IsTgaName(path), maxWidth, maxHeight, out);
}

DecodeStatus DecodeImageMemory(const void* data, std::size_t size, const char* typeHint, Image* out,
                               UINT maxWidth, UINT maxHeight) {
    *out = Image{};
    return Decode(static_cast<const std::uint8_t*>(data), size, IsTgaName(typeHint), maxWidth,
                  maxHeight, out);
}

void ApplyColorKey(Image& image, D3DCOLOR key) {
    if (key == 0) {
        return;
    }
    for (std::uint32_t& pixel : image.pixels) {
        if (pixel == key) {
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

bool BuildMipChain(Image base, UINT levels, std::vector<Image>* chain) {
    chain->clear();
    const UINT full = FullLevelCount(base.width, base.height);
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
