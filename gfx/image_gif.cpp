// GIF through giflib: the first image only, read line by line into a buffer
// of the size its descriptor gave, which the header check bounded.
#include "gfx/image_formats.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace gfx {
namespace {

// A read cursor over the caller's bytes, which it does not own. `at` never passes `size`, because
// Read advances it by no more than what is left.
struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at;
};

// giflib calls this for its input, with the Source that DGifOpen was given in UserData. At the end
// of the data it returns fewer bytes than asked, down to 0, and giflib takes the short count as a
// read error.
int Read(GifFileType* gif, GifByteType* buffer, int count) {
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t left = source->size - source->at;
    // A negative count must become 0 before the cast, which would turn it into a huge size.
    const std::size_t n = count < 0 ? 0 : std::min<std::size_t>(left, std::size_t(count));
    std::memcpy(buffer, source->data + source->at, n);
    source->at += n;
    return static_cast<int>(n);
}

struct GifClose {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// Interlaced images store every 8th row from 0, every 8th from 4, every 4th
// from 2, then every 2nd from 1.
std::vector<UINT> RowOrder(UINT height, bool interlaced) {
    std::vector<UINT> order;
    order.reserve(height);
    if (!interlaced) {
        for (UINT y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    // Ten interlaced rows come out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: each row once.
    // In a short image a pass may start past the last row and add nothing.
    constexpr UINT kStart[] = {0, 4, 2, 1};
    constexpr UINT kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (UINT y = kStart[pass]; y < height; y += kStep[pass])
            order.push_back(y);
    return order;
}

DecodeStatus ReadFirstImage(GifFileType* gif, const ImageHeader& header, Image* out) {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return DecodeStatus::Undecodable;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return DecodeStatus::Undecodable;
            // The last graphic control block before the image names its
            // transparent index.
            GraphicsControlBlock control{};
            // block[0] is the sub-block's length and its data starts at block + 1. A control block
            // without the transparency flag sets `transparent` back to NO_TRANSPARENT_COLOR, which
            // is negative and so fails the range test below.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
                DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                transparent = control.TransparentColor;
            // The remaining sub-blocks must be read up to the terminator, where `block` becomes
            // null, before giflib can read the next record type.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return DecodeStatus::Undecodable;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return DecodeStatus::Undecodable; // the trailer before any image
        break;
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR)
        return DecodeStatus::Undecodable;
    const GifImageDesc& desc = gif->Image;
    // `line` and the pixels are sized from the header while DGifGetLine is given desc.Width, so
    // the two must agree. The signs are tested before the casts to UINT.
    if (desc.Width <= 0 || desc.Height <= 0 || UINT(desc.Width) != header.width ||
        UINT(desc.Height) != header.height)
        return DecodeStatus::Undecodable;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->Colors == nullptr)
        return DecodeStatus::Undecodable;
    // All 256 entries are filled, so any byte-sized index is in range; those past the file's table
    // give opaque black.
    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = 0xFF000000u;
        if (i < map->ColorCount) {
            const GifColorType& c = map->Colors[i];
            palette[i] |= std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
        }
    }
    // The transparent entry keeps its colour with alpha 0.
    if (transparent >= 0 && transparent < 256)
        palette[transparent] &= 0x00FFFFFFu;
    if (!AllocateImage(header, out))
        return DecodeStatus::OutOfMemory;
    try {
        std::vector<GifPixelType> line(header.width);
        for (const UINT y : RowOrder(header.height, desc.Interlace)) {
            // Lines arrive in stored order, and `y` is where each belongs in the image. A failure
            // midway drops the rows already written.
            if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) {
                *out = Image{};
                return DecodeStatus::Undecodable;
            }
            std::uint32_t* row = &out->pixels[std::size_t{y} * header.width];
            for (UINT x = 0; x < header.width; ++x)
                row[x] = palette[line[x]];
        }
    } catch (const std::bad_alloc&) {
        *out = Image{};
        return DecodeStatus::OutOfMemory;
    }
    return DecodeStatus::Ok;
}

} // namespace

DecodeStatus DecodeGif(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out) {
    // Declared before `gif` so that it outlives it; DGifOpen already calls Read for the signature
    // and screen descriptor.
    Source source{data, size, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&source, Read, &error));
    if (!gif)
        return error == D_GIF_ERR_NOT_ENOUGH_MEM ? DecodeStatus::OutOfMemory
                                                 : DecodeStatus::Undecodable;
    return ReadFirstImage(gif.get(), header, out);
}

} // namespace gfx
