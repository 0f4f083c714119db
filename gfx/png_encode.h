// PNG files encoded in memory, from the A8R8G8B8 words that surfaces hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace gfx {

// What the words' alpha byte means in the file.
enum class PngAlpha {
    None,          // dropped: an RGB file
    Straight,      // kept as it is: an RGBA file
    Premultiplied, // the colours carry it (a picture drawn over a clear
                   // transparent black): an RGBA file of straight colours
};

struct PngFile {
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes;
    std::size_t size = 0;
};

// The rows (top first, `pitch` bytes apart, each `width` words of B, G, R, A
// bytes in memory) as one whole PNG file; empty when the sizes are zero or
// too large for the format, or memory runs out.
PngFile EncodePng(const void* pixels, std::uint32_t width, std::uint32_t height, std::size_t pitch,
                  PngAlpha alpha);

} // namespace gfx
