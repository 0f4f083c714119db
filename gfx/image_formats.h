// The decoders behind DecodeImageMemory, one per format. Each is given bytes
// whose header CheckImageHeader accepted (its sides within the limits, the
// file complete as far as the header check can tell) and fills `out` with
// A8R8G8B8 words, top row first; files without alpha come out opaque.
#pragma once

#include "gfx/image_decode.h"
#include "gfx/image_header.h"

#include <cstddef>
#include <cstdint>

namespace gfx {

DecodeStatus DecodeBmp(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out);
DecodeStatus DecodePng(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out);
DecodeStatus DecodeJpeg(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                        Image* out);
DecodeStatus DecodeGif(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out);
DecodeStatus DecodeTga(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out);

// Sizes `out` for the header's sides, all pixels 0; false when memory runs
// out.
bool AllocateImage(const ImageHeader& header, Image* out);

// A JPEG with more scans than this is refused: each scan of a progressive
// file costs a pass over the whole image.
constexpr int kMaxJpegScans = 100;

} // namespace gfx
