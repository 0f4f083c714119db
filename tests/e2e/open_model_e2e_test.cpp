// Opening the user's model end to end: the command line, framing, the
// installed data folder, and the desktop manners (no busy loop while
// minimised, no invisible run without a display).
#include "tests/e2e/harness.h"
#include "tests/e2e/image.h"
#include "tools/chunk_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace cw = chunkwriter;
namespace fs = std::filesystem;

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

// A closed box from `low` to `high` (the file's axes), in one colour, with
// an optional texture map that the test never provides.
std::vector<std::uint8_t> BoxModel(cw::Vec3 low, cw::Vec3 high, const std::string& mapFile = "") {
    return cw::Model([&](cw::Writer& w) {
        w.Material({.name = "paint", .diffuse = cw::Rgb{230, 140, 40}, .mapFile = mapFile});
        std::vector<cw::Vec3> corners;
        for (int i = 0; i < 8; ++i)
            corners.push_back(
                {i & 1 ? high.x : low.x, i & 2 ? high.y : low.y, i & 4 ? high.z : low.z});
        const std::uint16_t quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                           {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        std::vector<cw::Face> faces;
        for (const auto& q : quads) {
            faces.push_back({q[0], q[1], q[2]});
            faces.push_back({q[0], q[2], q[3]});
        }
        std::vector<std::uint16_t> all;
        for (std::uint16_t f = 0; f < faces.size(); ++f)
            all.push_back(f);
        std::vector<cw::Uv> uvs(8);
        w.Object({.name = "box",
                  .vertices = corners,
                  .faces = faces,
                  .groups = {{"paint", all}},
                  .texCoords = mapFile.empty() ? std::vector<cw::Uv>{} : uvs});
    });
}

void WriteModel(const e2e::Viewer& viewer, const std::string& name,
                const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(viewer.Root() + "/models");
    ASSERT_TRUE(cw::WriteFile(viewer.Root() + "/models/" + name, bytes));
}

// Holds F12 until the first screenshot is complete; empty when none came.
e2e::Image Screenshot(e2e::Viewer& viewer, const std::string& id) {
    const fs::path file = fs::path(viewer.RunDirectory()) / "screen000.bmp";
    e2e::Image image;
    viewer.HoldKeyUntil(id, "F12", [&] {
        image = e2e::ReadBmp(file);
        return image.width > 0;
    });
    return image;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct FramedRow {
    const char* name;
    cw::Vec3 low, high;
};

void PrintTo(const FramedRow& row, std::ostream* out) {
    *out << row.name;
}

class FramedEndToEnd : public testing::TestWithParam<FramedRow> {};

// Started from a folder without data/, the font comes from the build's data
// folder and the model given is framed: lit in the middle of the window and
// nowhere at its edges.
TEST_P(FramedEndToEnd, AModelGivenFromAnyFolderFillsTheMiddleAndReachesNoEdge) {
    const FramedRow& row = GetParam();
    e2e::Viewer viewer({.copyData = false,
                        .windowManager = true,
                        .args = {"--window", "--size", "640x480", "../models/box.3ds"},
                        .installedData = true});
    WriteModel(viewer, "box.3ds", BoxModel(row.low, row.high));
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel - box.3ds");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    // The screenshot is the screen, as Direct3D's front buffer is; the
    // window's client area is where the X server has it.
    const e2e::Image shot = Screenshot(viewer, id);
    const e2e::Geometry g = viewer.WindowGeometry(id);
    ASSERT_EQ(g.width, 640) << viewer.Stderr();
    ASSERT_EQ(g.height, 480);
    ASSERT_GE(shot.width, g.x + g.width);
    ASSERT_GE(shot.height, g.y + g.height);
    auto in = [&](e2e::Region r) { return e2e::Region{g.x + r.x, g.y + r.y, r.width, r.height}; };
    EXPECT_EQ(e2e::Lit(shot, in({300, 220, 40, 40})), 40 * 40);
    EXPECT_GT(e2e::Lit(shot, in({0, 0, 640, 480})), 640 * 480 / 20);
    // The figure's row at the top left is text, not model.
    for (const e2e::Region edge : {e2e::Region{120, 0, 520, 3}, e2e::Region{0, 477, 640, 3},
                                   e2e::Region{0, 20, 3, 460}, e2e::Region{637, 20, 3, 460}})
        EXPECT_EQ(e2e::Lit(shot, in(edge)), 0) << edge.x << "," << edge.y;
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    EXPECT_EQ(viewer.WaitForExit(), 0);
    EXPECT_EQ(viewer.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FramedEndToEnd,
    testing::Values(FramedRow{"UnitSized", {0, 0, 0}, {1, 1, 1}},
                    FramedRow{"ThousandsOfUnits", {10000, 12000, 9000}, {15000, 13000, 12000}}),
    [](const testing::TestParamInfo<FramedRow>& info) { return std::string(info.param.name); });

TEST(OpenModelEndToEnd, AModelWithAMissingTextureIsShownAfterOneWarning) {
    e2e::Viewer viewer(
        {.copyData = false, .args = {"--window", "../models/painted.3ds"}, .installedData = true});
    WriteModel(viewer, "painted.3ds", BoxModel({0, 0, 0}, {2, 2, 2}, "LOST.PNG"));
    viewer.Start();
    ASSERT_TRUE(viewer.AnswerBox(
        "Warning", "Some textures of ../models/painted.3ds could not be loaded", "Return"));
    EXPECT_NE(viewer.Stderr().find("colour: ../models/LOST.PNG"), std::string::npos);
    const std::string id = viewer.WaitForWindow("Quarzel - painted.3ds");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    const e2e::Image shot = Screenshot(viewer, id);
    const e2e::Geometry g = viewer.WindowGeometry(id);
    ASSERT_GE(shot.width, g.x + g.width);
    ASSERT_GE(shot.height, g.y + g.height);
    // The framed box covers the middle, all of it in the paint's orange.
    const e2e::Region middle = {g.x + g.width / 2 - 10, g.y + g.height / 2 - 10, 20, 20};
    EXPECT_EQ(e2e::CountIf(shot, middle,
                           [](e2e::Rgb c) { return c.r > 60 && c.r > c.g + 20 && c.g > c.b + 20; }),
              20 * 20);
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    EXPECT_EQ(viewer.WaitForExit(), 0);
    const std::string log = viewer.Stderr();
    EXPECT_EQ(log.find("Warning: "), log.rfind("Warning: ")) << log; // one warning only
}

class FullscreenBoxEndToEnd : public testing::TestWithParam<bool> {};

// The warning takes the focus from the fullscreen window; after OK the
// window covers the screen again, shown and drawn, not minimised.
TEST_P(FullscreenBoxEndToEnd, AWarningLeavesTheFullscreenWindowAsItWas) {
    e2e::Viewer viewer({.copyData = false,
                        .windowManager = GetParam(),
                        .args = {"--fullscreen", "../models/painted.3ds"},
                        .installedData = true});
    WriteModel(viewer, "painted.3ds", BoxModel({0, 0, 0}, {2, 2, 2}, "LOST.PNG"));
    viewer.Start();
    ASSERT_TRUE(viewer.AnswerBox(
        "Warning", "Some textures of ../models/painted.3ds could not be loaded", "Return"));
    const std::string id = viewer.WaitForWindow("Quarzel - painted.3ds");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    Sleep(1); // a window manager minimises it once the box has gone
    const e2e::Geometry g = viewer.WindowGeometry(id);
    EXPECT_TRUE(g.viewable);
    const std::string state = viewer.Run({"xprop", "-id", id, "_NET_WM_STATE", "WM_STATE"}).out;
    EXPECT_EQ(state.find("HIDDEN"), std::string::npos) << state;
    EXPECT_EQ(state.find("Iconic"), std::string::npos) << state;
    if (GetParam()) {
        // The screen has no 800 x 600 mode: the window covers it as it is.
        EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;
        EXPECT_EQ(g.width, 1280);
        EXPECT_EQ(g.height, 1024);
    }
    // Frames are drawn again: the model in the middle of the 800 x 600 frame.
    const e2e::Image shot = Screenshot(viewer, id);
    ASSERT_EQ(shot.width, 800) << viewer.Stderr();
    EXPECT_EQ(e2e::Lit(shot, {380, 280, 40, 40}), 40 * 40);
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    EXPECT_EQ(viewer.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FullscreenBoxEndToEnd, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Openbox" : "BareX");
                         });

// Sixty missing maps of long names: the warning's box lies on the screen
// with its button, on bare X and under openbox.
TEST(OpenModelEndToEnd, TheTextureWarningsBoxFitsTheScreen) {
    const auto model = cw::Model([](cw::Writer& w) {
        std::vector<cw::FaceGroup> groups;
        for (int i = 0; i < 60; ++i) {
            const std::string name = std::string("m").append(std::to_string(i));
            w.Material({.name = name,
                        .diffuse = cw::Rgb{200, 100, 50},
                        .mapFile = std::string(230, 'W') + std::to_string(i) + ".PNG"});
            groups.push_back({name, {0}});
        }
        w.Object({.name = "t",
                  .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                  .faces = {{0, 1, 2}},
                  .groups = groups,
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
    });
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "openbox" : "bare X");
        e2e::Viewer viewer({.copyData = false,
                            .windowManager = windowManager,
                            .args = {"--window", "../models/many.3ds"},
                            .installedData = true});
        WriteModel(viewer, "many.3ds", model);
        viewer.Start();
        ASSERT_TRUE(viewer.WaitForStderr(".PNG and 50 more\n")) << viewer.Stderr();
        const std::string box = viewer.WaitForWindow("Warning");
        ASSERT_FALSE(box.empty());
        const e2e::Geometry g = viewer.WindowGeometry(box);
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.width, 1280);
        EXPECT_LE(g.y + g.height, 1024);
        viewer.Key(box, "Return");
        const std::string id = viewer.WaitForWindow("Quarzel - many.3ds");
        ASSERT_FALSE(id.empty()) << viewer.Stderr();
        viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
        EXPECT_EQ(viewer.WaitForExit(), 0);
    }
}

// A model whose file is gone since (a temporary download) survives F4 both
// ways: rebuilt from memory, drawn, with no box.
TEST(OpenModelEndToEnd, F4AfterTheFileIsGoneRebuildsTheModelFromMemory) {
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "openbox" : "bare X");
        e2e::Viewer viewer({.copyData = false,
                            .windowManager = windowManager,
                            .args = {"--window", "../models/box.3ds"},
                            .installedData = true});
        WriteModel(viewer, "box.3ds", BoxModel({0, 0, 0}, {2, 2, 2}));
        viewer.Start();
        std::string id = viewer.WaitForWindow("Quarzel - box.3ds");
        ASSERT_FALSE(id.empty()) << viewer.Stderr();
        fs::remove(viewer.Root() + "/models/box.3ds");
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(
                viewer.HoldKeyUntil(id, "F4", [&] { return !viewer.WindowGeometry(id).viewable; }));
            id = viewer.WaitForWindow("Quarzel - box.3ds");
            ASSERT_FALSE(id.empty()) << viewer.Stderr();
        }
        // The program's screenshot of the screen: the box in the window's middle.
        const e2e::Image shot = Screenshot(viewer, id);
        const e2e::Geometry g = viewer.WindowGeometry(id);
        ASSERT_GE(shot.width, g.x + g.width) << viewer.Stderr();
        EXPECT_EQ(e2e::Lit(shot, {g.x + g.width / 2 - 10, g.y + g.height / 2 - 10, 20, 20}), 400);
        viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
        EXPECT_EQ(viewer.WaitForExit(), 0);
        EXPECT_EQ(viewer.Stderr(), "");
    }
}

