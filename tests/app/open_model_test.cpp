// Opening the user's model from the command line, the options that go with
// it, and the program's files found outside the working directory.
#include "app/data_files.h"
#include "app/globals.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "platform/headless.h"
#include "platform/termination.h"
#include "tests/app/app_fixture.h"
#include "tests/common/authored_models.h"
#include "tools/chunk_writer.h"
#include "viewer/viewer_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// A name and a number, appended: GCC 12 at -O3 warns falsely (-Wrestrict)
// on a literal joined to a temporary.
std::string Numbered(const char* name, int n) {
    return std::string(name).append(std::to_string(n));
}

namespace cw = chunkwriter;
namespace fs = std::filesystem;

const Box kSceneEnglish = {"Couldn't initialize scene.", "ERROR", MB_ICONEXCLAMATION};

// A triangle far from the origin and thousands of units across, in the
// file's axes: its box is (1000..5000, 2000..2000, -3000..-1000) in the
// viewer's.
std::vector<std::uint8_t> FarModel(const std::string& mapFile = "") {
    return cw::Model([&](cw::Writer& w) {
        std::vector<cw::FaceGroup> groups;
        if (!mapFile.empty()) {
            w.Material({.name = "skin", .diffuse = cw::Rgb{200, 100, 50}, .mapFile = mapFile});
            groups.push_back({"skin", {0}});
        }
        w.Object({.name = "far",
                  .vertices = {{1000, 1000, 2000}, {5000, 1000, 2000}, {1000, 3000, 2000}},
                  .faces = {{0, 1, 2}},
                  .groups = groups,
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
    });
}

// The positions in the scene's first vertex buffer.
std::vector<float> FirstBufferPositions() {
    std::vector<float> positions;
    const std::vector<BYTE>& bytes =
        recording::BufferBytes(g_scene->model->meshBuffers.at(0).vertexBuffer);
    for (std::size_t at = 0; at + sizeof(VertexPNT) <= bytes.size(); at += sizeof(VertexPNT)) {
        VertexPNT v;
        std::memcpy(&v, &bytes[at], sizeof v);
        positions.insert(positions.end(), {v.x, v.y, v.z});
    }
    return positions;
}

// A framed model's sphere: 0.9 of the one that fills the start view from
// 5 units, 4.5 sin 22.5 degrees, or across a view narrower than high.
constexpr float kFramedRadius = 1.7220754f;
constexpr float kFramedRadiusHalfAsWide = 0.91261355f; // 4.5 sin atan(tan 22.5 / 2)

// The world matrix of the start camera: mirror, then 5 units ahead.
void ExpectStartWorld() {
    const D3DMATRIX w = recording::Transform(D3DTS_WORLD);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 5, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&w._11)[i], expected[i], 1e-6) << "element " << i;
}

// The model's part of the frame drawn last since ClearCalls: the calls from
// BeginScene to the text's, objects named by their order of appearance (a
// rebuilt scene has objects of its own), and the vertices each draw saw.
struct ModelFrame {
    std::vector<std::string> calls;
    std::vector<std::vector<BYTE>> vertices;
    bool operator==(const ModelFrame&) const = default;
};

