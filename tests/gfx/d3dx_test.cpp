// D3DX over the recording device: the projection matrices, and texture
// loading from files that the test writes itself.
#include "gfx/d3d8_rules.h"
#include "gfx/d3dx8.h"
#include "gfx/image_decode.h"
#include "gfx/recording.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// D3D multiplies row vectors, so the 1 at the end of the third row makes w equal to the view depth
// z, which is what makes the matrix left-handed. The third column puts the near plane at 0 and the
// far plane at 1: z = 100 gives (100 x 100 - 10) / 99.9 = 100, and divided by w = 100 that is 1.
TEST(D3dxMatrixTest, PerspectiveFovIsLeftHandedWithDepthZeroToOne) {
    D3DXMATRIX m;
    ASSERT_EQ(D3DXMatrixPerspectiveFovLH(&m, 0.7853982f, 800.0f / 600.0f, 0.1f, 100.0f), &m);
    // The cotangent of half the vertical angle scales y; x is scaled by the same value over the
    // aspect ratio, 600 / 800 = 0.75.
    const float s = 1.0f / std::tan(0.7853982f / 2);
    const float expected[4][4] = {
        {s * 0.75f, 0, 0, 0}, {0, s, 0, 0}, {0, 0, 100.0f / 99.9f, 1}, {0, 0, -10.0f / 99.9f, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-5) << "row " << r << " column " << c;
        }
    }
    // Plain numbers check the angle once more without the formula that the table above shares:
    // 2.4142 x 0.75 = 1.8107.
    EXPECT_NEAR(m._11, 1.8107f, 1e-4);
    EXPECT_NEAR(m._22, 2.4142f, 1e-4);
}

// The translation stands in the last row: x / 400 - 1 takes 0 to -1 and 800 to 1, y / 300 - 1 does
// the same for 0 and 600, and z / 2 + 0.5 takes -1 to 0 and 1 to 1. Y grows upwards, since bottom
// is 0 and top is 600.
TEST(D3dxMatrixTest, OrthoOffCenterMapsTheVirtualScreen) {
    D3DXMATRIX m;
    ASSERT_EQ(D3DXMatrixOrthoOffCenterLH(&m, 0, 800, 0, 600, -1, 1), &m);
    const float expected[4][4] = {
        {1.0f / 400, 0, 0, 0}, {0, 1.0f / 300, 0, 0}, {0, 0, 0.5f, 0}, {-1, -1, 0.5f, 1}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_FLOAT_EQ(m.m[r][c], expected[r][c]) << "row " << r << " column " << c;
        }
    }
}

TEST(ImageDecodeTest, FullChainLevelCounts) {
    struct Case {
        UINT w, h, levels;
    };
    // The longer side alone decides the count, halved with the remainder dropped until it is 1: 5,
    // 2, 1 are three levels, and 3 x 1024 has as many as 1024 x 768.
    for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{5, 3, 3}, Case{256, 1, 9},
                          Case{1024, 768, 11}, Case{3, 1024, 11}}) {
        EXPECT_EQ(gfx::FullLevelCount(c.w, c.h), c.levels) << c.w << " x " << c.h;
    }
}

// Five columns into two gives blocks of two and three columns, so no source pixel is left out of
// the average.
TEST(ImageDecodeTest, BoxResampleGivesOddSidesToTheLastBlock) {
    gfx::Image row;
    row.width = 5;
    row.height = 1;
    // Blue channel 10, 20, 30, 40, 60; alpha 255.
    row.pixels = {0xFF00000Au, 0xFF000014u, 0xFF00001Eu, 0xFF000028u, 0xFF00003Cu};
    const gfx::Image half = gfx::BoxResample(row, 2, 1);
    ASSERT_EQ(half.pixels.size(), 2u);
    EXPECT_EQ(half.pixels[0], 0xFF00000Fu); // (10 + 20) / 2
    EXPECT_EQ(half.pixels[1], 0xFF00002Bu); // (30 + 40 + 60) / 3 = 43.3
    // Works from the already rounded 15 and 43, as a mip chain does. The mean of the five source
    // pixels would be 160 / 5 = 32, not 29.
    const gfx::Image one = gfx::BoxResample(half, 1, 1);
    EXPECT_EQ(one.pixels[0], 0xFF00001Du); // (15 + 43 + 1) / 2 = 29
}

