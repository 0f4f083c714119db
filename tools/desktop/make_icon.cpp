// Writes the program's icon as a PNG of a freedesktop icon size:
//
//   quarzel-make-icon SIZE OUT.png
//
// The pixels are those of the window's icon: the 32 x 32 image for the
// multiples of 32, the 16 x 16 image for the other multiples of 16 (16, 48),
// enlarged by whole steps so that the pixel art stays sharp.
#include "gfx/png_encode.h"
#include "platform/icon.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: quarzel-make-icon SIZE OUT.png\n", stderr);
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[1], &end, 10);
    const int source = size % 32 == 0 ? 32 : 16;
    if (*end != '\0' || size < 16 || size > 1024 || size % source != 0) {
        std::fprintf(stderr, "quarzel-make-icon: SIZE must be a multiple of 16 up to 1024\n");
        return 2;
    }
    const int scale = static_cast<int>(size) / source;
    const std::vector<std::uint8_t> image = platform::IconRgba(source);
    // R, G, B, A bytes into the B, G, R, A words the encoder takes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* from = &image[((y / scale) * source + x / scale) * 4];
            std::uint8_t* to = &pixels[(static_cast<std::size_t>(y) * size + x) * 4];
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    const gfx::PngFile png = gfx::EncodePng(
        pixels.data(), static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size),
        static_cast<std::size_t>(size) * 4, gfx::PngAlpha::Straight);
    std::FILE* out = png.size ? std::fopen(argv[2], "wb") : nullptr;
    bool saved = out && std::fwrite(png.bytes.get(), 1, png.size, out) == png.size;
    if (out)
        saved = std::fclose(out) == 0 && saved;
    if (!saved) {
        std::fprintf(stderr, "quarzel-make-icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
