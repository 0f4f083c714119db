#include "scene_fixture.h"
#include "viewer/screenshot.h"

#include <fstream>
#include <iterator>

namespace viewertest {
namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t U32At(const std::vector<std::uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int ScreenshotFiles() {
    int n = 0;
    for (const fs::directory_entry& e : fs::directory_iterator("."))
        n += e.path().filename().string().starts_with("screen");
    return n;
}

class ScreenshotTest : public SceneTest {
  protected:
    // A display of width x height whose pixels are A8R8G8B8 words, all
    // black when none are given.
    void Screen(UINT width, UINT height, std::vector<std::uint32_t> pixels = {}) {
        if (pixels.empty())
            pixels.assign(size_t(width) * height, 0xFF000000u);
        recording::SetDisplayMode(width, height, D3DFMT_X8R8G8B8);
        recording::SetFrontBuffer(width, height, pixels);
        MakeDevice();
    }
    void Save() { WriteScreenshot(g_device); }
};

TEST_F(ScreenshotTest, WritesA24BitBottomUpBmp) {
    // 3 x 2: row 0 red, green, blue; row 1 white, black, a grey with alpha.
    Screen(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0x80123456});
    Save();
    const std::vector<std::uint8_t> expected = {
        // BITMAPFILEHEADER: "BM", file size 54 + 12 * 2, reserved, offset 54.
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        // BITMAPINFOHEADER: 40, width 3, height 2, 1 plane, 24 bits,
        // BI_RGB, image size 24, then four zero fields.
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0, //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // The bottom row first, blue, green, red; 9 bytes padded to 12 with zeros.
        0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0, 0, 0, //
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0};
    EXPECT_EQ(ReadAll("screen000.bmp"), expected);
}

TEST_F(ScreenshotTest, PadsRowsOf1366PixelsTo4100Bytes) {
    const UINT width = 1366, height = 3;
    std::vector<std::uint32_t> pixels(width * height, 0xFFFFFFFF);
    pixels[0] = 0xFFFF0000; // top-left red
    Screen(width, height, pixels);
    Save();
    std::vector<std::uint8_t> file = ReadAll("screen000.bmp");
    ASSERT_EQ(file.size(), 54u + 4100 * height);
    EXPECT_EQ(U32At(file, 2), 54u + 4100 * height);
    EXPECT_EQ(U32At(file, 18), width);
    EXPECT_EQ(U32At(file, 22), height);
    EXPECT_EQ(U32At(file, 34), 4100u * height);
    for (UINT row = 0; row < height; ++row) {
        size_t end = 54 + (row + 1) * 4100;
        EXPECT_EQ(file[end - 3], 0xFF) << row; // the last pixel's red
        EXPECT_EQ(file[end - 2], 0) << row;    // padding
        EXPECT_EQ(file[end - 1], 0) << row;
    }
    // The top-left pixel is the first of the last row.
    size_t topLeft = 54 + (height - 1) * 4100;
    EXPECT_EQ(file[topLeft], 0x00);
    EXPECT_EQ(file[topLeft + 1], 0x00);
    EXPECT_EQ(file[topLeft + 2], 0xFF);
}

TEST_F(ScreenshotTest, RowsWithoutPaddingWhenTheTripleIsAMultipleOfFour) {
    Screen(640, 2, std::vector<std::uint32_t>(640 * 2, 0xFF808080));
    Save();
    EXPECT_EQ(fs::file_size("screen000.bmp"), 54u + 3 * 640 * 2);
}

TEST_F(ScreenshotTest, TakesTheFirstFreeNameAndFillsAGap) {
    Screen(2, 2);
    for (int n = 0; n < 5; ++n)
        WriteBytes("screen00" + std::to_string(n) + ".bmp", {'o', 'l', 'd'});
    Save();
    EXPECT_EQ(fs::file_size("screen005.bmp"), 54u + 8 * 2);
    fs::remove("screen002.bmp");
    Save();
    EXPECT_EQ(fs::file_size("screen002.bmp"), 54u + 8 * 2);
    for (int n : {0, 1, 3, 4})
        EXPECT_EQ(ReadAll("screen00" + std::to_string(n) + ".bmp"),
                  (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    Save();
    EXPECT_TRUE(fs::exists("screen006.bmp"));
    EXPECT_EQ(ScreenshotFiles(), 7);
}

TEST_F(ScreenshotTest, NamesHaveThreeDigits) {
    Screen(1, 1, {0xFF000000});
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "screen%03d.bmp", n);
        WriteBytes(name, {});
    }
    Save();
    EXPECT_TRUE(fs::exists("screen100.bmp"));
    EXPECT_EQ(ScreenshotFiles(), 101);
}

TEST_F(ScreenshotTest, WithEveryNameTakenTheScreenshotIsDropped) {
    Screen(1, 1, {0xFFFF0000});
    for (int n = 0; n < kScreenshotNames; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "screen%03d.bmp", n);
        WriteBytes(name, {static_cast<std::uint8_t>(n)});
    }
    Save();
    EXPECT_EQ(ScreenshotFiles(), kScreenshotNames);
    EXPECT_FALSE(fs::exists("screen999.bmp"));
    EXPECT_EQ(ReadAll("screen998.bmp"), (std::vector<std::uint8_t>{998 & 0xFF}));
}

