// data/font.bmp: its cell layout, and that it is what tools/make_font makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kFontImage = std::string(QUARZEL_SOURCE_DIR) + "/data/font.bmp";

std::vector<std::uint8_t> ReadBytes(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::uint32_t Little(const std::vector<std::uint8_t>& bytes, size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes.at(offset + i);
    }
    return value;
}

// Grey level of pixel (x, y), y from the top, of a bottom-up 24-bit
// 256 x 256 BMP; the three channels must agree (white on black).
int Grey(const std::vector<std::uint8_t>& bmp, int x, int y) {
    const size_t at = Little(bmp, 10, 4) + static_cast<size_t>(255 - y) * 768 + 3 * x;
    EXPECT_TRUE(bmp.at(at) == bmp.at(at + 1) && bmp.at(at) == bmp.at(at + 2))
        << "pixel " << x << ", " << y << " is not grey";
    return bmp.at(at);
}

TEST(FontImage, HoldsTwoGlyphSetsInSixteenPixelCells) {
    const auto bmp = ReadBytes(kFontImage);
    ASSERT_GE(bmp.size(), 54u);
    ASSERT_EQ(bmp[0], 'B');
    ASSERT_EQ(bmp[1], 'M');
    EXPECT_EQ(Little(bmp, 2, 4), bmp.size());
    ASSERT_EQ(Little(bmp, 18, 4), 256u) << "width";
    ASSERT_EQ(Little(bmp, 22, 4), 256u) << "height, rows bottom-up";
    ASSERT_EQ(Little(bmp, 28, 2), 24u) << "bits a pixel";
    ASSERT_EQ(Little(bmp, 30, 4), 0u) << "uncompressed";
    ASSERT_EQ(bmp.size(), Little(bmp, 10, 4) + 256u * 768u);

    for (int cell = 0; cell < 256; ++cell) {
        const int set = cell / 128;
        const int code = 32 + cell % 128;
        int inkLeft = 16, inkRight = -1, inkTop = 16, inkBottom = -1, brightest = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int grey = Grey(bmp, (cell % 16) * 16 + x, (cell / 16) * 16 + y);
                if (grey != 0) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                    inkTop = std::min(inkTop, y);
                    inkBottom = std::max(inkBottom, y);
                    brightest = std::max(brightest, grey);
                }
            }
        }
        SCOPED_TRACE("glyph set " + std::to_string(set) + ", code " + std::to_string(code));
        if (code > 32 && code < 127) {
            // Anti-aliased: thin strokes between pixel columns stay below 255.
            EXPECT_GE(brightest, 192) << "a visible glyph has near-white in it";
            // Drawn 11 units apart, a glyph keeps to its own 11 columns; and
            // as linear filtering mixes in the texels around a quad's cell,
            // each cell keeps a black border: row 0, row 15, column 0.
            EXPECT_GE(inkLeft, 1);
            EXPECT_LE(inkRight, 10);
            EXPECT_GE(inkTop, 1);
            EXPECT_LE(inkBottom, 14);
        } else {
            EXPECT_EQ(brightest, 0) << "space, DEL and unused cells are black";
        }
    }
}

// The committed image is the generator's output, byte for byte.
TEST(FontImage, EqualsTheGeneratorsOutput) {
    const std::string generator = QUARZEL_MAKE_FONT;
    if (generator.empty()) {
        GTEST_SKIP() << "make_font was not built: SDL2_ttf is missing";
    }
    for (const char* font : {QUARZEL_FONT_REGULAR, QUARZEL_FONT_BOLD}) {
        if (!std::filesystem::exists(font)) {
            GTEST_SKIP() << font << " is missing (package fonts-dejavu-core)";
        }
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("quarzel-make-font-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto output = (dir / "font.bmp").string();
    const std::string command = "'" + generator + "' '" + output + "' '" + QUARZEL_FONT_REGULAR +
                                "' '" + QUARZEL_FONT_BOLD + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto made = ReadBytes(output);
    const auto committed = ReadBytes(kFontImage);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(made.size(), committed.size());
    EXPECT_TRUE(made == committed) << "run `ninja font_image` and commit data/font.bmp";
}

} // namespace
