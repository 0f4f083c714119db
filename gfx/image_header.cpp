#include "gfx/image_header.h"

#include "gfx/image_decode.h"

#include <cstring>

namespace gfx {
namespace {

using Verdict = ImageHeader::Verdict;

// A bounded view of the file: callers ask Has before every read.
class Bytes {
  public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t Size() const { return size_; }
    bool Has(std::uint64_t at, std::uint64_t count) const {
        return at <= size_ && count <= size_ - at;
    }
    std::uint32_t U8(std::size_t at) const { return data_[at]; }
    std::uint32_t Le16(std::size_t at) const { return data_[at] | data_[at + 1] << 8; }
    std::uint32_t Le32(std::size_t at) const { return Le16(at) | Le16(at + 2) << 16; }
    std::uint32_t Be16(std::size_t at) const { return data_[at] << 8 | data_[at + 1]; }
    std::uint32_t Be32(std::size_t at) const { return Be16(at) << 16 | Be16(at + 2); }
    bool Equals(std::size_t at, const char* text, std::size_t count) const {
        return Has(at, count) && std::memcmp(data_ + at, text, count) == 0;
    }
    // The position of the next `byte` from `at` on, or Size() when there is none.
    std::size_t Find(std::size_t at, std::uint8_t byte) const {
        if (at >= size_)
            return size_;
        const void* found = std::memchr(data_ + at, byte, size_ - at);
        return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data_)
                     : size_;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

ImageHeader Refused() {
    return {};
}

ImageHeader Sized(ImageFormat format, std::uint64_t width, std::uint64_t height, UINT maxWidth,
                  UINT maxHeight) {
    ImageHeader header;
    header.format = format;
    if (width == 0 || height == 0)
        return header;
    if (width > maxWidth || height > maxHeight || width * height > kMaxImagePixels) {
        header.verdict = Verdict::TooLarge;
        return header;
    }
    header.verdict = Verdict::Ok;
    header.width = static_cast<UINT>(width);
    header.height = static_cast<UINT>(height);
    return header;
}

// BITMAPFILEHEADER (14 bytes: "BM", file size, reserved, offset of the
// pixels), then an info header that starts with its own size: 12 for the
// OS/2 core header with 16-bit sides, 40 or more for BITMAPINFOHEADER and
// its successors. A negative height means rows stored top-down.
ImageHeader CheckBmp(const Bytes& b, UINT maxWidth, UINT maxHeight) {
    if (!b.Has(0, 18))
        return Refused();
    const std::uint64_t offset = b.Le32(10);
    const std::uint64_t infoSize = b.Le32(14);
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = 0;
    if (infoSize == 12 && b.Has(14, 12)) {
        width = b.Le16(18);
        height = b.Le16(20);
        bits = b.Le16(24);
    } else if (infoSize >= 40 && b.Has(14, 40)) {
        width = static_cast<std::int32_t>(b.Le32(18));
        height = static_cast<std::int32_t>(b.Le32(22));
        bits = b.Le16(28);
        compression = b.Le32(30);
    } else {
        return Refused();
    }
    if (width <= 0 || height == 0)
        return Refused();
    ImageHeader header =
        Sized(ImageFormat::Bmp, static_cast<std::uint64_t>(width),
              static_cast<std::uint64_t>(height < 0 ? -height : height), maxWidth, maxHeight);
    if (header.verdict != Verdict::Ok)
        return header;
    // The pixels lie after the headers and inside the file.
    if (offset < 14 + infoSize || offset >= b.Size())
        return Refused();
    constexpr std::uint32_t kRgb = 0, kBitfields = 3;
    if (compression == kRgb || compression == kBitfields) {
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return Refused();
        // Rows are padded to 4 bytes; every row must be in the file.
        const std::uint64_t rowBytes = (header.width * std::uint64_t{bits} + 31) / 32 * 4;
        if (!b.Has(offset, rowBytes * header.height))
            return Refused();
    }
    return header;
}

// The signature, then the IHDR chunk, which must come first: length 13,
// "IHDR", width and height big-endian. libpng checks everything after it.
ImageHeader CheckPng(const Bytes& b, UINT maxWidth, UINT maxHeight) {
    if (!b.Has(0, 8 + 8 + 13) || b.Be32(8) != 13 || !b.Equals(12, "IHDR", 4))
        return Refused();
    return Sized(ImageFormat::Png, b.Be32(16), b.Be32(20), maxWidth, maxHeight);
}

bool IsJpegFrame(std::uint32_t code) {
    // SOF0 to SOF15, without DHT (C4), JPG (C8) and DAC (CC).
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

// Markers are 0xFF, optional fill bytes 0xFF and a code. Segments carry a
// big-endian length that counts itself; entropy-coded data after a start of
// scan runs to the next marker, with 0xFF in the data followed by 0x00
// (stuffing) or a restart marker. The decoder pads a file that stops early
// with an invented end, so a file counts as whole only when the walk
// reaches its end-of-image marker.
ImageHeader CheckJpeg(const Bytes& b, UINT maxWidth, UINT maxHeight) {
    ImageHeader frame;
    bool haveFrame = false;
    bool adobe = false;
    std::size_t at = 2;
    for (;;) {
        at = b.Find(at, 0xFF);
        while (b.Has(at, 1) && b.U8(at) == 0xFF)
            ++at;
        if (!b.Has(at, 1))
            return Refused(); // no end-of-image: cut off
        const std::uint32_t code = b.U8(at++);
        if (code == 0xD9)
            break;
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8))
            continue; // no length follows
        if (!b.Has(at, 2))
            return Refused();
        const std::uint32_t length = b.Be16(at);
        if (length < 2 || !b.Has(at, length))
            return Refused();
        if (IsJpegFrame(code) && !haveFrame) {
            // Length, precision, height, width.
            if (length < 8)
                return Refused();
            frame = Sized(ImageFormat::Jpeg, b.Be16(at + 5), b.Be16(at + 3), maxWidth, maxHeight);
            if (frame.verdict != Verdict::Ok)
                return frame;
            frame.cmyk = b.U8(at + 7) == 4; // the number of components
            haveFrame = true;
        }
        if (code == 0xEE && length >= 7 && b.Equals(at + 2, "Adobe", 5))
            adobe = true;
        at += length;
        if (code == 0xDA) {
            for (;;) {
                at = b.Find(at, 0xFF);
                if (!b.Has(at, 2))
                    return Refused();
                const std::uint32_t next = b.U8(at + 1);
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7))
                    at += 2;
                else
                    break; // a marker (or fill bytes before one)
            }
        }
    }
    frame.adobe = adobe;
    return haveFrame ? frame : Refused();
}