// Writes test images with SDL into a directory of the test's own.
class TextureLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quarzel-d3dx-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place, so it needs the string's own buffer,
        // and `pattern` is the directory's path only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;

        // The recording is global to the process: it is emptied before the first object is made,
        // so that counts and calls start afresh for each test.
        recording::Reset();
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.Windowed = TRUE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &params, &device),
                  D3D_OK);
        // Taken with the interface and the device alive, so a test can tell whether a failed load
        // left something behind.
        baseline = recording::LiveObjects();
    }
    // With the device and the interface released the count has to be 0, so a test that forgets to
    // release a texture or surface fails here.
    void TearDown() override {
        device->Release();
        d3d->Release();
        EXPECT_EQ(recording::LiveObjects(), 0);
        fs::remove_all(dir);
    }

    // `argb` holds A8R8G8B8 words; BMP files are written without alpha.
    std::string Write(const char* name, int w, int h, const std::vector<std::uint32_t>& argb) {
        const std::string path = (dir / name).string();
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        EXPECT_NE(surface, nullptr);
        for (int y = 0; y < h; ++y) {
            // Copied row by row because a surface's pitch may be larger than the width times four
            // bytes.
            std::memcpy(static_cast<char*>(surface->pixels) + y * surface->pitch, &argb[y * w],
                        size_t(w) * 4);
        }
        const std::string ext = fs::path(name).extension().string();
        if (ext == ".png") {
            EXPECT_EQ(IMG_SavePNG(surface, path.c_str()), 0);
        } else {
            // 24 bits per pixel leave no room for alpha, so whatever alpha `argb` had is lost and
            // the file reads back as opaque.
            SDL_Surface* rgb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_BGR24, 0);
            EXPECT_EQ(SDL_SaveBMP(rgb, path.c_str()), 0);
            SDL_FreeSurface(rgb);
        }
        SDL_FreeSurface(surface);
        return path;
    }

    // The defaults ask for a key of opaque black, the file's own size and a full mip chain. The
    // format asked for is always 24-bit R8G8B8, so the tests can see which format the loader puts
    // in its place. A key of 0 turns keying off.
    HRESULT Load(const std::string& path, IDirect3DTexture8** texture, D3DCOLOR key = 0xFF000000,
                 UINT width = 0, UINT height = 0) {
        return D3DXCreateTextureFromFileExA(device, path.c_str(), width, height, D3DX_DEFAULT, 0,
                                            D3DFMT_R8G8B8, D3DPOOL_DEFAULT, D3DX_FILTER_BOX,
                                            D3DX_FILTER_BOX, key, nullptr, nullptr, texture);
    }

    fs::path dir;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    int baseline = 0;
};

// The key must match exactly: 0xFF010000, one step of red away from black, stays. A match is
// cleared to 0 in colour as well as alpha, and the texture gets an alpha format although R8G8B8
// was asked for, or the transparency would have nowhere to go.
TEST_F(TextureLoadTest, ColourKeyTurnsOpaqueBlackIntoTransparentBlack) {
    const std::string path =
        Write("key.bmp", 4, 1, {0xFF000000u, 0xFFFFFFFFu, 0xFF010000u, 0xFF0000FFu});
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(Load(path, &texture), D3D_OK);
    const std::vector<std::uint32_t> expected = {0x00000000u, 0xFFFFFFFFu, 0xFF010000u,
                                                 0xFF0000FFu};
    EXPECT_EQ(recording::TexturePixels(texture, 0), expected);
    EXPECT_EQ(recording::TextureFormat(texture), D3DFMT_A8R8G8B8);
    EXPECT_EQ(recording::TexturePool(texture), D3DPOOL_DEFAULT);
    texture->Release();

    // Without a key black stays, and a 24-bit request gets a format without alpha.
    ASSERT_EQ(Load(path, &texture, 0), D3D_OK);
    // The first pixel is the one that the key cleared above.
    EXPECT_EQ(recording::TexturePixels(texture, 0)[0], 0xFF000000u);
    EXPECT_EQ(recording::TextureFormat(texture), D3DFMT_X8R8G8B8);
    texture->Release();
}

