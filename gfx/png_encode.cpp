// The encoder is libspng's, writing into a buffer of its own row by row, so
// that no converted copy of the whole image is made.
#include "gfx/png_encode.h"

#include <spng.h>

#include <limits>
#include <new>

namespace gfx {
namespace {

// Lets unique_ptr own the encoder context, so each early return in EncodePng frees it.
struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Divides the alpha back out of one colour byte, rounding to nearest by adding half the divisor:
// channel 64 at alpha 128 gives (16320 + 64) / 128 = 128. Alpha 0 has no colour to recover and
// would divide by zero, so it gives 0.
std::uint8_t Unpremultiply(std::uint8_t channel, std::uint8_t alpha) {
    if (alpha == 0)
        return 0;
    const unsigned straight = (channel * 255u + alpha / 2u) / alpha;
    // A channel larger than its alpha would pass 255: 200 at alpha 100 gives 510, which the cast
    // alone would wrap to 254.
    return static_cast<std::uint8_t>(straight > 255u ? 255u : straight);
}

// Swaps B, G, R to the R, G, B order PNG stores. `out` must hold 3 bytes a pixel for
// PngAlpha::None and 4 otherwise, as the row buffer in EncodePng does.
void ConvertRow(const std::uint8_t* bgra, std::uint32_t width, PngAlpha alpha, std::uint8_t* out) {
    for (std::uint32_t x = 0; x < width; ++x, bgra += 4) {
        const std::uint8_t a = bgra[3];
        if (alpha == PngAlpha::None) {
            out[0] = bgra[2];
            out[1] = bgra[1];
            out[2] = bgra[0];
            out += 3;
            continue;
        }
        const bool premultiplied = alpha == PngAlpha::Premultiplied;
        out[0] = premultiplied ? Unpremultiply(bgra[2], a) : bgra[2];
        out[1] = premultiplied ? Unpremultiply(bgra[1], a) : bgra[1];
        out[2] = premultiplied ? Unpremultiply(bgra[0], a) : bgra[0];
        out[3] = a;
        out += 4;
    }
}

} // namespace

PngFile EncodePng(const void* pixels, std::uint32_t width, std::uint32_t height, std::size_t pitch,
                  PngAlpha alpha) {
    // PNG's sides are at most 2^31 - 1.
    constexpr std::uint32_t kLargestSide = std::numeric_limits<std::int32_t>::max();
    const std::size_t channels = alpha == PngAlpha::None ? 3 : 4;
    // Dividing the pitch rather than multiplying the width keeps this check from overflowing; a
    // width of 100 needs a pitch of at least 400.
    if (pixels == nullptr || width == 0 || height == 0 || width > kLargestSide ||
        height > kLargestSide || pitch / 4 < width)
        return {};
    std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[width * channels]);
    if (!ctx || !row || spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) != 0)
        return {};
    spng_ihdr header = {};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = static_cast<std::uint8_t>(
        alpha == PngAlpha::None ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    if (spng_set_ihdr(ctx.get(), &header) != 0 ||
        spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                          SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) != 0)
        return {};
    const auto* source = static_cast<const std::uint8_t*>(pixels);
    int status = 0;
    for (std::uint32_t y = 0; y < height && status == 0; ++y) {
        ConvertRow(source + y * pitch, width, alpha, row.get());
        status = spng_encode_row(ctx.get(), row.get(), width * channels);
    }
    // libspng answers the last row with SPNG_EOI, not 0, so any other status means the image is
    // incomplete.
    if (status != SPNG_EOI)
        return {};
    PngFile png;
    int error = 0;
    // The buffer passes to the caller here and comes from malloc, which is why PngFile releases it
    // with free.
    png.bytes.reset(static_cast<std::uint8_t*>(spng_get_png_buffer(ctx.get(), &png.size, &error)));
    if (!png.bytes || error != 0)
        return {};
    return png;
}

} // namespace gfx
