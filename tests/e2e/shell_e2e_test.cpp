// The shell end to end: the real program under Xvfb, driven with xdotool.
#include "tests/e2e/harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include <sys/stat.h>

namespace {

const char kQuestionCaption[] = "Start FullScreen?";
const char kQuestionText[] = "Would You Like To Run In Fullscreen Mode?";
// Return takes a box's default button (OK, or Yes); Escape answers No.
const char kYes[] = "Return";
const char kNo[] = "Escape";
const char kOk[] = "Return";

// Holds Escape until the program has ended; its exit status.
std::optional<int> EscapeAndWait(e2e::Viewer& viewer, const std::string& id) {
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    return viewer.WaitForExit();
}

// Holds F4 until the window is gone; the switch then builds a new one.
std::string SwitchMode(e2e::Viewer& viewer, const std::string& id) {
    EXPECT_TRUE(viewer.HoldKeyUntil(id, "F4", [&] { return !viewer.WindowGeometry(id).viewable; }))
        << "the window stayed after F4";
    return viewer.WaitForWindow("Quarzel");
}

void ExpectWindowAt(e2e::Viewer& viewer, const std::string& id, int x, int y, int width,
                    int height) {
    e2e::Geometry g = viewer.WaitForGeometry(id, x, y, width, height);
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ(g.x, x);
    EXPECT_EQ(g.y, y);
    EXPECT_EQ(g.width, width);
    EXPECT_EQ(g.height, height);
}

TEST(ShellEndToEnd, NoToTheQuestionGivesAWindowAt20By30AndEscapeEndsWithZero) {
    e2e::Viewer viewer({.settings = "width = 640\nheight = 480\nfullscreen = m\n"});
    viewer.Start();
    ASSERT_TRUE(viewer.AnswerBox(kQuestionCaption, kQuestionText, kNo));
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    // No window manager adds a frame: the window is its client area.
    ExpectWindowAt(viewer, id, 20, 30, 640, 480);
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

TEST(ShellEndToEnd, YesToTheSlovakQuestionGivesFullscreenAtTheRequestedSize) {
    e2e::Viewer viewer({.settings = "width = 800\nheight = 600\nfullscreen = m\nlanguage = 1\n",
                        .screenWidth = 800,
                        .screenHeight = 600});
    viewer.Start();
    ASSERT_TRUE(
        viewer.AnswerBox("Nastavenie obrazovky (pocas behu pomocou F4)", "Cela obrazovka?", kYes));
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    ExpectWindowAt(viewer, id, 0, 0, 800, 600);
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

TEST(ShellEndToEnd, F4SwitchesToFullscreenAndBack) {
    e2e::Viewer viewer({.settings = "width = 800\nheight = 600\nfullscreen = n\n",
                        .screenWidth = 800,
                        .screenHeight = 600});
    viewer.Start();
    std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    ExpectWindowAt(viewer, id, 20, 30, 800, 600);

    id = SwitchMode(viewer, id);
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    ExpectWindowAt(viewer, id, 0, 0, 800, 600);

    id = SwitchMode(viewer, id);
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    ExpectWindowAt(viewer, id, 20, 30, 800, 600);

    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
    EXPECT_EQ(viewer.Stderr().find("ERROR: "), std::string::npos) << viewer.Stderr();
    EXPECT_EQ(viewer.Stderr().find("Error: "), std::string::npos) << viewer.Stderr();
}

TEST(ShellEndToEnd, WindowDrawsTheModelAtItsClientArea) {
    e2e::Viewer viewer({.settings = "width = 640\nheight = 480\nfullscreen = n\n"});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    ExpectWindowAt(viewer, id, 20, 30, 640, 480);
    const std::string shot = viewer.RunDirectory() + "/../screen.png";
    // A few frames in, the model covers part of the client area.
    double inside = 0;
    double outside = 0;
    for (int attempt = 0; attempt < 50 && inside == 0; ++attempt) {
        ASSERT_TRUE(viewer.Capture(shot));
        e2e::Output mean = viewer.Run({"convert", shot, "-crop", "640x480+20+30", "+repage",
                                       "-format", "%[fx:maxima]", "info:"});
        inside = std::atof(mean.out.c_str());
        e2e::Output corner = viewer.Run(
            {"convert", shot, "-crop", "20x30+0+0", "+repage", "-format", "%[fx:maxima]", "info:"});
        outside = std::atof(corner.out.c_str());
    }
    EXPECT_GT(inside, 0.1) << "the client area stayed black";
    EXPECT_EQ(outside, 0) << "something was drawn outside the window";
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

TEST(ShellEndToEnd, CloseRequestEndsWithZero) {
    e2e::Viewer viewer({.settings = "fullscreen = n\n"});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    viewer.RequestClose(id);
    EXPECT_EQ(viewer.WaitForExit(), 0);
}

struct MissingRow {
    const char* name;
    const char* missing;
    int language;
    const char* partCaption; // the box the failing part shows first
    const char* partText;
    const char* shellText; // then the shell's, captioned "ERROR"
    // A FIFO that nobody writes takes the file's place: it cannot be opened,
    // where opening it once blocked for ever before any box or frame.
    bool fifo = false;
};

const MissingRow kMissingRows[] = {
    {"ModelEnglish", "kelvora.3ds", 0, "Error", "Unable to find the file: data/kelvora.3ds!",
     "Couldn't initialize scene."},
    {"ModelSlovak", "kelvora.3ds", 1, "Error", "Unable to find the file: data/kelvora.3ds!",
     "Chyba pri vytvarani sceny."},
    {"FontEnglish", "font.bmp", 0, "Nenájdený súbor", "data/font.bmp",
     "Couldn't initialize scene."},
    {"FontSlovak", "font.bmp", 1, "Nenájdený súbor", "data/font.bmp", "Chyba pri vytvarani sceny."},
    {"ModelFifo", "kelvora.3ds", 0, "Error", "Unable to find the file: data/kelvora.3ds!",
     "Couldn't initialize scene.", true},
    {"FontFifo", "font.bmp", 0, "Nenájdený súbor", "data/font.bmp", "Couldn't initialize scene.",
     true},
    {"TextureFifo", "rock.bmp", 0, "Nenájdený súbor", "data/rock.bmp", "Couldn't initialize scene.",
     true},
};

void PrintTo(const MissingRow& row, std::ostream* out) {
    *out << row.name;
}

class MissingDataTest : public testing::TestWithParam<MissingRow> {};

TEST_P(MissingDataTest, ShowsThePartsMessageThenTheShellsAndEndsWithZero) {
    const MissingRow& row = GetParam();
    e2e::Viewer viewer(
        {.settings = "fullscreen = n\nlanguage = " + std::to_string(row.language) + "\n",
         .removeFromData = {row.missing}});
    if (row.fifo) {
        ASSERT_EQ(mkfifo((viewer.RunDirectory() + "/data/" + row.missing).c_str(), 0600), 0);
    }
    viewer.Start();
    ASSERT_TRUE(viewer.AnswerBox(row.partCaption, row.partText, kOk));
    ASSERT_TRUE(viewer.AnswerBox("ERROR", row.shellText, kOk));
    EXPECT_EQ(viewer.WaitForExit(), 0);
    const std::string log = viewer.Stderr();
    EXPECT_LT(log.find(std::string(row.partCaption) + ": " + row.partText),
              log.find(std::string("ERROR: ") + row.shellText));
}

INSTANTIATE_TEST_SUITE_P(Rows, MissingDataTest, testing::ValuesIn(kMissingRows),
                         [](const testing::TestParamInfo<MissingRow>& info) {
                             return std::string(info.param.name);
                         });

TEST(ShellEndToEnd, WithoutDataTheDefaultsApplyAndTheQuestionIsAskedInEnglish) {
    e2e::Viewer viewer({.copyData = false});
    viewer.Start();
    ASSERT_TRUE(viewer.AnswerBox(kQuestionCaption, kQuestionText, kNo));
    // The font is missing too; while its box is up the window shows the
    // default size.
    ASSERT_TRUE(viewer.WaitForStderr("Nenájdený súbor: data/font.bmp"));
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    ExpectWindowAt(viewer, id, 20, 30, 800, 600);
    ASSERT_TRUE(viewer.AnswerBox("Nenájdený súbor", "data/font.bmp", kOk));
    ASSERT_TRUE(viewer.AnswerBox("ERROR", "Couldn't initialize scene.", kOk));
    EXPECT_EQ(viewer.WaitForExit(), 0);
}

// A settings file that is a FIFO nobody writes cannot be opened: the
// question is asked, as without the file, and the program runs.
TEST(ShellEndToEnd, SettingsFifoAsksTheQuestionAndRuns) {
    e2e::Viewer viewer({});
    ASSERT_EQ(mkfifo((viewer.RunDirectory() + "/data/init.txt").c_str(), 0600), 0);
    viewer.Start();
    ASSERT_TRUE(viewer.AnswerBox(kQuestionCaption, kQuestionText, kNo));
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

TEST(ShellEndToEnd, UnderAWindowManagerTheClientAreaIsAt20By30) {
    e2e::Viewer viewer({.settings = "fullscreen = n\n", .windowManager = true});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    // The frame lies around the client area, which is the program's window.
    ExpectWindowAt(viewer, id, 20, 30, 800, 600);
    EXPECT_EQ(EscapeAndWait(viewer, id), 0);
}

} // namespace
