/*
 * Turns an image file or a block of bytes into 32-bit pixels and prepares them as texture levels.
 * A file is first read whole under a size cap, then takes the same path as bytes from a caller:
 * the header is checked, the sides are held against the limits, and the decoder for the format
 * fills the image. DecodeBmp calls back into AllocateImage for its pixel buffer. Colour keying,
 * box resampling and the mip chain work on finished pixels, so they follow a successful decode. No
 * state is kept between calls.
 */
#include "gfx/image_decode.h"

#include "gfx/d3d8_rules.h"
#include "gfx/image_formats.h"
#include "platform/input_file.h"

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
    // Dividing the maximum keeps the test itself from overflowing. With a 32-bit size_t and 32768
    // x 32768, max / 4 / height is 32767, so the width is refused; the product would have wrapped
    // to 0.
    if (static_cast<std::size_t>(width) > max / 4 / height) {
        return false;
    }
    *bytes = static_cast<std::size_t>(width) * height * 4;
    return true;
}

DecodeStatus Decode(const std::uint8_t* data, std::size_t size, bool tgaByName, UINT maxWidth,
                    UINT maxHeight, Image* out) {
    const ImageHeader header = CheckImageHeader(data, size, tgaByName, maxWidth, maxHeight);
    if (header.verdict == ImageHeader::Verdict::TooLarge) {
        return DecodeStatus::TooLarge;
    }
    std::size_t bytes = 0;
    // The byte count is not used further; the call matters for its verdict on the sides, which
    // must pass before a decoder runs.
    if (header.verdict != ImageHeader::Verdict::Ok ||
        !ImageBytes(header.width, header.height, maxWidth, maxHeight, &bytes)) {
        return DecodeStatus::Undecodable;
    }
    switch (header.format) {
    case ImageFormat::Bmp:
        return DecodeBmp(data, size, header, out);
    case ImageFormat::Png:
        return DecodePng(data, size, header, out);
    case ImageFormat::Jpeg:
        return DecodeJpeg(data, size, header, out);
    case ImageFormat::Gif:
        return DecodeGif(data, size, header, out);
    case ImageFormat::Tga:
        return DecodeTga(data, size, header, out);
    }
    // Reached when the format is none of the five above, so such a header ends as a failure
    // instead of an unset status.
    return DecodeStatus::Undecodable;
}

bool IsTgaName(const char* name) {
    // A null name counts as empty and gives no hint.
    const std::size_t length = name ? std::strlen(name) : 0;
    if (length < 3) {
        return false;
    }
    const char* ext = name + length - 3;
    // Setting bit 0x20 folds ASCII capitals to small letters. A bare "TGA" passes, as does
    // "a.tga", but "xtga" fails for want of the dot. The length test comes first so that ext[-1]
    // is not read before the start of the name.
    return (ext[0] | 0x20) == 't' && (ext[1] | 0x20) == 'g' && (ext[2] | 0x20) == 'a' &&
           (length == 3 || ext[-1] == '.');
}

// The most a file of an image within the limits can reasonably take: raw
// 16-bit RGBA, plus room for metadata.
std::size_t FileLimit(UINT maxWidth, UINT maxHeight) {
    // The pixel cap bounds the result even for the widest limits: 32768 x 32768 is cut to 2^26
    // pixels, which gives 512 MiB plus 16 MiB. The product is taken in 64 bits so that it cannot
    // wrap.
    const std::uint64_t pixels = std::min(std::uint64_t{maxWidth} * maxHeight, kMaxImagePixels);
    return static_cast<std::size_t>(pixels * 8 + (std::uint64_t{16} << 20));
}

} // namespace

bool AllocateImage(const ImageHeader& header, Image* out) {
    // The sides are set after the pixels exist, so a failed allocation leaves an empty image and
    // not sides without pixels behind them.
    try {
        out->pixels.assign(std::size_t{header.width} * header.height, 0);
    } catch (const std::bad_alloc&) {
        *out = Image{};
        return false;
    }
    out->width = header.width;
    out->height = header.height;
    return true;
}

