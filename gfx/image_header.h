// What an image file claims before any decoder sees it. Decoders allocate
// the full image as soon as they have read its size, and some turn a cut-off
// file into an image with garbage rows, so the size and the completeness of
// the file are checked here first.
#pragma once

#include "gfx/d3d8.h"

#include <cstddef>
#include <cstdint>

namespace gfx {

enum class ImageFormat { Bmp, Png, Jpeg, Gif, Tga };

struct ImageHeader {
    enum class Verdict {
        Ok,
        Undecodable, // no format of ours, or a file cut off or inconsistent
        TooLarge,    // a side beyond the limit, or more than kMaxImagePixels
    };
    Verdict verdict = Verdict::Undecodable;
    ImageFormat format = ImageFormat::Bmp;
    UINT width = 0;
    UINT height = 0;
    // A JPEG of four components: CMYK, or YCCK, which the decoder makes CMYK.
    bool cmyk = false;
    // An APP14 "Adobe" segment: Adobe's applications store CMYK inverted.
    bool adobe = false;
};

// BMP, PNG, JPEG and GIF are known by their signatures whatever the name
// says; a file with none of them is read as TGA, which has no signature,
// when `tgaByName` (the name ends in .tga) or its header looks like one (a
// TGA named .png, as a Windows tool may have left it). The sides must not exceed
// `maxWidth` x `maxHeight`, nor the pixels kMaxImagePixels; the size is
// judged before the completeness of the file. Nothing is allocated.
ImageHeader CheckImageHeader(const std::uint8_t* data, std::size_t size, bool tgaByName,
                             UINT maxWidth, UINT maxHeight);

} // namespace gfx
