// Where each format's pixels land: row order, run-length packets, colour
// tables, transparency and sample depth, compared pixel for pixel with the
// image as it should look, top row first.
#include "gfx/image_decode.h"

#include <gif_lib.h>
#include <spng.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint32_t>; // A8R8G8B8, top row first

// A 3 x 2 image: red, green, blue over grey, white, a translucent yellow.
const Pixels kImage = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080, 0xFFFFFFFF, 0x80FFFF00};

Bytes TgaHeader(std::uint8_t type, std::uint8_t bits, std::uint8_t descriptor,
                std::uint16_t mapLength = 0, std::uint16_t mapFirst = 0, std::uint8_t mapBits = 0) {
    return {0,
            std::uint8_t(mapLength ? 1 : 0),
            type,
            std::uint8_t(mapFirst),
            std::uint8_t(mapFirst >> 8),
            std::uint8_t(mapLength),
            std::uint8_t(mapLength >> 8),
            mapBits,
            0,
            0,
            0,
            0,
            3,
            0,
            2,
            0,
            bits,
            descriptor};
}

void Append(Bytes& bytes, std::initializer_list<std::uint8_t> more) {
    bytes.insert(bytes.end(), more);
}

// B, G, R (, A) of a pixel of kImage.
void Bgr(Bytes& bytes, std::uint32_t pixel, bool alpha) {
    Append(bytes, {std::uint8_t(pixel), std::uint8_t(pixel >> 8), std::uint8_t(pixel >> 16)});
    if (alpha)
        bytes.push_back(std::uint8_t(pixel >> 24));
}

// kImage's pixels in the order a TGA stores them.
Bytes TgaPixels(bool bottomFirst, bool rightFirst, bool alpha) {
    Bytes bytes;
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column) {
            const int y = bottomFirst ? 1 - row : row;
            const int x = rightFirst ? 2 - column : column;
            Bgr(bytes, kImage[y * 3 + x], alpha);
        }
    return bytes;
}

Bytes Tga(std::uint8_t bits, std::uint8_t descriptor, bool bottomFirst, bool rightFirst) {
    Bytes tga = TgaHeader(2, bits, descriptor);
    const Bytes pixels = TgaPixels(bottomFirst, rightFirst, bits == 32);
    tga.insert(tga.end(), pixels.begin(), pixels.end());
    return tga;
}

Pixels Opaque(Pixels pixels) {
    for (std::uint32_t& p : pixels)
        p |= 0xFF000000u;
    return pixels;
}

// Bottom row first: a run of 2 that ends the row and a raw packet of 2
// that crosses into the next, then a run of 2.
Bytes RunLengthTga() {
    Bytes tga = TgaHeader(10, 24, 0);
    Append(tga, {0x81, 0x10, 0x20, 0x30});
    Append(tga, {0x01, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90});
    Append(tga, {0x81, 0xA0, 0xB0, 0xC0});
    return tga;
}

// Entries 5 to 7 of a 16-bit map (5 bits each, red highest), indices top
// row first; index 4 lies before the map and is black.
Bytes MappedTga() {
    Bytes tga = TgaHeader(1, 8, 0x20, 3, 5, 16);
    Append(tga, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00}); // red, green, blue
    Append(tga, {5, 6, 7, 7, 6, 4});
    return tga;
}

Bytes GrayTga() {
    Bytes tga = TgaHeader(3, 8, 0x20);
    Append(tga, {0, 50, 100, 150, 200, 250});
    return tga;
}

int WriteToBytes(GifFileType* gif, const GifByteType* data, int size) {
    auto* bytes = static_cast<Bytes*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + size);
    return size;
}