namespace {

// The whole file, so that its header and its completeness are checked
// before a decoder sees it.
DecodeStatus ReadImageFile(const char* path, UINT maxWidth, UINT maxHeight,
                           std::vector<std::uint8_t>* bytes) {
    // A FIFO, a device or a directory is a file that cannot be opened.
    std::FILE* file = platform::OpenInputFile(path);
    if (file == nullptr) {
        return DecodeStatus::Missing;
    }
    const std::size_t limit = FileLimit(maxWidth, maxHeight);
    DecodeStatus status = DecodeStatus::Ok;
    try {
        std::uint8_t chunk[1 << 16];
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
            // The subtraction cannot wrap: both callers pass an empty vector, and a chunk is added
            // only after it has been found to fit, so the size stays within the limit.
            if (got > limit - bytes->size()) {
                status = DecodeStatus::TooLarge;
                break;
            }
            bytes->insert(bytes->end(), chunk, chunk + got);
            // A short read means the end of the file or an error, and ferror tells which. A file
            // whose length is a multiple of the chunk size takes one more pass that reads 0 bytes.
            if (got < sizeof chunk) {
                if (std::ferror(file)) {
                    status = DecodeStatus::Undecodable; // a read error
                }
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // Caught here, inside the function, so that the file is still closed below.
        status = DecodeStatus::OutOfMemory;
    }
    std::fclose(file);
    return status;
}

} // namespace

DecodeStatus DecodeImageFile(const char* path, Image* out, UINT maxWidth, UINT maxHeight) {
    *out = Image{};
    std::vector<std::uint8_t> bytes;
    // The image was emptied first, so a file that cannot be read leaves no old pixels with the
    // caller.
    const DecodeStatus status = ReadImageFile(path, maxWidth, maxHeight, &bytes);
    if (status != DecodeStatus::Ok) {
        return status;
    }
    // A name ending in .tga reads a file without a signature as TGA.
    return Decode(bytes.data(), bytes.size(), IsTgaName(path), maxWidth, maxHeight, out);
}

DecodeStatus ReadImageSize(const char* path, UINT* width, UINT* height) {
    *width = 0;
    *height = 0;
    std::vector<std::uint8_t> bytes;
    // Both sides are already 0, so each early return below leaves them at 0.
    const DecodeStatus status = ReadImageFile(path, kMaxImageSide, kMaxImageSide, &bytes);
    if (status != DecodeStatus::Ok) {
        return status;
    }
    const ImageHeader header =
        CheckImageHeader(bytes.data(), bytes.size(), IsTgaName(path), kMaxImageSide, kMaxImageSide);
    if (header.verdict == ImageHeader::Verdict::TooLarge) {
        return DecodeStatus::TooLarge;
    }
    if (header.verdict != ImageHeader::Verdict::Ok) {
        return DecodeStatus::Undecodable;
    }
    *width = header.width;
    *height = header.height;
    return DecodeStatus::Ok;
}

DecodeStatus DecodeImageMemory(const void* data, std::size_t size, const char* typeHint, Image* out,
                               UINT maxWidth, UINT maxHeight) {
    *out = Image{};
    // FileLimit plays no part here, since the bytes are already in memory. A null hint means no
    // TGA hint.
    return Decode(static_cast<const std::uint8_t*>(data), size, IsTgaName(typeHint), maxWidth,
                  maxHeight, out);
}

void ApplyColorKey(Image& image, D3DCOLOR key) {
    // Key 0 could only turn zero pixels into zero, so returning early saves the pass over the
    // image.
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
        // Row y takes source rows y0 up to, but not including, y1. Going from 5 rows to 2 gives 0
        // to 2 and 2 to 5, so neighbouring blocks meet without gap or overlap. The product is in
        // 64 bits.
        const std::uint64_t y0 = y * sh / height;
        std::uint64_t y1 = (y + 1) * sh / height;
        // When enlarging, a block can come out empty: from 2 rows to 4, row 0 gives 0 to 0.
        // Widening it to one row keeps n below from being 0, and y0 + 1 stays inside the source
        // because y0 is less than sh.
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
                // Adding half of n rounds to nearest: 10, 10, 11, 11 sum to 42, and (42 + 2) / 4
                // is 11. An average of bytes is at most 255, so no channel spills into the next.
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
        // With room for the full chain set aside, adding a level does not move the earlier ones.
        chain->reserve(levels);
        chain->push_back(std::move(base));
        while (chain->size() < levels) {
            const Image& last = chain->back();
            // A side that reaches 1 stays there while the other goes on halving: 8 x 2, 4 x 1, 2 x
            // 1, 1 x 1.
            const UINT w = last.width > 1 ? last.width / 2 : 1;
            const UINT h = last.height > 1 ? last.height / 2 : 1;
            chain->push_back(BoxResample(last, w, h));
        }
    } catch (const std::bad_alloc&) {
        // Drops the levels already built, so a caller sees a complete chain or an empty one.
        chain->clear();
        return false;
    }
    return true;
}

} // namespace gfx