// One box says why, the same line is on standard error, and the status is
// 1; on bare X and under openbox.
TEST(OpenModelEndToEnd, AModelThatCannotBeShownGetsOneBoxThatSaysWhy) {
    struct Row {
        std::string model, line;
    };
    for (const bool windowManager : {false, true}) {
        for (const Row& row : {Row{"missing.3ds", "Error: Unable to open missing.3ds: no such file "
                                                  "or directory.\n"},
                               Row{"/dev/null", "Error: Unable to open /dev/null: not a regular "
                                                "file.\n"}}) {
            SCOPED_TRACE(row.model + (windowManager ? " under openbox" : " on bare X"));
            e2e::Viewer viewer({.windowManager = windowManager, .args = {"--window", row.model}});
            viewer.Start();
            const std::string line = row.line.substr(0, row.line.size() - 1);
            ASSERT_TRUE(viewer.AnswerBox("Error", line.substr(7), "Return"));
            EXPECT_EQ(viewer.WaitForExit(), 1);
            EXPECT_EQ(viewer.Stderr(), row.line);
        }
    }
}

// The file system's name, in any script, is the window's title and is in
// the warning's box as it is.
TEST(OpenModelEndToEnd, TheTitleAndTheBoxShowTheFilesNameAsItIs) {
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "openbox" : "bare X");
        const std::string name = "Šťastný модель 模型.3ds";
        e2e::Viewer viewer({.copyData = false,
                            .windowManager = windowManager,
                            .args = {"--window", "../models/" + name},
                            .installedData = true});
        WriteModel(viewer, name, BoxModel({0, 0, 0}, {2, 2, 2}, "LOST.PNG"));
        viewer.Start();
        ASSERT_TRUE(viewer.AnswerBox("Warning",
                                     "Some textures of ../models/" + name +
                                         " could not be loaded; what uses them is "
                                         "drawn in its material's colour: "
                                         "../models/LOST.PNG",
                                     "Return"));
        const std::string id = viewer.WaitForWindow("Quarzel - " + name);
        ASSERT_FALSE(id.empty()) << viewer.Stderr();
        viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
        EXPECT_EQ(viewer.WaitForExit(), 0);
    }
}

