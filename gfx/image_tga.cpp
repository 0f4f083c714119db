// TGA: colour-mapped, true-colour and grey images, raw or run-length, in
// either row order. Every read is checked against the file's end.
#include "gfx/image_formats.h"

#include <algorithm>

namespace gfx {
namespace {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size, std::size_t at)
        : data_(data), size_(size), at_(at) {}
    bool Take(std::size_t count, const std::uint8_t** bytes) {
        if (at_ > size_ || count > size_ - at_)
            return false;
        *bytes = data_ + at_;
        at_ += count;
        return true;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_;
};

// One stored value of `bytes` bytes as an A8R8G8B8 word: 15 and 16 bits are
// 5 bits each of red, green and blue (the 16th bit is not read as alpha, as
// most writers leave it 0); 24 bits B, G, R; 32 bits B, G, R, A.
std::uint32_t Color(const std::uint8_t* p, std::uint32_t bytes) {
    switch (bytes) {
    case 2: {
        const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8;
        const auto expand = [](std::uint32_t five) { return (five << 3) | (five >> 2); };
        return 0xFF000000u | expand((v >> 10) & 31) << 16 | expand((v >> 5) & 31) << 8 |
               expand(v & 31);
    }
    case 3:
        return 0xFF000000u | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    case 4:
        return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 |
               p[0];
    default:
        return 0xFF000000u;
    }
}

} // namespace

DecodeStatus DecodeTga(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out) {
    if (size < 18)
        return DecodeStatus::Undecodable;
    const std::uint32_t idLength = data[0];
    const std::uint32_t mapType = data[1];
    const std::uint32_t type = data[2] & ~8u;
    const bool runLength = (data[2] & 8u) != 0;
    const std::uint32_t mapFirst = data[3] | std::uint32_t{data[4]} << 8;
    const std::uint32_t mapLength = data[5] | std::uint32_t{data[6]} << 8;
    const std::uint32_t mapBytes = (data[7] + 7u) / 8;
    const std::uint32_t pixelBytes = (data[16] + 7u) / 8;
    const std::uint32_t descriptor = data[17];
    const bool mapped =
        type == 1 && mapType == 1 && pixelBytes == 1 && mapBytes >= 2 && mapBytes <= 4;
    const bool direct = type == 2 && pixelBytes >= 2 && pixelBytes <= 4;
    const bool gray = type == 3 && pixelBytes == 1;
    if (!mapped && !direct && !gray)
        return DecodeStatus::Undecodable;

    Reader in(data, size, 18 + idLength);
    const std::uint8_t* ignored = nullptr;
    if (mapType == 1 && !mapped && !in.Take(std::size_t{mapLength} * mapBytes, &ignored))
        return DecodeStatus::Undecodable;
    std::uint32_t palette[256];
    if (mapped) {
        for (std::uint32_t i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u;
        for (std::uint32_t i = 0; i < mapLength; ++i) {
            const std::uint8_t* entry = nullptr;
            if (!in.Take(mapBytes, &entry))
                return DecodeStatus::Undecodable;
            if (mapFirst + i < 256)
                palette[mapFirst + i] = Color(entry, mapBytes);
        }
    }
    const auto pixel = [&](const std::uint8_t* p) {
        if (mapped)
            return palette[p[0]];
        if (gray)
            return 0xFF000000u | std::uint32_t{p[0]} * 0x010101u;
        return Color(p, pixelBytes);
    };

    if (!AllocateImage(header, out))
        return DecodeStatus::OutOfMemory;
    // Pixels in stored order: from the bottom row up unless the descriptor
    // says top first, each row left to right unless it says right to left.
    const UINT width = header.width;
    const UINT height = header.height;
    const bool topFirst = (descriptor & 0x20) != 0;
    const bool rightFirst = (descriptor & 0x10) != 0;
    const std::size_t total = std::size_t{width} * height;
    const auto place = [&](std::size_t n, std::uint32_t value) {
        const std::size_t y = n / width;
        const std::size_t x = n % width;
        const std::size_t row = topFirst ? y : height - 1 - y;
        const std::size_t column = rightFirst ? width - 1 - x : x;
        out->pixels[row * width + column] = value;
    };
    for (std::size_t n = 0; n < total;) {
        std::size_t count = 1;
        bool repeat = false;
        if (runLength) {
            const std::uint8_t* packet = nullptr;
            if (!in.Take(1, &packet)) {
                *out = Image{};
                return DecodeStatus::Undecodable;
            }
            count = (packet[0] & 0x7Fu) + 1;
            repeat = (packet[0] & 0x80u) != 0;
        }
        // A packet that runs past the last pixel is cut there.
        count = std::min(count, total - n);
        const std::uint8_t* bytes = nullptr;
        if (!in.Take(repeat ? pixelBytes : count * pixelBytes, &bytes)) {
            *out = Image{};
            return DecodeStatus::Undecodable;
        }
        for (std::size_t i = 0; i < count; ++i, ++n)
            place(n, pixel(repeat ? bytes : bytes + i * pixelBytes));
    }
    return DecodeStatus::Ok;
}

} // namespace gfx