// The key is compared with the whole word, alpha included, so black with alpha 0x80 is no match
// for 0xFF000000 and keeps its translucency. Only the fourth pixel changes.
TEST_F(TextureLoadTest, ColourKeyTakesOnlyOpaqueBlackOfAFileWithAlpha) {
    // Translucent and clear black, translucent red, opaque black, clear white.
    const std::vector<std::uint32_t> pixels = {0x80000000u, 0x00000000u, 0x80FF0000u, 0xFF000000u,
                                               0x00FFFFFFu};
    const std::string path = Write("alpha.png", 5, 1, pixels);
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(Load(path, &texture), D3D_OK);
    const std::vector<std::uint32_t> expected = {0x80000000u, 0x00000000u, 0x80FF0000u, 0x00000000u,
                                                 0x00FFFFFFu};
    EXPECT_EQ(recording::TexturePixels(texture, 0), expected);
    texture->Release();
}

TEST_F(TextureLoadTest, MipChainAveragesTwoByTwoBlocksDownToOnePixel) {
    // Grey levels; each 2 x 2 block has its own average.
    auto grey = [](unsigned v) { return 0xFF000000u | v << 16 | v << 8 | v; };
    // Four rows of four: the top-left block is made of the entries 0, 1, 4 and 5, that is 0, 4, 8
    // and 12.
    const unsigned values[16] = {0,   4,   100, 100, 8,   12,  100, 101,
                                 200, 200, 255, 255, 200, 201, 255, 254};
    std::vector<std::uint32_t> pixels;
    for (unsigned v : values) {
        pixels.push_back(grey(v));
    }
    IDirect3DTexture8* texture = nullptr;
    // Forgets the calls made so far, so that the single CreateTexture counted below is the
    // loader's.
    recording::ClearCalls();
    ASSERT_EQ(Load(Write("mips.bmp", 4, 4, pixels), &texture, 0), D3D_OK);
    ASSERT_EQ(recording::CallsNamed("CreateTexture").size(), 1u);
    // Width, height, levels, usage, format and pool. The loader passes the level count it worked
    // out, 3 for 4 x 4, and format 22 is D3DFMT_X8R8G8B8, since no key asks for alpha.
    EXPECT_EQ(recording::CallsNamed("CreateTexture")[0].Text(), "CreateTexture(4, 4, 3, 0, 22, 0)");
    ASSERT_EQ(recording::TextureLevels(texture), 3u);
    // (0+4+8+12)/4 = 6, (100+100+100+101)/4 = 100.25, 200.25, 254.75 rounded.
    const std::vector<std::uint32_t> level1 = {grey(6), grey(100), grey(200), grey(255)};
    EXPECT_EQ(recording::TexturePixels(texture, 1), level1);
    // (6 + 100 + 200 + 255) / 4 = 140.25
    EXPECT_EQ(recording::TexturePixels(texture, 2), std::vector<std::uint32_t>{grey(140)});
    texture->Release();
}

