// The model fuzzer's seed files are made here, with the chunk writer, and
// the committed ones must equal what this makes. To write them anew:
//   QUARZEL_WRITE_SEEDS=1 model_tests --gtest_filter='FuzzSeeds.*'
#include "model_fixture.h"

#include <fstream>
#include <iterator>
#include <map>

namespace {

// Builds every seed in memory as bytes keyed by file name, and one test walks that map. With the
// environment variable set it writes each entry to the seed folder; otherwise it reads the
// committed file and compares it byte for byte. The truncated seed is cut from the textured one,
// so that entry has to be made first. A change in the chunk writer's output shows up here as a
// mismatch until the files are written anew.
std::map<std::string, std::vector<std::uint8_t>> Seeds() {
    std::map<std::string, std::vector<std::uint8_t>> seeds;
    seeds["textured.3ds"] = cw::Model([](cw::Writer& w) {
        w.Material({.name = "Rock",
                    .diffuse = cw::Rgb{120, 110, 100},
                    .mapFile = "ROCK.BMP",
                    .linearColorToo = true});
        w.Material({.name = "Gem", .diffuse = cw::Rgb{40, 200, 230}});
        w.Object({.name = "Stone",
                  .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}},
                  .faces = {{0, 1, 2}, {1, 3, 2}},
                  .groups = {{"Rock", {0}}, {"Gem", {1}}},
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}}});
        w.LightObject("Lamp", {1, 2, 3});
    });
    seeds["camera_version4.3ds"] = cw::Model(
        [](cw::Writer& w) {
            w.CameraObject("Eye", {0, -5, 2}, {0, 0, 0});
            w.Material({.name = "A", .diffuse = cw::Rgb{255, 128, 0}});
            // Both materials are called A, and only this second one has a map. The groups below
            // name A and a material that does not exist, and both claim face 1.
            w.Material({.name = "A", .mapFile = "C:\\MAPS\\A.JPG"});
            w.Object({.name = "Quad",
                      .vertices = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
                      .faces = {{0, 1, 2}, {0, 2, 3}},
                      .groups = {{"A", {0, 1}}, {"Missing", {1}}}});
        },
        4);
    seeds["smoothing_and_keyframes.3ds"] = [] {
        cw::Writer w;
        w.Begin(cw::kPrimary);
        w.Version(3);
        w.Begin(cw::kEditor);
        w.Begin(cw::kMeshVersion);
        w.U32(3);
        w.End();
        w.Begin(cw::kObject);
        w.Str("Tri");
        w.Begin(cw::kTriMesh);
        w.VertexList({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        w.Begin(cw::kFaceList);
        w.U16(1);
        // One face takes four 16-bit words: the corners 0, 1 and 2, then a flags word, here 7.
        for (std::uint16_t v : {0, 1, 2, 7})
            w.U16(v);
        w.Begin(cw::kSmoothGroup);
        w.U32(1);
        w.End();
        w.End();
        w.Begin(cw::kMeshMatrix);
        w.Fill(48);
        w.End();
        w.MapList({{0, 0}, {1, 0}, {0, 1}});
        w.End();
        w.End();
        w.End();
        w.Begin(cw::kKeyframer);
        w.Fill(16, 0x55);
        w.End();
        w.End();
        return w.Bytes();
    }();
    std::vector<std::uint8_t> cut = seeds["textured.3ds"];
    // The chunk lengths were filled in before the cut, so the outer chunks now claim 40 bytes more
    // than the file holds.
    cut.erase(cut.end() - 40, cut.end()); // resize() trips GCC 12's overflow warning under ASan
    seeds["truncated.3ds"] = cut;
    return seeds;
}

TEST(FuzzSeeds, EqualTheirGenerator) {
    // The file name is appended with no separator, so the macro's value must end in one.
    const std::string folder = QUARZEL_MODEL_SEEDS;
    // Only the presence of the variable counts: setting it to 0 writes the files too.
    const bool write = std::getenv("QUARZEL_WRITE_SEEDS") != nullptr;
    for (const auto& [name, bytes] : Seeds()) {
        SCOPED_TRACE(name);
        if (write) {
            std::filesystem::create_directories(folder);
            ASSERT_TRUE(cw::WriteFile(folder + name, bytes));
            continue;
        }
        std::ifstream file(folder + name, std::ios::binary);
        // ASSERT leaves the whole test, so the seeds after a missing one, in name order, are not
        // compared in that run.
        ASSERT_TRUE(file) << "missing seed; write them with QUARZEL_WRITE_SEEDS=1";
        std::vector<std::uint8_t> committed((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, bytes);
    }
}

} // namespace