std::uint64_t Digest(const std::vector<BYTE>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a
    for (BYTE b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

void PrintTo(const ModelFrame& frame, std::ostream* out) {
    for (std::size_t i = 0, draw = 0; i < frame.calls.size(); ++i) {
        *out << "\n  " << frame.calls[i];
        if (frame.calls[i].rfind("DrawPrimitive", 0) == 0 && draw < frame.vertices.size())
            *out << " on vertices " << std::hex << Digest(frame.vertices[draw++]) << std::dec;
    }
}

ModelFrame LastModelFrame() {
    const std::vector<recording::Call>& calls = recording::Calls();
    auto begin = std::find_if(calls.rbegin(), calls.rend(), [](const auto& c) {
                     return c.name == "BeginScene";
                 }).base();
    std::size_t draws = 0;
    for (auto it = calls.begin(); it != begin; ++it)
        draws += it->name == "DrawPrimitive";
    ModelFrame frame;
    std::vector<double> objects;
    for (auto it = begin; it != calls.end() && it->Text() != "SetRenderState(137, 0)"; ++it) {
        recording::Call call = *it;
        if ((call.name == "SetTexture" || call.name == "SetStreamSource") && call.args.size() > 1) {
            auto known = std::find(objects.begin(), objects.end(), call.args[1]);
            if (known == objects.end())
                known = objects.insert(objects.end(), call.args[1]);
            call.args[1] = -1.0 - static_cast<double>(known - objects.begin());
        }
        frame.calls.push_back(call.Text());
        if (call.name == "DrawPrimitive")
            frame.vertices.push_back(recording::DrawSnapshot(draws++));
    }
    return frame;
}

class OpenModelTest : public AppTest {
  protected:
    void WriteModel(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        if (fs::path(path).has_parent_path())
            fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(cw::WriteFile(path, bytes));
    }
    // A fresh program for the next case of a table: window-mode settings
    // and, when there are bytes, the file at `path`.
    void NextCase(const char* path = nullptr, const std::vector<std::uint8_t>& bytes = {}) {
        headless::Reset();
        recording::Reset();
        ResetGlobals();
        WriteSettings("fullscreen = n\n");
        if (path && !bytes.empty())
            WriteModel(path, bytes);
    }
    // Runs the program for a few frames and then Escape; `look` runs once
    // the first frames are drawn.
    int RunAndLook(const std::function<void()>& look = [] {}) {
        return RunProgram([&](int poll) {
            if (poll == 3) {
                look();
                headless::KeyDown(VK_ESCAPE);
            }
        });
    }
};

TEST_F(OpenModelTest, AModelGivenIsFramedAndNamedInTheTitleWhileTheCameraStaysThePartsOne) {
    WriteSettings("fullscreen = n\n");
    WriteModel("models/far.3ds", FarModel());
    arguments = {"models/far.3ds"};
    std::string title;
    std::vector<float> positions;
    EXPECT_EQ(RunAndLook([&] {
                  title = headless::Window(g_hwnd).title;
                  positions = FirstBufferPositions();
                  ExpectStartWorld();
              }),
              0);
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(title, "Quarzel - far.3ds");
    // The box (1000..5000, 2000, -3000..-1000) centred and its half-diagonal
    // sqrt(2000^2 + 1000^2) brought to the framed radius.
    const float s = kFramedRadius / std::sqrt(5e6f);
    const std::vector<float> expected = {-2000 * s, 0,         1000 * s, 2000 * s, 0,
                                         1000 * s,  -2000 * s, 0,        -1000 * s};
    ASSERT_EQ(positions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(positions[i], expected[i], 1e-5) << "coordinate " << i;
    ExpectAllReleased();
}

// Loaded ahead while the window is made, a model says on standard error
// that it is shown unframed exactly when it has nothing to fit.
TEST_F(OpenModelTest, TheWindowSaysAModelWithNothingToFitIsShownUnframed) {
    const float nan = std::nanf("");
    const struct {
        const char* file;
        std::vector<std::uint8_t> bytes;
        std::string err;
    } rows[] = {
        {"far.3ds", FarModel(), ""},
        {"odd.3ds", cw::Model([&](cw::Writer& w) {
             w.Object({.name = "odd",
                       .vertices = {{nan, 0, 0}, {1, 2, 3}, {4, 5, 6}},
                       .faces = {{0, 0, 0}}});
         }),
         "quarzel: odd.3ds has no face with finite corners; it is shown unframed\n"},
    };
    WriteSettings("fullscreen = n\n");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        WriteModel(row.file, row.bytes);
        arguments = {row.file};
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunAndLook(), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.err);
        EXPECT_EQ(Boxes(), std::vector<Box>{});
    }
}

// A window narrower than high frames the model to its width.
TEST_F(OpenModelTest, APortraitWindowFramesTheModelToItsWidth) {
    WriteSettings("fullscreen = n\n");
    WriteModel("models/far.3ds", FarModel());
    arguments = {"--size", "300x600", "models/far.3ds"};
    std::vector<float> positions;
    RunAndLook([&] { positions = FirstBufferPositions(); });
    ASSERT_EQ(positions.size(), 9u);
    EXPECT_NEAR(positions[0], -2000 * kFramedRadiusHalfAsWide / std::sqrt(5e6f), 1e-5);
}

// The file system's name goes to the title and the warning as it is, in
// any script; what could drive a terminal or break a line is written \xNN.
TEST_F(OpenModelTest, TheTitleAndTheWarningShowTheFileSystemsNameAsItIs) {
    struct Row {
        std::string file, shown;
    };
    const Row rows[] = {
        {"Šťastný.3ds", "Šťastný.3ds"},
        {"модель.3ds", "модель.3ds"},
        {"模型 niño 🙂.3ds", "模型 niño 🙂.3ds"},
        {"a\x1B]0;x\x07\nb\x7F\xC2\x9B.3ds", "a\\x1B]0;x\\x07\\x0Ab\\x7F\\xC2\\x9B.3ds"},
        // Bytes that are no UTF-8 (a name from a Windows archive).
        {"\xE8"
         "ierny.3ds",
         "\\xE8"
         "ierny.3ds"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        NextCase(("models/" + row.file).c_str(), FarModel("LOST.PNG"));
        arguments = {"models/" + row.file};
        std::string title;
        EXPECT_EQ(RunAndLook([&] { title = headless::Window(g_hwnd).title; }), 0);
        EXPECT_EQ(title, "Quarzel - " + row.shown);
        EXPECT_EQ(Boxes(), (std::vector<Box>{{"Some textures of models/" + row.shown +
                                                  " could not be loaded; what uses them is drawn "
                                                  "in its material's colour:\nmodels/LOST.PNG",
                                              "Warning", MB_OK, true}}));
    }
}

TEST_F(OpenModelTest, TheBundledModelWithoutArgumentsIsNotFramed) {
    WriteSettings("fullscreen = n\n");
    std::string title;
    std::vector<float> positions;
    RunAndLook([&] {
        title = headless::Window(g_hwnd).title;
        positions = FirstBufferPositions();
        ExpectStartWorld();
    });
    EXPECT_EQ(title, "Quarzel");
    // The first corner straight from the file, in the viewer's axes.
    Model3ds file("data/kelvora.3ds");
    ASSERT_FALSE(file.meshes.empty());
    const MeshRecord& mesh = file.meshes[0];
    ASSERT_GE(positions.size(), 3u);
    const float* corner = &mesh.vertices[mesh.faces[0] * 3];
    EXPECT_EQ(std::vector<float>(positions.begin(), positions.begin() + 3),
              std::vector<float>(corner, corner + 3));
}

struct FailedModelRow {
    const char* name;
    const char* path;
    std::vector<std::uint8_t> bytes; // written at `path` when not empty
    Box loaderBox;
};

// One box says why, in the file's own name, and the status is 1.
TEST_F(OpenModelTest, AModelThatCannotBeShownGivesOneBoxThatSaysWhyAndStatusOne) {
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0};
    std::vector<FailedModelRow> rows = {
        {"Missing",
         "nowhere.3ds",
         {},
         {"Unable to open nowhere.3ds: no such file or directory.", "Error", MB_OK, true}},
        {"MissingAccented",
         "Stiahnuté/nič.3ds",
         {},
         {"Unable to open Stiahnuté/nič.3ds: no such file or directory.", "Error", MB_OK, true}},
        {"Directory",
         "folder.3ds",
         {},
         {"Unable to open folder.3ds: is a directory.", "Error", MB_OK, true}},
        {"Device",
         "/dev/null",
         {},
         {"Unable to open /dev/null: not a regular file.", "Error", MB_OK, true}},
        {"Text",
         "notes.txt",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
         {"notes.txt is not a 3DS model.", "Error", MB_OK, true}},
        {"Png", "picture.png", png, {"picture.png is not a 3DS model.", "Error", MB_OK, true}},
        {"Empty", "empty.3ds", {}, {"empty.3ds is not a 3DS model.", "Error", MB_OK, true}},
        {"ShorterThanAHeader",
         "short.3ds",
         {0x4D, 0x4D, 0x10},
         {"short.3ds is not a 3DS model.", "Error", MB_OK, true}},
    };
    // Permissions bind everyone but root.
    if (geteuid() != 0)
        rows.push_back({"Unreadable",
                        "locked.3ds",
                        FarModel(),
                        {"Unable to open locked.3ds: permission denied.", "Error", MB_OK, true}});
    for (const FailedModelRow& row : rows) {
        SCOPED_TRACE(row.name);
        NextCase(row.path, row.bytes);
        if (std::string(row.name) == "Directory")
            fs::create_directories(row.path);
        if (std::string(row.name) == "Empty")
            std::ofstream(row.path).close();
        if (std::string(row.name) == "Unreadable")
            fs::permissions(row.path, fs::perms::none);
        arguments = {row.path};
        EXPECT_EQ(RunAndLook(), 1);
        EXPECT_EQ(Boxes(), (std::vector<Box>{row.loaderBox}));
        ExpectAllReleased();
    }
}

// SIGTERM (as SIGINT and SIGHUP) while the model loads: the load stops at
// its next step and the program ends as closing its window ends it, status
// 0, with no box; the window and the device go as at any end.
TEST_F(OpenModelTest, ATerminationSignalDuringTheLoadEndsItAsTheWindowsCloseDoes) {
    const std::vector<std::uint8_t> model = cw::Model([](cw::Writer& w) {
        w.Material({.name = "one", .diffuse = cw::Rgb{200, 100, 50}, .mapFile = "one.bmp"});
        w.Material({.name = "two", .diffuse = cw::Rgb{50, 100, 200}, .mapFile = "two.bmp"});
        w.Object({.name = "a",
                  .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                  .faces = {{0, 1, 2}},
                  .groups = {{"one", {0}}},
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
        w.Object({.name = "b",
                  .vertices = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
                  .faces = {{0, 1, 2}},
                  .groups = {{"two", {0}}},
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
    });
    ASSERT_TRUE(cw::WriteFile((Dir() / "m.3ds").string(), model));
    for (const char* name : {"one.bmp", "two.bmp"})
        fs::copy_file(Dir() / "data" / "rock.bmp", Dir() / name);
    platform::InstallTerminationHandlers();
    struct Row {
        const char* name;
        const char* at; // the signal comes right after this call of the device
        int textures;   // textures made in all: the font's, then the model's
    };
    const Row rows[] = {
        {"BeforeTheFileIsRead", "CreateDevice", 1},
        {"AfterTheFirstTexture", "CreateTexture", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::ForgetTerminationRequest();
        NextCase();
        int seen = 0;
        const int signalAt = std::string(row.at) == "CreateTexture" ? 2 : 1;
        recording::OnCall([&](const recording::Call& call) {
            if (call.name == row.at && ++seen == signalAt)
                raise(SIGTERM);
        });
        arguments = {"m.3ds"};
        EXPECT_EQ(RunProgram(), 0);
        EXPECT_EQ(Boxes(), std::vector<Box>{});
        EXPECT_EQ(recording::CallsNamed("CreateTexture").size(), std::size_t(row.textures));
        for (const recording::Call& call : recording::CallsNamed("CreateVertexBuffer"))
            EXPECT_NE(call.args.at(2), double(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
        ExpectAllReleased();
    }
    platform::ForgetTerminationRequest();
}

// "../up.bmp" is a readable image beside the model's folder: refused all
// the same, named with the missing one, and both meshes drawn untextured.
TEST_F(OpenModelTest, MissingAndRefusedTexturesGiveOneWarningAndTheirMeshesAreDrawnInTheirColour) {
    WriteSettings("fullscreen = n\n");
    fs::copy_file("data/rock.bmp", "up.bmp");
    WriteModel(
        "models/a.3ds", cw::Model([](cw::Writer& w) {
            w.Material({.name = "gone", .diffuse = cw::Rgb{255, 0, 0}, .mapFile = "GONE.BMP"});
            w.Material({.name = "out", .diffuse = cw::Rgb{0, 255, 0}, .mapFile = "../up.bmp"});
            for (const char* material : {"gone", "out"})
                w.Object({.name = material,
                          .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                          .faces = {{0, 1, 2}},
                          .groups = {{material, {0}}},
                          .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
        }));
    arguments = {"models/a.3ds"};
    std::size_t presents = 0;
    ModelFrame frame;
    EXPECT_EQ(RunAndLook([&] {
                  presents = recording::CallsNamed("Present").size();
                  frame = LastModelFrame();
              }),
              0);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Some textures of models/a.3ds could not be loaded; what "
                                          "uses them is drawn in its material's colour:\n"
                                          "models/GONE.BMP\nmodels/../up.bmp",
                                          "Warning", MB_OK, true}}));
    EXPECT_GE(presents, 1u);
    EXPECT_EQ(recording::CallsNamed("CreateTexture").size(), 1u); // the font's alone
    // Drawn in the material's colour: the texture stage is off, nothing bound.
    std::vector<std::string> texturing;
    for (const std::string& call : frame.calls)
        if (call.rfind("SetTexture", 0) == 0 || call.rfind("DrawPrimitive", 0) == 0)
            texturing.push_back(call);
    EXPECT_EQ(texturing, (std::vector<std::string>{
                             "SetTextureStageState(0, 1, 1)", "DrawPrimitive(4, 0, 1)",
                             "SetTextureStageState(0, 1, 1)", "SetTextureStageState(0, 1, 1)",
                             "DrawPrimitive(4, 0, 1)", "SetTextureStageState(0, 1, 1)"}));
    ExpectAllReleased();
}

// The folder is the file system's UTF-8, the map's name the model file's
// Windows-1250: the box shows both as the letters they are.
TEST_F(OpenModelTest, TheTextureWarningNamesAnAccentedFolderAndAMapInTheCodePage) {
    WriteSettings("fullscreen = n\n");
    WriteModel("Stiahnuté/a.3ds", FarModel("\x9A"
                                           "ed\xE1.png")); // "šedá.png"
    arguments = {"Stiahnuté/a.3ds"};
    EXPECT_EQ(RunAndLook(), 0);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Some textures of Stiahnuté/a.3ds could not be "
                                          "loaded; what uses them is drawn in its material's "
                                          "colour:\nStiahnuté/šedá.png",
                                          "Warning", MB_OK, true}}));
}

// Sixty materials over 55 files, five of them named twice: ten names, each
// once, in the materials' order, and a count of the rest.
TEST_F(OpenModelTest, TheTextureWarningNamesTenDistinctFilesAndCountsTheRest) {
    WriteSettings("fullscreen = n\n");
    WriteModel("models/many.3ds", cw::Model([](cw::Writer& w) {
                   for (int i = 0; i < 60; ++i) {
                       const int file = i < 10 && i % 2 == 1 ? i - 1 : i;
                       w.Material({.name = Numbered("m", i),
                                   .diffuse = cw::Rgb{200, 100, 50},
                                   .mapFile = Numbered("LOST", file) + ".PNG"});
                   }
                   std::vector<cw::FaceGroup> groups;
                   for (int i = 0; i < 60; ++i)
                       groups.push_back({Numbered("m", i), {0}});
                   w.Object({.name = "t",
                             .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                             .faces = {{0, 1, 2}},
                             .groups = groups,
                             .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
               }));
    arguments = {"models/many.3ds"};
    EXPECT_EQ(RunAndLook(), 0);
    std::string text = "Some textures of models/many.3ds could not be loaded; what uses them is "
                       "drawn in its material's colour:";
    for (const int file : {0, 2, 4, 6, 8, 10, 11, 12, 13, 14})
        text += "\nmodels/LOST" + std::to_string(file) + ".PNG";
    text += "\nand 45 more";
    EXPECT_EQ(Boxes(), (std::vector<Box>{{text, "Warning", MB_OK, true}}));
}

TEST_F(OpenModelTest, OptionsOverrideTheSettingsAndAnswerTheQuestion) {
    WriteSettings("fullscreen = m\nwidth = 800\nheight = 600\n");
    arguments = {"--window", "--size", "640x480", "--language", "sk"};
    RECT client = {};
    RunAndLook([&] { client = headless::Window(g_hwnd).client; });
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_EQ(g_english, 0);
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);

    headless::Reset();
    recording::Reset();
    ResetGlobals();
    arguments = {"--fullscreen"};
    RunAndLook();
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(recording::LastPresentParameters().Windowed, FALSE);
}

struct AnswerRow {
    std::vector<std::string> args;
    int status;
    std::string out; // the start of standard output
    std::string err; // all of standard error
};

TEST_F(OpenModelTest, CommandLineAnswersEndBeforeAnyWindow) {
    const std::string see = " (see quarzel --help)\n";
    const AnswerRow rows[] = {
        {{"--help", "--bogus"}, 0, "Usage: quarzel [OPTIONS] [MODEL]\n", ""},
        {{"--version"}, 0, "quarzel 0.2.0\n", ""},
        {{"--bogus"}, 2, "", "quarzel: unknown option '--bogus'" + see},
        {{"a.3ds", "b.3ds"}, 2, "", "quarzel: only one MODEL can be shown" + see},
    };
    for (const AnswerRow& row : rows) {
        SCOPED_TRACE(row.args[0]);
        recording::Reset();
        arguments = row.args;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RunAndLook(), row.status);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.err);
        EXPECT_EQ(out.substr(0, row.out.size()), row.out);
        EXPECT_EQ(out.empty(), row.out.empty());
        EXPECT_EQ(recording::Calls().size(), 0u);
        EXPECT_EQ(Boxes(), std::vector<Box>{});
    }
}

// ---- Dropping a file on the window ------------------------------------------

TEST_F(OpenModelTest, ADroppedModelReplacesTheShownOneFramedWithTheCameraAtItsStart) {
    WriteSettings("fullscreen = n\nlanguage = 1\n");
    WriteModel("models/far.3ds", FarModel());
    const Model3ds* before = nullptr;
    const Model3ds* after = nullptr;
    std::string title;
    std::vector<float> positions;
    float yaw = -1;
    RunProgram([&](int poll) {
        if (poll == 1) {
            before = g_scene->model.get();
            g_scene->yaw = 30;
            headless::DropFiles({"models/far.3ds", "ignored.3ds"});
        }
        if (poll == 3) {
            after = g_scene->model.get();
            title = headless::Window(g_hwnd).title;
            positions = FirstBufferPositions();
            yaw = g_scene->yaw;
            headless::KeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_NE(after, before);
    EXPECT_EQ(title, "Quarzel - far.3ds");
    EXPECT_EQ(yaw, 0);
    EXPECT_EQ(g_english, 0);
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_EQ(recording::CallsNamed("CreateDevice").size(), 1u);
    ASSERT_EQ(positions.size(), 9u);
    EXPECT_NEAR(positions[0], -2000 * kFramedRadius / std::sqrt(5e6f), 1e-5);
    ExpectAllReleased();
}

// F4 rebuilds a user's model, named or dropped, from memory: its file and
// its map may be gone since. The bundled model is read again, as always.
TEST_F(OpenModelTest, F4RebuildsAUsersModelFromMemoryAndReadsTheBundledOneAgain) {
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        bool drop;
        const char* removed;
        std::vector<Box> boxes;
        int status;
    };
    const Row rows[] = {
        {"Named", {"models/far.3ds"}, false, "models/far.3ds", {}, 0},
        {"Dropped", {}, true, "models/far.3ds", {}, 0},
        {"MapGoneToo", {"models/far.3ds"}, false, "models/skin.bmp", {}, 0},
        {"Bundled",
         {},
         false,
         "data/kelvora.3ds",
         {{"Unable to find the file: data/kelvora.3ds!", "Error", MB_OK}, kSceneEnglish},
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NextCase("models/far.3ds", FarModel("skin.bmp"));
        fs::copy_file("data/rock.bmp", "models/skin.bmp", fs::copy_options::overwrite_existing);
        arguments = row.arguments;
        std::vector<float> before;
        std::vector<float> after;
        std::size_t texturesBefore = 0;
        std::string title;
        const int status = RunProgram([&](int poll) {
            if (poll == 1 && row.drop)
                headless::DropFiles({"models/far.3ds"});
            if (poll == 3) {
                before = FirstBufferPositions();
                texturesBefore = recording::CallsNamed("CreateTexture").size();
                fs::remove(row.removed);
                headless::KeyDown(VK_F4);
            }
            if (poll == 4)
                headless::KeyUp(VK_F4);
            if (poll == 6) {
                after = FirstBufferPositions();
                title = headless::Window(g_hwnd).title;
                headless::KeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(status, row.status);
        EXPECT_EQ(Boxes(), row.boxes);
        if (row.boxes.empty()) {
            EXPECT_EQ(title, "Quarzel - far.3ds");
            EXPECT_EQ(g_fullscreen, 1);
            EXPECT_EQ(after.size(), 9u);
            for (std::size_t i = 0; i < after.size() && i < before.size(); ++i)
                EXPECT_NEAR(after[i], before[i], 1e-5) << i;
            // The map is loaded anew on the new device while its file is there.
            const bool mapThere = std::string(row.removed) != "models/skin.bmp";
            EXPECT_EQ(recording::CallsNamed("CreateTexture").size() - texturesBefore,
                      mapThere ? 2u : 1u); // the font's, and the map's
        }
        ExpectAllReleased();
    }
}

// F4 builds the scene anew from the file shown, which is the dropped one.
TEST_F(OpenModelTest, AfterADropF4RebuildsWithTheDroppedModelFramedAndTitled) {
    WriteSettings("fullscreen = n\n");
    WriteModel("models/far.3ds", FarModel());
    std::string title;
    std::vector<float> positions;
    RunProgram([&](int poll) {
        if (poll == 1)
            headless::DropFiles({"models/far.3ds"});
        if (poll == 3)
            headless::KeyDown(VK_F4);
        if (poll == 4)
            headless::KeyUp(VK_F4);
        if (poll == 6) {
            title = headless::Window(g_hwnd).title;
            positions = FirstBufferPositions();
            headless::KeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(recording::CallsNamed("CreateDevice").size(), 2u);
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(title, "Quarzel - far.3ds");
    ASSERT_EQ(positions.size(), 9u);
    EXPECT_NEAR(positions[0], -2000 * kFramedRadius / std::sqrt(5e6f), 1e-5);
    ExpectAllReleased();
}

// Named, dropped, or rebuilt by F4, a file is drawn as its author made it
// and the same each time: here each of its two face groups in a run of its
// own material.
TEST_F(OpenModelTest, ANamedADroppedAndARebuiltModelAreDrawnInTheSameMaterialRuns) {
    WriteSettings("fullscreen = n\n");
    WriteModel("two.3ds", authored::TwoColourMesh());
    WriteModel("again/two.3ds", authored::TwoColourMesh());
    arguments = {"two.3ds"};
    ModelFrame named, dropped, rebuilt;
    RunProgram([&](int poll) {
        if (poll == 1) {
            named = LastModelFrame();
            headless::DropFiles({"again/two.3ds"});
        }
        if (poll == 3) {
            dropped = LastModelFrame();
            headless::KeyDown(VK_F4);
        }
        if (poll == 4)
            headless::KeyUp(VK_F4);
        if (poll == 6) {
            rebuilt = LastModelFrame();
            headless::KeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(recording::CallsNamed("CreateDevice").size(), 2u);
    const std::vector<std::string> runs = {"DrawPrimitive(4, 0, 2)", "DrawPrimitive(4, 6, 2)"};
    std::vector<std::string> draws;
    std::copy_if(named.calls.begin(), named.calls.end(), std::back_inserter(draws),
                 [](const std::string& call) { return call.rfind("DrawPrimitive", 0) == 0; });
    EXPECT_EQ(draws, runs);
    EXPECT_EQ(dropped, named);
    EXPECT_EQ(rebuilt, named);
    ExpectAllReleased();
}

struct DropFailureRow {
    const char* name;
    const char* path;
    std::vector<std::uint8_t> bytes; // written at `path` when not empty
    std::vector<Box> boxes;
};

// One box says why; the scene's box only when nothing else did.
TEST_F(OpenModelTest, ADropThatFailsShowsOneBoxAndKeepsTheShownModel) {
    const std::vector<std::uint8_t> damaged = {0x4D, 0x4D, 0x40, 0, 0, 0, 0x3D, 0x3D, 0xFF};
    const DropFailureRow rows[] = {
        {"Missing",
         "gone.3ds",
         {},
         {{"Unable to open gone.3ds: no such file or directory.", "Error", MB_OK, true}}},
        {"NotA3ds",
         "notes.txt",
         {'n', 'o', 't', 'e', 's', '.', '.'},
         {{"notes.txt is not a 3DS model.", "Error", MB_OK, true}}},
        // A primary chunk and then nothing usable: no triangle to show.
        {"DamagedBeyondUse",
         "cut.3ds",
         damaged,
         {{"The file cut.3ds is damaged: parts of it could not be read and were skipped.",
           "Warning", MB_OK, true}}},
        // Read well, but nothing to draw: only the scene can say so.
        {"NoTriangle", "empty.3ds", cw::Model([](cw::Writer&) {}), {kSceneEnglish}},
    };
    for (const DropFailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        NextCase(row.path, row.bytes);
        const Model3ds* before = nullptr;
        const Model3ds* after = nullptr;
        std::string title;
        std::size_t presentsAtDrop = 0;
        std::size_t presentsAfter = 0;
        const int status = RunProgram([&](int poll) {
            if (poll == 1) {
                before = g_scene->model.get();
                presentsAtDrop = recording::CallsNamed("Present").size();
                headless::DropFiles({row.path});
            }
            if (poll == 4) {
                after = g_scene->model.get();
                title = headless::Window(g_hwnd).title;
                presentsAfter = recording::CallsNamed("Present").size();
                headless::KeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Boxes(), row.boxes);
        EXPECT_EQ(after, before);
        EXPECT_EQ(title, "Quarzel");
        EXPECT_EQ(g_modelPath, "data/kelvora.3ds");
        EXPECT_EQ(presentsAfter, presentsAtDrop + 3);
        ExpectAllReleased();
    }
}

struct DropThenF4Row {
    const char* name;
    std::vector<std::string> arguments;
    std::string title;
    const char* dropped;
    std::vector<std::uint8_t> droppedBytes; // written when not empty
};

// The scene F4 builds draws what was shown before the failed drop, call for
// call and vertex for vertex, under the same title.
TEST_F(OpenModelTest, AfterADropThatFailsF4RebuildsWithTheModelShownBefore) {
    const DropThenF4Row rows[] = {
        {"Bundled", {}, "Quarzel", "gone.3ds", {}},
        // Drawn every pass, so that each look finds a frame after its clear.
        {"Named",
         {"--no-vsync", "models/far.3ds"},
         "Quarzel - far.3ds",
         "cut.3ds",
         {0x4D, 0x4D, 0x40, 0, 0, 0, 0x3D, 0x3D, 0xFF}},
    };
    for (const DropThenF4Row& row : rows) {
        SCOPED_TRACE(row.name);
        NextCase(row.dropped, row.droppedBytes);
        WriteModel("models/far.3ds", FarModel());
        arguments = row.arguments;
        ModelFrame shown;
        ModelFrame rebuilt;
        std::string title;
        EXPECT_EQ(RunProgram([&](int poll) {
                      if (poll == 2 || poll == 9)
                          recording::ClearCalls();
                      if (poll == 3) {
                          shown = LastModelFrame();
                          headless::DropFiles({row.dropped});
                      }
                      if (poll == 5)
                          headless::KeyDown(VK_F4);
                      if (poll == 6)
                          headless::KeyUp(VK_F4);
                      if (poll == 10) {
                          rebuilt = LastModelFrame();
                          title = headless::Window(g_hwnd).title;
                          headless::KeyDown(VK_ESCAPE);
                      }
                  }),
                  0);
        EXPECT_EQ(g_fullscreen, 1);
        EXPECT_EQ(title, row.title);
        ASSERT_FALSE(shown.vertices.empty());
        EXPECT_EQ(rebuilt, shown);
        ExpectAllReleased();
    }
}

// ---- Where the program's files are found ------------------------------------

TEST(DataFolders, DataFirstThenBesideTheProgramThenEachAbsoluteXdgFolder) {
    EXPECT_EQ(
        DataFolders("/opt/q/bin/quarzel", "/a/:relative::/b"),
        (std::vector<std::string>{"data/", "/opt/q/share/quarzel/", "/a/quarzel/", "/b/quarzel/"}));
    EXPECT_EQ(
        DataFolders("", nullptr),
        (std::vector<std::string>{"data/", "/usr/local/share/quarzel/", "/usr/share/quarzel/"}));
    EXPECT_EQ(
        DataFolders("quarzel", ""),
        (std::vector<std::string>{"data/", "/usr/local/share/quarzel/", "/usr/share/quarzel/"}));
}

TEST(DataFolders, TheUsersSettingsFileFollowsXdgConfigHomeThenHome) {
    EXPECT_EQ(UserSettingsFile("/cfg", "/home/u"), "/cfg/quarzel/init.txt");
    EXPECT_EQ(UserSettingsFile("cfg", "/home/u"), "/home/u/.config/quarzel/init.txt");
    EXPECT_EQ(UserSettingsFile(nullptr, "/home/u/"), "/home/u/.config/quarzel/init.txt");
    EXPECT_EQ(UserSettingsFile("", ""), "");
    EXPECT_EQ(UserSettingsFile(nullptr, nullptr), "");
}

// Missing from data/, the font and the model come from share/quarzel/
// beside the program's folder (for this test program, the build's tests/),
// then from $XDG_DATA_DIRS (the fixture's share/); each row has its folder
// alone.
TEST_F(OpenModelTest, FontAndModelMissingFromDataComeFromBesideTheProgramThenTheXdgFolder) {
    const fs::path beside =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "quarzel";
    const fs::path xdg = Dir() / "share" / "quarzel";
    RemoveData("font.bmp");
    RemoveData("kelvora.3ds");
    for (const fs::path& installed : {beside, xdg}) {
        SCOPED_TRACE(installed.string());
        NextCase();
        ASSERT_FALSE(fs::exists(installed)) << "left from an earlier run";
        fs::create_directories(installed);
        for (const fs::directory_entry& entry : fs::directory_iterator(QUARZEL_DATA_DIR))
            fs::create_symlink(entry.path(), installed / entry.path().filename());
        std::string title;
        EXPECT_EQ(RunAndLook([&] { title = headless::Window(g_hwnd).title; }), 0);
        EXPECT_EQ(Boxes(), std::vector<Box>{});
        EXPECT_EQ(g_fontPath, (installed / "font.bmp").string());
        EXPECT_EQ(g_modelPath, (installed / "kelvora.3ds").string());
        EXPECT_EQ(title, "Quarzel");
        fs::remove_all(installed.parent_path());
    }
}

TEST_F(OpenModelTest, SettingsComeFromTheUsersFolderOnlyWithoutDataInitTxt) {
    fs::create_directories(Dir() / "config" / "quarzel");
    std::ofstream(Dir() / "config" / "quarzel" / "init.txt") << "fullscreen = n\nwidth = 320\n";
    RunAndLook();
    EXPECT_EQ(Boxes(), std::vector<Box>{});
    EXPECT_EQ(g_fullscreen, 0);
    EXPECT_EQ(g_width, 320);

    NextCase();
    RunAndLook();
    EXPECT_EQ(g_width, 800);
}

} // namespace