struct AnswerRow {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out; // the start of standard output
    std::string err;
};

void PrintTo(const AnswerRow& row, std::ostream* out) {
    *out << row.name;
}

class AnswerEndToEnd : public testing::TestWithParam<AnswerRow> {};

// Answered on the terminal, without any display.
TEST_P(AnswerEndToEnd, IsPrintedAndEndsWithoutADisplay) {
    const AnswerRow& row = GetParam();
    e2e::Viewer viewer({.args = row.args, .noDisplay = true});
    viewer.Start();
    EXPECT_EQ(viewer.WaitForExit(5), row.status);
    const std::string out = ReadText(viewer.Root() + "/stdout.txt");
    EXPECT_EQ(out.substr(0, row.out.size()), row.out);
    EXPECT_EQ(out.empty(), row.out.empty());
    EXPECT_EQ(viewer.Stderr(), row.err);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AnswerEndToEnd,
    testing::Values(AnswerRow{"Help", {"--help"}, 0, "Usage: quarzel [OPTIONS] [MODEL]\n", ""},
                    AnswerRow{"Version", {"--version"}, 0, "quarzel 0.2.0\n", ""},
                    AnswerRow{"BadOption",
                              {"--bogus", "room.3ds"},
                              2,
                              "",
                              "quarzel: unknown option '--bogus' (see quarzel --help)\n"}),
    [](const testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

// Seconds of CPU the process has used, from /proc.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the whole line.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i)
        rest >> field;
    double user = 0;
    double system = 0;
    rest >> user >> system;
    return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST(OpenModelEndToEnd, AMinimisedViewerWaitsInsteadOfSpinning) {
    e2e::Viewer viewer({.settings = "fullscreen = n\n", .windowManager = true});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    Sleep(1);
    ASSERT_EQ(viewer.Run({"xdotool", "windowminimize", "--sync", id}).status, 0);
    Sleep(1);
    const double before = CpuSeconds(viewer.Pid());
    Sleep(3);
    const double used = CpuSeconds(viewer.Pid()) - before;
    EXPECT_LT(used / 3, 0.05) << used << " s of CPU in 3 s";
    viewer.RequestClose(id);
    EXPECT_EQ(viewer.WaitForExit(), 0);
}

// One line says there is no display and what needs none; status 1, also
// where the settings would ask the question first.
TEST(OpenModelEndToEnd, WithoutADisplayOneLineSaysSoAndTheStatusIsOne) {
    for (const char* settings : {"fullscreen = n\n", "fullscreen = m\n"}) {
        SCOPED_TRACE(settings);
        e2e::Viewer viewer({.settings = settings, .noDisplay = true});
        viewer.Start();
        EXPECT_EQ(viewer.WaitForExit(5), 1);
        EXPECT_EQ(viewer.Stderr(), "Quarzel: no display (no video driver works); quarzel "
                                   "--render OUT.png needs none.\n");
    }
}

} // namespace
