// The sample generator's texture images and their BMP and PNG encoders.
#pragma once

#include "tools/sample_numbers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sample {

struct Image {
    int width, height;
    std::vector<std::uint8_t> rgb; // top row first
    Image(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3) {}
    // The loader keys out opaque black, so no texel may be exactly (0, 0, 0).
    void Set(int x, int y, double r, double g, double b) {
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        p[0] = static_cast<std::uint8_t>(Clamp(r, 8, 255) + 0.5);
        p[1] = static_cast<std::uint8_t>(Clamp(g, 8, 255) + 0.5);
        p[2] = static_cast<std::uint8_t>(Clamp(b, 8, 255) + 0.5);
    }
};

// 24-bit uncompressed BMP with a BITMAPINFOHEADER: rows bottom-up, B G R,
// each row padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp(const Image& image);
// 8-bit RGB PNG with stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> EncodePng(const Image& image);

// Tileable grey-brown granite with dark mica grains and thin quartz veins.
Image RockTexture();
// Milky quartz, clearer and bluish toward the tip (v = 1). Tileable across u.
Image QuartzTexture();

} // namespace sample