// 5 x 3 goes to 2 x 1 and then 1 x 1: each side is halved with the remainder dropped and never
// falls below 1. The odd column and row still count in the averages.
TEST_F(TextureLoadTest, OddSizesHalveToOneByOne) {
    std::vector<std::uint32_t> pixels(15, 0xFF101010u);
    pixels[4] = pixels[9] = pixels[14] = 0xFF404040u; // the last column
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(Load(Write("odd.bmp", 5, 3, pixels), &texture, 0), D3D_OK);
    ASSERT_EQ(recording::TextureLevels(texture), 3u);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(1, &desc);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 1u);
    // The second pixel covers columns 2 to 4 of all three rows: (2 x 16 + 64) / 3 = 32.
    const std::vector<std::uint32_t> level1 = {0xFF101010u, 0xFF202020u};
    EXPECT_EQ(recording::TexturePixels(texture, 1), level1);
    // The mean of the two pixels above: (16 + 32) / 2 = 24, or 0x18.
    EXPECT_EQ(recording::TexturePixels(texture, 2), std::vector<std::uint32_t>{0xFF181818u});
    texture->Release();
}

TEST_F(TextureLoadTest, AskedSizeResamplesTheImage) {
    std::vector<std::uint32_t> pixels(16, 0xFF000000u);
    // The top-left 2 x 2 block is white and the rest black, so each pixel of the 2 x 2 result
    // covers a block of one colour and stays unmixed.
    pixels[0] = pixels[1] = pixels[4] = pixels[5] = 0xFFFFFFFFu;
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(Load(Write("size.bmp", 4, 4, pixels), &texture, 0, 2, 2), D3D_OK);
    EXPECT_EQ(recording::TextureWidth(texture), 2u);
    // Counted from the size asked for, 2 x 2 then 1 x 1; the file's 4 x 4 would have given three.
    EXPECT_EQ(recording::TextureLevels(texture), 2u);
    EXPECT_EQ(recording::TexturePixels(texture, 0)[0], 0xFFFFFFFFu);
    EXPECT_EQ(recording::TexturePixels(texture, 0)[3], 0xFF000000u);
    texture->Release();
}

// Each side is cut to the limit on its own, so the proportions may change: 3 x 20 under a limit of
// 8 becomes 3 x 8. A side equal to the limit is left alone, as 8 x 8 shows.
TEST_F(TextureLoadTest, ImagesBeyondTheDeviceLimitAreResampledToIt) {
    struct Case {
        int width, height;
        DWORD limit;
        UINT textureWidth, textureHeight;
    };
    const Case cases[] = {
        {16385, 4, 16384, 16384, 4}, // a truthful strip one pixel wider than a GL's limit
        {16, 2, 8, 8, 2},
        {3, 20, 8, 3, 8},
        {8, 8, 8, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Columns alternate between two greys, so a halved side averages them.
        std::vector<std::uint32_t> pixels(std::size_t(c.width) * c.height);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // The column's parity is taken from i % width, so every row starts with the darker
            // grey, even where the width is odd.
            pixels[i] = (i % c.width) % 2 == 0 ? 0xFF101010u : 0xFF303030u;
        }
        recording::SetMaxTextureSize(c.limit);
        recording::ClearCalls();
        IDirect3DTexture8* texture = nullptr;
        ASSERT_EQ(Load(Write("wide.bmp", c.width, c.height, pixels), &texture), D3D_OK);
        EXPECT_EQ(recording::TextureWidth(texture), c.textureWidth);
        EXPECT_EQ(recording::TextureHeight(texture), c.textureHeight);
        // The mip chain starts from the reduced size, so 16 x 2 cut to 8 x 2 has four levels, not
        // five.
        EXPECT_EQ(recording::TextureLevels(texture),
                  gfx::FullLevelCount(c.textureWidth, c.textureHeight));
        // Only 16 x 2 is halved exactly, so that each block is one dark and one light column:
        // (0x10 + 0x30) / 2 = 0x20. The other cases have uneven blocks or no resampling at all.
        if (c.width == 2 * int(c.textureWidth)) {
            EXPECT_EQ(recording::TexturePixels(texture, 0),
                      std::vector<std::uint32_t>(c.textureWidth * c.textureHeight, 0xFF202020u));
        }
        texture->Release();
    }
    // The limit belongs to the recording and not to the fixture, so it is set back for what runs
    // next.
    recording::SetMaxTextureSize(4096);
}

