// A model loaded on a thread of its own ahead of the device: when taken it
// is the model a load on the spot gives, with the same boxes in the same
// order and the same device calls; until then nothing of it is shown.
#include "model/model_fit.h"
#include "model/model_preload.h"
#include "model_fixture.h"

namespace {

class PreloadTest : public ModelTest {
  protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Cut off in its last mesh, with one map present and one missing.
        std::vector<std::uint8_t> bytes = cw::Model([](cw::Writer& w) {
            w.Material({.name = "Rock", .diffuse = cw::Rgb{120, 110, 100}, .mapFile = "rock.bmp"});
            w.Material({.name = "Moss", .diffuse = cw::Rgb{60, 120, 40}, .mapFile = "MOSS.BMP"});
            w.Object({.name = "Stone",
                      .vertices = {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {4, 2, 3}},
                      .faces = {{0, 1, 2}, {1, 3, 2}},
                      .groups = {{"Rock", {0}}, {"Moss", {1}}},
                      .texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}}});
            w.Object(Triangle("Tail"));
        });
        bytes.resize(bytes.size() - 4);
        WriteFile("model.3ds", bytes);
        WriteFile("rock.bmp", SolidBmp(4, 2, {200, 100, 50}));
        path = dir.File("model.3ds");
        request = {path, MissingTextures::Warn, 1.5f};
    }

    // What a load leaves to compare: the records, the boxes, the device's calls.
    struct Seen {
        std::string records;
        std::vector<Box> boxes;
        std::vector<std::string> calls;
        std::vector<std::uint32_t> rockPixels;
    };
    Seen Observe(const Model3ds& m) {
        Seen seen{Summary(m), Boxes(), {}, {}};
        for (const recording::Call& call : recording::Calls())
            seen.calls.push_back(call.Text());
        if (m.textures && m.textures[0].texture)
            seen.rockPixels = recording::TexturePixels(m.textures[0].texture);
        return seen;
    }
    void ForgetSeen() {
        headless::Reset();
        recording::ClearCalls();
    }

    static std::string Summary(const Model3ds& m) {
        std::string text;
        for (const MaterialRecord& material : m.materials)
            text += std::string(material.name) + " " + std::to_string(material.textureIndex) + ";";
        for (const MeshRecord& mesh : m.meshes) {
            text += std::string(mesh.name) + ":";
            for (const float* array : {mesh.vertices.get(), mesh.normals.get()})
                for (std::uint32_t i = 0; array && i < mesh.vertexCount * 3; ++i)
                    text.append(" ").append(std::to_string(array[i]));
            text += ";";
        }
        return text;
    }

    PreloadRequest request;
};

TEST_F(PreloadTest, ATakenModelIsTheOneLoadedOnTheSpotWithTheSameBoxesAndCalls) {
    recording::ClearCalls();
    Model3ds spot(path.c_str(), MissingTextures::Warn);
    ApplyFit(spot, FitModel(spot, request.framedRadius));
    const Seen expected = Observe(spot);
    ASSERT_EQ(expected.boxes,
              (std::vector<Box>{{"Warning", DamagedText(path)},
                                {"Warning", "Some textures of " + path +
                                                " could not be loaded; what uses them is drawn in "
                                                "its material's colour:\n" +
                                                dir.File("MOSS.BMP")}}));
    ASSERT_FALSE(expected.rockPixels.empty());
    ForgetSeen();

    StartModelPreload(request);
    EXPECT_TRUE(Boxes().empty());
    model = TakePreloadedModel(request);
    ASSERT_NE(model, nullptr);
    const Seen taken = Observe(*model);
    EXPECT_EQ(taken.records, expected.records);
    EXPECT_EQ(taken.boxes, expected.boxes);
    EXPECT_EQ(taken.calls, expected.calls);
    EXPECT_EQ(taken.rockPixels, expected.rockPixels);
    EXPECT_EQ(g_initFailed, 0);
    // Taken once: a second scene (a rebuild, a drop) loads on its own.
    EXPECT_EQ(TakePreloadedModel(request), nullptr);
}

TEST_F(PreloadTest, AModelMissingFailsOnlyWhenTakenAndAnotherRequestGetsNothing) {
    PreloadRequest missing = request;
    missing.modelPath = dir.File("absent.3ds");
    const std::vector<Box> missingBox = {
        {"Error", "Unable to find the file: " + missing.modelPath + "!"}};

    StartModelPreload(missing);
    model = TakePreloadedModel(missing);
    EXPECT_EQ(Boxes(), missingBox);
    EXPECT_EQ(g_initFailed, 1);
    ForgetSeen();
    g_initFailed = 0;

    // Framed for another window, named differently, or left to end: no
    // box, no flag, no device call, and the images decoded ahead dropped.
    for (const auto& change : {+[](PreloadRequest& r) { r.framedRadius = 2; },
                               +[](PreloadRequest& r) { r.modelPath += "x"; }}) {
        StartModelPreload(missing);
        PreloadRequest other = missing;
        change(other);
        EXPECT_EQ(TakePreloadedModel(other), nullptr);
        EXPECT_EQ(TakePreloadedModel(missing), nullptr);
    }
    StartModelPreload(request);
    EndModelPreload();
    EXPECT_EQ(TakePreloadedModel(request), nullptr);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(g_initFailed, 0);
    EXPECT_TRUE(recording::Calls().empty());
}

} // namespace
