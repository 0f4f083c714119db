// Writes the program's icon as a PNG of a freedesktop icon size:
//
//   quarzel-make-icon SIZE OUT.png
//
// The pixels are those of the window's icon: the 32 x 32 image for the
// multiples of 32, the 16 x 16 image for the other multiples of 16 (16, 48),
// enlarged by whole steps so that the pixel art stays sharp.
#include "platform/icon.h"

#include <SDL.h>
#include <SDL_image.h>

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
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(
        0, static_cast<int>(size), static_cast<int>(size), 32, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr) {
        std::fprintf(stderr, "quarzel-make-icon: %s\n", SDL_GetError());
        return 1;
    }
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* from = &image[((y / scale) * source + x / scale) * 4];
            std::uint8_t* to = pixels + static_cast<std::size_t>(y) * surface->pitch + x * 4;
            for (int c = 0; c < 4; ++c)
                to[c] = from[c];
        }
    const bool saved = IMG_SavePNG(surface, argv[2]) == 0;
    SDL_FreeSurface(surface);
    if (!saved) {
        std::fprintf(stderr, "quarzel-make-icon: cannot write %s: %s\n", argv[2], IMG_GetError());
        return 1;
    }
    return 0;
}