// A 2 x 9 GIF of one colour a row from a 16-entry table, entry 3
// transparent; interlaced rows are written in the order the format stores
// them.
Bytes Gif(bool interlaced) {
    Bytes bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, WriteToBytes, &error);
    GifColorType colors[16];
    for (int i = 0; i < 16; ++i)
        colors[i] = {GifByteType(i * 16), GifByteType(255 - i * 16), GifByteType(i)};
    ColorMapObject* map = GifMakeMapObject(16, colors);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 2, 9, 4, 0, map);
    GraphicsControlBlock control{};
    control.TransparentColor = 3;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
    EGifPutImageDesc(gif, 0, 0, 2, 9, interlaced, nullptr);
    const int plain[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const int stored[] = {0, 8, 4, 2, 6, 1, 3, 5, 7};
    for (int row : interlaced ? stored : plain) {
        GifPixelType line[2] = {GifPixelType(row), GifPixelType(row)};
        EGifPutLine(gif, line, 2);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return bytes;
}

Pixels GifPixels() {
    Pixels pixels;
    for (std::uint32_t row = 0; row < 9; ++row) {
        const std::uint32_t alpha = row == 3 ? 0 : 0xFF000000u;
        const std::uint32_t color = alpha | (row * 16) << 16 | (255 - row * 16) << 8 | row;
        pixels.insert(pixels.end(), {color, color});
    }
    return pixels;
}

Bytes Png(const spng_ihdr& ihdr, const Bytes& samples, const spng_plte* plte = nullptr,
          const spng_trns* trns = nullptr) {
    spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(png, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header = ihdr;
    spng_set_ihdr(png, &header);
    if (plte) {
        spng_plte copy = *plte;
        spng_set_plte(png, &copy);
    }
    if (trns) {
        spng_trns copy = *trns;
        spng_set_trns(png, &copy);
    }
    spng_encode_image(png, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    int error = 0;
    auto* data = static_cast<std::uint8_t*>(spng_get_png_buffer(png, &size, &error));
    Bytes bytes(data, data + size);
    std::free(data);
    spng_ctx_free(png);
    return bytes;
}

// Indices 0 to 2 over 3, 2, 1 of a 4-entry palette whose entry 1 is
// translucent and entry 3 transparent.
Bytes PalettePng() {
    spng_plte plte{};
    plte.n_entries = 4;
    const spng_plte_entry entries[] = {
        {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {9, 9, 9, 0}};
    std::memcpy(plte.entries, entries, sizeof entries);
    spng_trns trns{};
    trns.n_type3_entries = 4;
    const std::uint8_t alpha[] = {255, 128, 255, 0};
    std::memcpy(trns.type3_alpha, alpha, sizeof alpha);
    return Png({3, 2, 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0}, {0, 1, 2, 3, 2, 1}, &plte, &trns);
}

// 16-bit RGB (handed to the encoder in host order): each sample's high byte
// is the 8-bit value.
Bytes Rgb16Png() {
    Bytes samples;
    for (std::uint32_t pixel : kImage)
        for (int shift : {16, 8, 0})
            Append(samples, {0x7F, std::uint8_t(pixel >> shift)});
    return Png({3, 2, 16, SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0}, samples);
}

struct Case {
    const char* name;
    Bytes bytes;
    const char* hint;
    unsigned width;
    Pixels pixels;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"TgaBottomRowFirst", Tga(24, 0x00, true, false), "TGA", 3, Opaque(kImage)},
    {"TgaTopRowFirst", Tga(24, 0x20, false, false), "TGA", 3, Opaque(kImage)},
    {"TgaRightToLeft", Tga(24, 0x30, false, true), "TGA", 3, Opaque(kImage)},
    {"Tga32KeepsAlpha", Tga(32, 0x08, true, false), "TGA", 3, kImage},
    {"TgaRunsAcrossRows",
     RunLengthTga(),
     "TGA",
     3,
     {0xFF908070, 0xFFC0B0A0, 0xFFC0B0A0, 0xFF302010, 0xFF302010, 0xFF605040}},
    {"TgaColourMapped",
     MappedTga(),
     "TGA",
     3,
     {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00, 0xFF000000}},
    {"TgaGrey",
     GrayTga(),
     "TGA",
     3,
     {0xFF000000, 0xFF323232, 0xFF646464, 0xFF969696, 0xFFC8C8C8, 0xFFFAFAFA}},
    {"GifPlain", Gif(false), nullptr, 2, GifPixels()},
    {"GifInterlaced", Gif(true), nullptr, 2, GifPixels()},
    {"PngPaletteWithTransparency",
     PalettePng(),
     nullptr,
     3,
     {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x00090909, 0xFF0000FF, 0x8000FF00}},
    {"Png16Bit", Rgb16Png(), nullptr, 3, Opaque(kImage)},
};

class ImageLayoutTest : public testing::TestWithParam<Case> {};

TEST_P(ImageLayoutTest, PixelsLandWhereTheFilePutsThem) {
    const Case& c = GetParam();
    gfx::Image image;
    ASSERT_EQ(gfx::DecodeImageMemory(c.bytes.data(), c.bytes.size(), c.hint, &image),
              gfx::DecodeStatus::Ok);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.pixels.size() / c.width);
    EXPECT_EQ(image.pixels, c.pixels);
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageLayoutTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