TEST_F(TextureLoadTest, FailuresGiveNegativeResultsAndLeakNothing) {
    const std::string good = Write("good.bmp", 16, 2, std::vector<std::uint32_t>(32, 0xFF808080u));
    const std::string garbage = (dir / "garbage.png").string();
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the loader opens the file.
    std::ofstream(garbage) << "this is no image at all";
    const std::string empty = (dir / "empty.bmp").string();
    std::ofstream{empty};

    struct Case {
        const char* what;
        std::string path;
        void (*arrange)();
        // Files that cannot be read or decoded must be turned down before the device is asked for
        // anything; the other failures come from the device itself.
        bool reachesCreateTexture;
    };
    const Case cases[] = {
        {"missing file", (dir / "none.bmp").string(), [] {}, false},
        {"undecodable file", garbage, [] {}, false},
        {"empty file", empty, [] {}, false},
        {"CreateTexture fails", good, [] { recording::FailCall(recording::Fail::CreateTexture); },
         true},
        {"a level cannot be locked", good,
         [] { recording::FailCall(recording::Fail::TextureLockRect, 1, 2); }, true},
    };
    for (const Case& c : cases) {
        recording::SetMaxTextureSize(4096);
        recording::ClearCalls();
        c.arrange();
        // A pointer that is not null and points to no texture: the check for null below passes
        // only if the loader writes the result on failure too. It is never followed.
        IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(&baseline);
        EXPECT_LT(Load(c.path, &texture), 0) << c.what;
        EXPECT_EQ(texture, nullptr) << c.what;
        // Matters most where a level cannot be locked: the texture exists by then, and the loader
        // has to release it.
        EXPECT_EQ(recording::LiveObjects(), baseline) << c.what;
        // A CreateTexture that is made to fail is recorded as well, so it counts as one call.
        EXPECT_EQ(recording::CallsNamed("CreateTexture").size(), c.reachesCreateTexture ? 1u : 0u)
            << c.what;
    }
}

TEST_F(TextureLoadTest, EveryPrefixOfAFileDecodesSafely) {
    std::vector<std::uint32_t> pixels(6 * 5);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Red, green and blue rise by 5, 3 and 1 per pixel, so swapped channels or shifted rows
        // would show. The last pixel, 29, has 145, 87 and 29, so no channel runs over into the
        // next.
        pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x050301u);
    }
    for (const char* name : {"sweep.bmp", "sweep.png"}) {
        // The file is read back whole in binary mode, so that each prefix is a true cut of the
        // encoded bytes.
        std::ifstream in(Write(name, 6, 5, pixels), std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GT(bytes.size(), 40u);
        // Starts with no bytes at all and stops one short of the whole file, which is decoded on
        // its own below.
        for (size_t n = 0; n < bytes.size(); ++n) {
            // A fresh allocation of exactly n bytes, so an over-read is seen.
            std::vector<char> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
            gfx::Image image;
            const gfx::DecodeStatus status =
                gfx::DecodeImageMemory(prefix.data(), n, nullptr, &image);
            // A cut file may be refused or accepted, depending on where it ends. What must hold is
            // that an accepted image has a pixel for each place its size promises.
            if (status == gfx::DecodeStatus::Ok) {
                EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height);
            }
        }
        gfx::Image full;
        ASSERT_EQ(gfx::DecodeImageMemory(bytes.data(), bytes.size(), nullptr, &full),
                  gfx::DecodeStatus::Ok)
            << name;
        EXPECT_EQ(full.pixels, pixels) << name;
    }
}

// Saving shares the loader's device and folder.
using SurfaceSaveTest = TextureLoadTest;

