// Images known by their content rather than their name: CMYK JPEGs, which
// store inks rather than light, and TGA files under another extension.
#include "gfx/image_decode.h"
#include "tests/common/jpeg_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Rgb {
    int r, g, b;
};

// A solid 8 x 8 JPEG of four components, as libjpeg writes them: stored as
// CMYK or transformed to YCCK, with or without Adobe's APP14 segment.
Bytes FourComponentJpeg(const std::uint8_t stored[4], J_COLOR_SPACE space, bool adobe) {
    Bytes row;
    for (int x = 0; x < 8; ++x)
        row.insert(row.end(), stored, stored + 4);
    return testjpeg::Write(4, JCS_CMYK, row, [&](jpeg_compress_struct& info) {
        jpeg_set_colorspace(&info, space);
        info.write_Adobe_marker = adobe ? TRUE : FALSE;
        jpeg_set_quality(&info, 100, TRUE);
    });
}

// A 2 x 2 TGA of 24-bit pixels, top row first: raw, or as one run.
Bytes Tga(bool runLength, Rgb color) {
    Bytes tga(18, 0);
    tga[2] = runLength ? 10 : 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga[17] = 0x20;
    const std::uint8_t pixel[3] = {static_cast<std::uint8_t>(color.b),
                                   static_cast<std::uint8_t>(color.g),
                                   static_cast<std::uint8_t>(color.r)};
    // Byte by byte: GCC 12 at -O3 warns falsely (-Warray-bounds) on a range
    // insert into this vector.
    if (runLength)
        tga.push_back(0x83);
    for (int i = 0; i < (runLength ? 1 : 4); ++i)
        for (std::uint8_t byte : pixel)
            tga.push_back(byte);
    return tga;
}

struct Case {
    const char* name;
    const char* fileName;
    Bytes bytes;
    gfx::DecodeStatus status;
    Rgb color; // of every pixel, when decoded
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ImageContentTest : public testing::TestWithParam<Case> {};

TEST_P(ImageContentTest, DecodesAsItsContentSays) {
    const Case& c = GetParam();
    const fs::path path = fs::temp_directory_path() /
                          ("quarzel-content-" + std::to_string(getpid()) + "-" + c.fileName);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    gfx::Image image;
    EXPECT_EQ(gfx::DecodeImageFile(path.c_str(), &image), c.status);
    fs::remove(path);
    if (c.status != gfx::DecodeStatus::Ok)
        return;
    ASSERT_FALSE(image.pixels.empty());
    for (std::uint32_t pixel : image.pixels) {
        // JPEG is lossy even at its best quality: a little off is the same.
        EXPECT_EQ(pixel >> 24, 0xFFu);
        EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), c.color.r, 3);
        EXPECT_NEAR(static_cast<int>((pixel >> 8) & 0xFF), c.color.g, 3);
        EXPECT_NEAR(static_cast<int>(pixel & 0xFF), c.color.b, 3);
    }
}

// Orange: no cyan, half magenta, full yellow, no black. Adobe's files hold
// 255 - ink; others the ink itself. They were drawn with red and blue
// swapped and black ignored.
const std::uint8_t kOrangeInverted[4] = {255, 127, 0, 255};
const std::uint8_t kOrangeInk[4] = {0, 128, 255, 0};
const std::uint8_t kHalfBlackInk[4] = {0, 0, 0, 128};
const std::uint8_t kHalfBlackInverted[4] = {255, 255, 255, 127};

const Case kCases[] = {
    {"AdobeYcck",
     "a.jpg",
     FourComponentJpeg(kOrangeInverted, JCS_YCCK, true),
     gfx::DecodeStatus::Ok,
     {255, 127, 0}},
    {"AdobeCmyk",
     "b.jpg",
     FourComponentJpeg(kOrangeInverted, JCS_CMYK, true),
     gfx::DecodeStatus::Ok,
     {255, 127, 0}},
    {"AdobeBlack",
     "c.jpg",
     FourComponentJpeg(kHalfBlackInverted, JCS_YCCK, true),
     gfx::DecodeStatus::Ok,
     {127, 127, 127}},
    {"PlainCmyk",
     "d.jpg",
     FourComponentJpeg(kOrangeInk, JCS_CMYK, false),
     gfx::DecodeStatus::Ok,
     {255, 127, 0}},
    {"PlainBlack",
     "e.jpg",
     FourComponentJpeg(kHalfBlackInk, JCS_CMYK, false),
     gfx::DecodeStatus::Ok,
     {127, 127, 127}},
    // A TGA named otherwise, as a Windows tool may leave it, decodes by its
    // header; bytes that only look like nothing stay undecodable.
    {"TgaNamedPng", "rock.png", Tga(false, {10, 200, 30}), gfx::DecodeStatus::Ok, {10, 200, 30}},
    {"RunLengthTgaNamedBmp",
     "rock.bmp",
     Tga(true, {10, 200, 30}),
     gfx::DecodeStatus::Ok,
     {10, 200, 30}},
    {"TgaWithoutExtension", "rock", Tga(false, {1, 2, 3}), gfx::DecodeStatus::Ok, {1, 2, 3}},
    {"TextNamedPng",
     "notes.png",
     Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 'n', 'o', 't', ' ',
           'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '.', '\n'},
     gfx::DecodeStatus::Undecodable,
     {}},
    {"ZerosNamedPng", "zeros.png", Bytes(64, 0), gfx::DecodeStatus::Undecodable, {}},
};

INSTANTIATE_TEST_SUITE_P(Files, ImageContentTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