// A name is taken by creating it exclusively: a link under a free-looking
// name (a dangling one cannot be opened for reading) is not followed.
TEST_F(ScreenshotTest, NeverWritesThroughALink) {
    Screen(1, 1, {0xFFFF0000});
    fs::create_symlink("elsewhere.bmp", "screen000.bmp");
    Save();
    EXPECT_FALSE(fs::exists("elsewhere.bmp"));
    EXPECT_TRUE(fs::is_symlink("screen000.bmp"));
    EXPECT_EQ(fs::file_size("screen001.bmp"), 54u + 4);
}

TEST_F(ScreenshotTest, DeviceFailuresLeaveNoFileAndNothingAllocated) {
    const recording::Fail failures[] = {recording::Fail::CreateImageSurface,
                                        recording::Fail::GetFrontBuffer,
                                        recording::Fail::SurfaceLockRect};
    Screen(2, 2);
    int live = recording::LiveObjects();
    for (recording::Fail failure : failures) {
        recording::FailCall(failure);
        Save();
        EXPECT_EQ(ScreenshotFiles(), 0) << static_cast<int>(failure);
        EXPECT_EQ(recording::LiveObjects(), live) << static_cast<int>(failure);
    }
    Save(); // and the next one works again
    EXPECT_EQ(ScreenshotFiles(), 1);
    EXPECT_EQ(recording::LiveObjects(), live);
}

// A full disk, played by a file size limit: a short file is no screenshot.
TEST_F(ScreenshotTest, AFileThatCannotBeWrittenWhollyIsRemoved) {
    Screen(64, 64);
    WithFullDisk([&] { Save(); });
    EXPECT_EQ(ScreenshotFiles(), 0);
    Save();
    EXPECT_EQ(fs::file_size("screen000.bmp"), 54u + 3 * 64 * 64);
}

TEST_F(ScreenshotTest, ReadsTheWholeDisplayInOrder) {
    Screen(2, 2);
    recording::ClearCalls();
    Save();
    EXPECT_TRUE(InOrder(recording::Calls(), {{"GetDisplayMode"},
                                             {"CreateImageSurface", {2, 2, D3DFMT_A8R8G8B8}},
                                             {"GetFrontBuffer"},
                                             {"GetDesc"},
                                             {"LockRect", {D3DLOCK_READONLY}},
                                             {"UnlockRect"},
                                             {"Release"}}));
}

} // namespace
} // namespace viewertest
