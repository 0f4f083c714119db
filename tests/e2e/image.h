// Images the end-to-end tests look at: the viewer's screenshots and what
// they count in them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace e2e {

// Decodes screenshots into top-down RGB and counts the pixels of a rectangle that pass a test.
// ReadBmp turns a file's bytes into an Image, and CountIf walks a Region of it, with Lit as its
// brightness case. A width of 0 means no complete picture was read, so callers can poll.
struct Rgb {
    int r, g, b;
};

// Top row first, 3 bytes a pixel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb At(int x, int y) const {
        const std::uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * width + x)];
        return {p[0], p[1], p[2]};
    }
};

struct Region {
    int x, y, width, height;
};

// A file that cannot be opened gives an empty vector, which ReadBmp's size check then rejects.
inline std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t U32(const std::vector<std::uint8_t>& b, size_t at) {
    // Without the cast, a top byte of 128 or more would be shifted into int's sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A 24-bit bottom-up BMP as the viewer writes it; empty when it is not one.
inline Image ReadBmp(const std::filesystem::path& path) {
    std::vector<std::uint8_t> b = ReadAll(path);
    Image image;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || b[28] != 24)
        return image;
    int width = static_cast<int>(U32(b, 18));
    int height = static_cast<int>(U32(b, 22));
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
    size_t stride = (3 * static_cast<size_t>(width) + 3) & ~size_t(3);
    // The exact size also rejects a file still being written.
    if (b.size() != 54 + stride * height)
        return image;
    image.width = width;
    image.height = height;
    image.rgb.resize(3 * static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = &b[54 + (height - 1 - y) * stride + 3 * x];
            std::uint8_t* q = &image.rgb[3 * (static_cast<size_t>(y) * width + x)];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    return image;
}

template <class Pred> int CountIf(const Image& image, Region r, Pred pred) {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            n += pred(image.At(x, y));
    return n;
}

inline int Lit(const Image& image, Region r) {
    // The sum must exceed 30: (10, 10, 10) is dark, (11, 10, 10) lit.
    return CountIf(image, r, [](Rgb c) { return c.r + c.g + c.b > 30; });
}

} // namespace e2e