// The PNG's pixels as A8R8G8B8 words, and whether the file has alpha.
std::vector<std::uint32_t> ReadPng(const std::string& path, bool* hasAlpha) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    EXPECT_NE(loaded, nullptr) << path;
    // The check above does not end the function, and ASSERT cannot be used in one that returns a
    // value, so the null surface is caught here. `hasAlpha` is then left as the caller set it.
    if (loaded == nullptr) {
        return {};
    }
    *hasAlpha = loaded->format->Amask != 0;
    // Converting from a format without alpha fills in 0xFF, which is why the X8R8G8B8 case expects
    // opaque words.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    std::vector<std::uint32_t> words(size_t(argb->w) * argb->h);
    for (int y = 0; y < argb->h; ++y) {
        std::memcpy(&words[size_t(y) * argb->w], static_cast<char*>(argb->pixels) + y * argb->pitch,
                    size_t(argb->w) * 4);
    }
    SDL_FreeSurface(argb);
    SDL_FreeSurface(loaded);
    return words;
}

// An X8R8G8B8 surface holds the same bytes, but its top byte means nothing: 0x80405060 has to come
// back as 0xFF405060, in a file without an alpha channel. Colour under zero alpha, as in
// 0x00FFFFFF, has to survive in the A8R8G8B8 file.
TEST_F(SurfaceSaveTest, PngKeepsEveryPixelAndAlphaOnlyWhereTheFormatHasIt) {
    const std::vector<std::uint32_t> words = {0xFF102030, 0x80405060, 0x00FFFFFF,
                                              0xFF000000, 0x12ABCDEF, 0xFF7F8081};
    struct Case {
        D3DFORMAT format;
        const RECT* rect;
        std::vector<std::uint32_t> want;
        bool alpha;
    };
    // Right and bottom are exclusive: columns 1 and 2 of both rows, which are the words 1, 2, 4
    // and 5.
    const RECT right = {1, 0, 3, 2};
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, nullptr, words, true},
        {D3DFMT_X8R8G8B8,
         nullptr,
         {0xFF102030, 0xFF405060, 0xFFFFFFFF, 0xFF000000, 0xFFABCDEF, 0xFF7F8081},
         false},
        {D3DFMT_A8R8G8B8, &right, {0x80405060, 0x00FFFFFF, 0x12ABCDEF, 0xFF7F8081}, true},
    };
    for (const Case& c : cases) {
        IDirect3DSurface8* surface = nullptr;
        ASSERT_EQ(device->CreateImageSurface(3, 2, c.format, &surface), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y) {
            // Twelve bytes are one row of three pixels; the rows in the surface lie Pitch bytes
            // apart, which may be more.
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &words[y * 3], 12);
        }
        surface->UnlockRect();
        const std::string path = (dir / "saved.png").string();
        EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, nullptr, c.rect),
                  D3D_OK);
        bool alpha = false;
        EXPECT_EQ(ReadPng(path, &alpha), c.want);
        EXPECT_EQ(alpha, c.alpha);
        // Unlocked again after the save.
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        surface->UnlockRect();
        surface->Release();
    }
}

TEST_F(SurfaceSaveTest, RefusalsAndUnwritableFilesFailAndWriteNothing) {
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(device->CreateImageSurface(4, 4, D3DFMT_A8R8G8B8, &surface), D3D_OK);
    const std::string path = (dir / "refused.png").string();
    // Only its address is used: a palette that is not null is enough for a refusal, whatever it
    // holds.
    const int palette = 0;
    // Starts inside the 4 x 4 surface, but its right edge, 5, lies one column beyond it.
    const RECT outside = {2, 2, 5, 4};
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, &palette, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, surface, nullptr, &outside),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, nullptr, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // Checked after all four refusals, since they share the path: none of them may even have
    // created the file.
    EXPECT_FALSE(fs::exists(path));
    const std::string noFolder = (dir / "missing" / "x.png").string();
    // The arguments are valid here and the writing itself fails, so any failure code will do, not
    // just D3DERR_INVALIDCALL.
    EXPECT_LT(D3DXSaveSurfaceToFileA(noFolder.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr), 0);
    surface->Release();
}

} // namespace