std::uint64_t GifColorTableBytes(std::uint32_t flags) {
    return 3u << ((flags & 7) + 1);
}

// Data sub-blocks: a length byte, that many bytes, ..., a zero length.
bool SkipGifSubBlocks(const Bytes& b, std::uint64_t& at) {
    for (;;) {
        if (!b.Has(at, 1))
            return false;
        const std::uint32_t count = b.U8(at++);
        if (count == 0)
            return true;
        if (!b.Has(at, count))
            return false;
        at += count;
    }
}

// The logical screen descriptor (sides, flags), the global colour table,
// then extensions and image descriptors. The decoder reads the first image,
// whose data must be complete.
ImageHeader CheckGif(const Bytes& b, UINT maxWidth, UINT maxHeight) {
    if (!b.Has(0, 13))
        return Refused();
    if (b.Le16(6) > maxWidth || b.Le16(8) > maxHeight) {
        ImageHeader screen;
        screen.verdict = Verdict::TooLarge;
        screen.format = ImageFormat::Gif;
        return screen;
    }
    const std::uint32_t screenFlags = b.U8(10);
    std::uint64_t at = 13 + ((screenFlags & 0x80) ? GifColorTableBytes(screenFlags) : 0);
    for (;;) {
        if (!b.Has(at, 1))
            return Refused();
        switch (b.U8(at)) {
        case 0x21: // extension: introducer, label, sub-blocks
            at += 2;
            if (!SkipGifSubBlocks(b, at))
                return Refused();
            break;
        case 0x2C: { // image: position, sides, flags, local table, code size, sub-blocks
            if (!b.Has(at, 10))
                return Refused();
            const ImageHeader image =
                Sized(ImageFormat::Gif, b.Le16(at + 5), b.Le16(at + 7), maxWidth, maxHeight);
            if (image.verdict != Verdict::Ok)
                return image;
            const std::uint32_t flags = b.U8(at + 9);
            at += 10 + ((flags & 0x80) ? GifColorTableBytes(flags) : 0) + 1;
            return SkipGifSubBlocks(b, at) ? image : Refused();
        }
        default: // the trailer before any image, or no GIF block at all
            return Refused();
        }
    }
}

