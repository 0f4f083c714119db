// Image decoding for textures, without a device: decode a file or bytes
// into A8R8G8B8 words, apply a colour key, resample and build a mip chain
// with a box filter. The texture loader and the fuzz target of the
// texture path both go through here.
#pragma once

#include "gfx/d3dx8.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gfx {

// Pixels as A8R8G8B8 words (memory order B, G, R, A on this little-endian
// platform), top row first, no padding between rows.
struct Image {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;
};

enum class DecodeStatus {
    Ok,
    Missing,     // the file cannot be opened
    Undecodable, // no image reader accepts the bytes
    TooLarge,    // a side beyond the limit, or a byte size that overflows
    OutOfMemory,
};

// Larger than any texture a GL offers; images beyond it are refused before
// any copy of their pixels is made.
constexpr UINT kMaxImageSide = 32768;
// 8192 x 8192, 256 MiB decoded: twice the side of the largest texture a
// Direct3D 8 device offered. An image claiming more pixels is refused from
// its header whatever the device allows, so a lying header costs nothing.
constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

// BMP, PNG, JPEG, GIF and TGA files. The header is checked first (see
// gfx/image_header.h): an image with a side beyond `maxWidth` x `maxHeight`,
// or with more than kMaxImagePixels, is TooLarge before anything is
// allocated for it, and a file that is cut off or names no format of ours
// is Undecodable. `typeHint` "TGA" (any case) reads a file without a
// signature as TGA; the file variant takes the hint from the name's
// extension.
DecodeStatus DecodeImageFile(const char* path, Image* out, UINT maxWidth = kMaxImageSide,
                             UINT maxHeight = kMaxImageSide);
DecodeStatus DecodeImageMemory(const void* data, std::size_t size, const char* typeHint, Image* out,
                               UINT maxWidth = kMaxImageSide, UINT maxHeight = kMaxImageSide);

// The sides the file's header gives, checked as DecodeImageFile checks them
// but without decoding; Ok only for a file that may decode.
DecodeStatus ReadImageSize(const char* path, UINT* width, UINT* height);

// Pixels equal to `key`, alpha included, become transparent black: the key
// 0xFF000000 takes opaque black only, a file's translucent black stays. Files
// without alpha decode as opaque. A key of 0 turns the colour key off.
void ApplyColorKey(Image& image, D3DCOLOR key);

// Each destination pixel is the average of the block of source pixels it
// covers (at least one), channel by channel, rounded. Halving an even side
// averages exact 2 x 2 blocks; an odd side gives its last row or column to
// the last block. Sizes must not be 0.
Image BoxResample(const Image& source, UINT width, UINT height);

// Level 0 is `base`; each next level halves both sides (never below 1) with
// the box filter. `levels` 0 or D3DX_DEFAULT asks for the complete chain;
// more than that is cut to it. Returns false when memory runs out.
bool BuildMipChain(Image base, UINT levels, std::vector<Image>* chain);

} // namespace gfx
