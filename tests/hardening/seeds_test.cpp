// The seeds of the upload and texture fuzz targets. The upload seeds are
// made here with the chunk writer and the committed ones must equal them; to
// write them anew:
//   QUARZEL_WRITE_SEEDS=1 quarzel_hardening_tests --gtest_filter='FuzzSeeds.*'
// The texture seeds are small images of the formats the viewer reads; each
// must decode, or the fuzzer starts from nothing.
#include "gfx/image_decode.h"
#include "tools/chunk_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace cw = chunkwriter;

namespace {

// A quad per material, each mapped; the fuzz target's directory holds
// tex.bmp, so the spellings below find it, miss it or are refused.
std::vector<std::uint8_t> Mapped(const std::vector<std::string>& mapFiles) {
    // Appended rather than concatenated: GCC 12 at -O3 warns falsely
    // (-Wrestrict) on a literal + std::string here.
    auto name = [](char prefix, size_t i) {
        std::string s(1, prefix);
        s += std::to_string(i);
        return s;
    };
    return cw::Model([&](cw::Writer& w) {
        for (size_t i = 0; i < mapFiles.size(); ++i)
            w.Material({.name = name('M', i),
                        .diffuse = cw::Rgb{200, 100, static_cast<std::uint8_t>(i * 40)},
                        .mapFile = mapFiles[i]});
        for (size_t i = 0; i < mapFiles.size(); ++i) {
            const float x = static_cast<float>(i);
            w.Object({.name = name('Q', i),
                      .vertices = {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}},
                      .faces = {{0, 1, 2}, {0, 2, 3}},
                      .groups = {{name('M', i), {0, 1}}},
                      .texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
        }
    });
}

std::map<std::string, std::vector<std::uint8_t>> UploadSeeds() {
    std::map<std::string, std::vector<std::uint8_t>> seeds;
    seeds["textured.3ds"] = Mapped({"tex.bmp"});
    seeds["spellings.3ds"] = Mapped({"TEX.BMP", "C:\\MAPS\\Tex.Bmp", "missing.png"});
    seeds["refused.3ds"] = Mapped({"../tex.bmp", "/tex.bmp"});
    // A grid of 8 x 8 cells without material, beside a light.
    seeds["grid_and_light.3ds"] = cw::Model([](cw::Writer& w) {
        cw::MeshSpec grid{.name = "Grid"};
        for (int y = 0; y <= 8; ++y) {
            for (int x = 0; x <= 8; ++x)
                grid.vertices.push_back({float(x), float(y), float(x * y % 3)});
        }
        for (std::uint16_t y = 0; y < 8; ++y) {
            for (std::uint16_t x = 0; x < 8; ++x) {
                const std::uint16_t a = static_cast<std::uint16_t>(y * 9 + x);
                grid.faces.push_back(
                    {a, static_cast<std::uint16_t>(a + 1), static_cast<std::uint16_t>(a + 10)});
                grid.faces.push_back(
                    {a, static_cast<std::uint16_t>(a + 10), static_cast<std::uint16_t>(a + 9)});
            }
        }
        w.Object(grid);
        w.LightObject("Lamp", {0, 0, 5});
    });
    std::vector<std::uint8_t> cut = Mapped({"tex.bmp", "tex.bmp"});
    cut.resize(cut.size() - 30);
    seeds["two_meshes_truncated.3ds"] = cut;
    return seeds;
}

TEST(FuzzSeeds, UploadSeedsEqualTheirGenerator) {
    const std::string folder = QUARZEL_FUZZ_DIR "/fuzz_model_upload_seeds/";
    const bool write = std::getenv("QUARZEL_WRITE_SEEDS") != nullptr;
    for (const auto& [name, bytes] : UploadSeeds()) {
        SCOPED_TRACE(name);
        if (write) {
            fs::create_directories(folder);
            ASSERT_TRUE(cw::WriteFile(folder + name, bytes));
            continue;
        }
        std::ifstream file(folder + name, std::ios::binary);
        ASSERT_TRUE(file) << "missing seed; write them with QUARZEL_WRITE_SEEDS=1";
        const std::vector<std::uint8_t> committed{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(committed, bytes);
    }
}

TEST(FuzzSeeds, EveryTextureSeedDecodesAndEveryFormatHasOne) {
    std::set<std::string> extensions;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(QUARZEL_FUZZ_DIR "/fuzz_texture_seeds")) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_LE(entry.file_size(), 2048u) << "seeds stay small";
        gfx::Image image;
        EXPECT_EQ(gfx::DecodeImageFile(entry.path().c_str(), &image), gfx::DecodeStatus::Ok);
        EXPECT_GT(image.width, 0u);
        extensions.insert(entry.path().extension().string());
    }
    EXPECT_EQ(extensions, (std::set<std::string>{".bmp", ".gif", ".jpg", ".png", ".tga"}));
}

} // namespace