// 18-byte header: id length, colour map type, image type, colour map
// (first entry, length, entry bits), origin, width, height, pixel bits and
// descriptor; then the id, the colour map and the pixels, raw or as
// run-length packets (a count byte, then one pixel or `count` pixels).
ImageHeader CheckTga(const Bytes& b, UINT maxWidth, UINT maxHeight) {
    if (!b.Has(0, 18))
        return Refused();
    const std::uint32_t mapType = b.U8(1);
    const std::uint32_t type = b.U8(2);
    const std::uint32_t bits = b.U8(16);
    const bool raw = type == 1 || type == 2 || type == 3;
    const bool runLength = type == 9 || type == 10 || type == 11;
    if (mapType > 1 || (!raw && !runLength) || bits == 0 || bits > 32)
        return Refused();
    ImageHeader header = Sized(ImageFormat::Tga, b.Le16(12), b.Le16(14), maxWidth, maxHeight);
    if (header.verdict != Verdict::Ok)
        return header;
    const std::uint64_t pixelBytes = (bits + 7) / 8;
    const std::uint64_t mapBytes = mapType ? b.Le16(5) * std::uint64_t{(b.U8(7) + 7) / 8} : 0;
    std::uint64_t at = 18 + b.U8(0) + mapBytes;
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (raw)
        return b.Has(at, pixels * pixelBytes) ? header : Refused();
    for (std::uint64_t covered = 0; covered < pixels;) {
        if (!b.Has(at, 1))
            return Refused();
        const std::uint32_t packet = b.U8(at++);
        const std::uint64_t count = (packet & 0x7F) + 1;
        const std::uint64_t bytes = (packet & 0x80) ? pixelBytes : count * pixelBytes;
        if (!b.Has(at, bytes))
            return Refused();
        at += bytes;
        covered += count;
    }
    return header;
}

// TGA has no signature. A file named otherwise is read as one only when its
// header is one that the TGA reader takes: a known image type with a pixel
// size of that type, a colour map exactly for mapped images, and no bits
// beyond the descriptor's origin and alpha.
bool LooksLikeTga(const Bytes& b) {
    if (!b.Has(0, 18))
        return false;
    const std::uint32_t mapType = b.U8(1);
    const std::uint32_t type = b.U8(2) & ~8u; // run-length types are the raw ones + 8
    const std::uint32_t mapBits = b.U8(7);
    const std::uint32_t bits = b.U8(16);
    const bool trueColor = bits == 15 || bits == 16 || bits == 24 || bits == 32;
    const bool mapped = type == 1 && mapType == 1 && bits == 8 && b.Le16(5) != 0 &&
                        (mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    const bool direct = type == 2 && mapType == 0 && trueColor;
    const bool gray = type == 3 && mapType == 0 && bits == 8;
    return b.U8(2) >= 1 && b.U8(2) <= 11 && (mapped || direct || gray) && (b.U8(17) & 0xC0) == 0;
}

} // namespace

ImageHeader CheckImageHeader(const std::uint8_t* data, std::size_t size, bool tgaByName,
                             UINT maxWidth, UINT maxHeight) {
    const Bytes b(data, size);
    if (b.Equals(0, "BM", 2))
        return CheckBmp(b, maxWidth, maxHeight);
    if (b.Equals(0, "\x89PNG\r\n\x1A\n", 8))
        return CheckPng(b, maxWidth, maxHeight);
    if (b.Equals(0, "\xFF\xD8\xFF", 3))
        return CheckJpeg(b, maxWidth, maxHeight);
    if (b.Equals(0, "GIF87a", 6) || b.Equals(0, "GIF89a", 6))
        return CheckGif(b, maxWidth, maxHeight);
    if (tgaByName || LooksLikeTga(b))
        return CheckTga(b, maxWidth, maxHeight);
    return Refused();
}

} // namespace gfx
