// PNG through libspng, with limits on the image, on every chunk and on the
// chunks it keeps, and checksums enforced on every chunk.
#include "gfx/image_formats.h"

#include <spng.h>

#include <memory>

namespace gfx {
namespace {

// Text, ICC profiles and other metadata are never used; the image data is
// streamed, not held.
constexpr std::size_t kChunkLimit = std::size_t{4} << 20;
constexpr std::size_t kChunkCacheLimit = std::size_t{16} << 20;

struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

} // namespace

DecodeStatus DecodePng(const std::uint8_t* data, std::size_t size, const ImageHeader& header,
                       Image* out) {
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
    if (!context)
        return DecodeStatus::OutOfMemory;
    spng_ctx* png = context.get();
    if (spng_set_image_limits(png, header.width, header.height) != 0 ||
        spng_set_chunk_limits(png, kChunkLimit, kChunkCacheLimit) != 0 ||
        spng_set_crc_action(png, SPNG_CRC_ERROR, SPNG_CRC_ERROR) != 0 ||
        spng_set_png_buffer(png, data, size) != 0)
        return DecodeStatus::Undecodable;
    spng_ihdr ihdr{};
    if (spng_get_ihdr(png, &ihdr) != 0 || ihdr.width != header.width ||
        ihdr.height != header.height)
        return DecodeStatus::Undecodable;
    std::size_t bytes = 0;
    if (spng_decoded_image_size(png, SPNG_FMT_RGBA8, &bytes) != 0 ||
        bytes != std::size_t{header.width} * header.height * 4)
        return DecodeStatus::Undecodable;
    if (!AllocateImage(header, out))
        return DecodeStatus::OutOfMemory;
    // A single transparent palette entry or grey level becomes alpha 0.
    const int result =
        spng_decode_image(png, out->pixels.data(), bytes, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    if (result != 0) {
        *out = Image{};
        return result == SPNG_EMEM ? DecodeStatus::OutOfMemory : DecodeStatus::Undecodable;
    }
    // R, G, B, A bytes into A8R8G8B8 words.
    for (std::uint32_t& pixel : out->pixels) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&pixel);
        pixel =
            std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
    return DecodeStatus::Ok;
}

} // namespace gfx
