// The viewer end to end: the real program under Xvfb with the repository's
// data/, fullscreen on an 800 x 600 screen so that the screen is the frame.
#include "tests/e2e/harness.h"
#include "tests/e2e/image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using e2e::CountIf;
using e2e::Image;
using e2e::Lit;
using e2e::ReadAll;
using e2e::ReadBmp;
using e2e::Region;
using e2e::Rgb;

const char kSettings[] = "width = 800\nheight = 600\ncolorbit = 32\nfullscreen = y\nlanguage = 0\n";

// The model lies in the middle of the screen, its crystals above its rock;
// the figure in the top-left character row (16 of 600 units high), the rest
// of that row stays black; the help text in rows 3 to 14.
constexpr Region kMiddle = {250, 150, 300, 300};
constexpr Region kCrystals = {300, 150, 150, 150};
constexpr Region kRock = {250, 400, 300, 50};
constexpr Region kFigureRow = {0, 0, 88, 16};
constexpr Region kRestOfTopRow = {100, 0, 700, 16};
constexpr Region kHelpRows = {88, 48, 712, 192};
constexpr Region kBelowFigure = {0, 16, 800, 584};

// A binary PPM (P6, maximum 255) as ImageMagick writes it.
Image ReadPpm(const fs::path& path) {
    std::vector<std::uint8_t> b = ReadAll(path);
    Image image;
    size_t at = 0;
    auto token = [&]() {
        while (at < b.size() && (std::isspace(b[at]) || b[at] == '#')) {
            if (b[at] == '#')
                while (at < b.size() && b[at] != '\n')
                    ++at;
            else
                ++at;
        }
        std::string t;
        while (at < b.size() && !std::isspace(b[at]))
            t += static_cast<char>(b[at++]);
        return t;
    };
    if (token() != "P6")
        return image;
    int width = std::stoi(token());
    int height = std::stoi(token());
    if (token() != "255")
        return image;
    ++at; // the one white space after the maximum
    if (b.size() - at != 3 * static_cast<size_t>(width) * height)
        return image;
    image.width = width;
    image.height = height;
    image.rgb.assign(b.begin() + static_cast<long>(at), b.end());
    return image;
}

// Text is white; filtering leaves its strokes a bright grey.
int White(const Image& image, Region r) {
    return CountIf(image, r, [](Rgb c) { return c.r > 180 && c.g > 180 && c.b > 180; });
}

// Mean difference between horizontal neighbours: a texture's detail, where
// shading alone changes slowly.
double Detail(const Image& image, Region r) {
    double sum = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x + 1 < r.x + r.width; ++x) {
            Rgb p = image.At(x, y), q = image.At(x + 1, y);
            sum += (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b)) / 3.0;
        }
    return sum / ((r.width - 1) * r.height);
}

double MeanBrightness(const Image& image, Region r) {
    double sum = 0;
    CountIf(image, r, [&](Rgb c) {
        sum += c.r + c.g + c.b;
        return true;
    });
    return sum / (3.0 * r.width * r.height);
}

// Pixels of the region that differ by more than `tolerance` in a channel.
int Differing(const Image& a, const Image& b, Region r, int tolerance = 8) {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            Rgb p = a.At(x, y), q = b.At(x, y);
            n += std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance ||
                 std::abs(p.b - q.b) > tolerance;
        }
    return n;
}

int Area(Region r) {
    return r.width * r.height;
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
}

// Frames are slow under load (Mesa draws in software): the screen is saved
// to `path` and looked at until `done` holds of it or `timeout` seconds are
// up. The last image.
Image CaptureUntil(e2e::Viewer& viewer, const fs::path& path,
                   const std::function<bool(const Image&)>& done, double timeout = 30) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long>(timeout * 1000));
    Image image;
    do {
        EXPECT_TRUE(viewer.Capture(path.string()));
        image = ReadPpm(path);
        if (done(image))
            break;
        Sleep(0.1);
    } while (std::chrono::steady_clock::now() < deadline);
    return image;
}

// The model shows in the middle of the frame.
bool ModelShows(const Image& image, Region middle) {
    return image.width > 0 && Lit(image, middle) > Area(middle) / 2;
}

class ViewerEndToEnd : public ::testing::Test {
  protected:
    // Starts the viewer and waits until its frames run.
    void Start(e2e::Options options = {}) {
        if (!options.settings)
            options.settings = kSettings;
        options.screenWidth = 800;
        options.screenHeight = 600;
        viewer_ = std::make_unique<e2e::Viewer>(options);
        viewer_->Start();
        id_ = viewer_->WaitForWindow("Quarzel");
        ASSERT_FALSE(id_.empty()) << viewer_->Stderr();
        Capture("started", [](const Image& i) { return ModelShows(i, kMiddle); });
    }

    void TearDown() override {
        if (viewer_ && !id_.empty()) {
            viewer_->Key(id_, "Escape");
            EXPECT_EQ(viewer_->WaitForExit(), 0);
        }
    }

    // The screen as it is now; `name` names the file kept for inspection.
    Image Capture(const std::string& name) {
        fs::path path = fs::path(viewer_->RunDirectory()).parent_path() / (name + ".ppm");
        EXPECT_TRUE(viewer_->Capture(path.string()));
        Image image = ReadPpm(path);
        EXPECT_EQ(image.width, 800) << name;
        EXPECT_EQ(image.height, 600) << name;
        return image;
    }

    // The screen while `key` is held down.
    Image CaptureHolding(const std::string& key, const std::string& name) {
        viewer_->Run({"xdotool", "windowfocus", "--sync", id_, "keydown", key});
        Sleep(0.5);
        Image image = Capture(name);
        viewer_->Run({"xdotool", "keyup", key});
        Sleep(0.3);
        return image;
    }

    // The screen once `done` holds of it, or after a generous time.
    Image Capture(const std::string& name, const std::function<bool(const Image&)>& done) {
        fs::path path = fs::path(viewer_->RunDirectory()).parent_path() / (name + ".ppm");
        Image image = CaptureUntil(*viewer_, path, done);
        EXPECT_EQ(image.width, 800) << name;
        EXPECT_EQ(image.height, 600) << name;
        return image;
    }

    std::vector<std::string> Screenshots() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(viewer_->RunDirectory())) {
            std::string name = e.path().filename().string();
            if (name.starts_with("screen"))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<e2e::Viewer> viewer_;
    std::string id_;
};

TEST_F(ViewerEndToEnd, F12SavesTheModelAndTheFigure) {
    Start();
    viewer_->Key(id_, "F12", 0.15);
    Sleep(0.3);
    std::vector<std::string> files = Screenshots();
    ASSERT_FALSE(files.empty()) << viewer_->Stderr();
    EXPECT_EQ(files.front(), "screen000.bmp");
    Image shot = ReadBmp(fs::path(viewer_->RunDirectory()) / "screen000.bmp");
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    // The model fills the middle, its rock showing its texture's detail.
    EXPECT_GT(Lit(shot, kMiddle), Area(kMiddle) / 2);
    EXPECT_GT(Detail(shot, kRock), 1.5);
    // The white figure in the top-left character row, nothing else in it.
    // (A slow frame shows as few as two characters, such as "9.".)
    EXPECT_GT(White(shot, kFigureRow), 8);
    EXPECT_EQ(Lit(shot, kRestOfTopRow), 0);
    // The file is the frame that was on the screen.
    Image screen = Capture("after_f12");
    EXPECT_LT(Differing(shot, screen, kBelowFigure), Area(kBelowFigure) / 100);
}

TEST_F(ViewerEndToEnd, HoldingF12WritesConsecutiveFiles) {
    Start();
    viewer_->Key(id_, "F12", 1.0);
    Sleep(0.3);
    std::vector<std::string> files = Screenshots();
    ASSERT_GE(files.size(), 2u) << viewer_->Stderr();
    for (size_t i = 0; i < files.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "screen%03d.bmp", static_cast<int>(i));
        EXPECT_EQ(files[i], name);
    }
    // Each new press goes on with the series.
    viewer_->Key(id_, "F12", 0.15);
    Sleep(0.3);
    EXPECT_GT(Screenshots().size(), files.size());
}

TEST_F(ViewerEndToEnd, HelpShowsWhileHAndCtrlLSwitchesItsLanguage) {
    Start();
    Image plain = Capture("plain");
    Image english = CaptureHolding("h", "help_english");
    EXPECT_GT(White(english, kHelpRows), White(plain, kHelpRows) + 500);
    viewer_->Key(id_, "ctrl+l");
    Image slovak = CaptureHolding("h", "help_slovak");
    EXPECT_GT(White(slovak, kHelpRows), White(plain, kHelpRows) + 500);
    EXPECT_GT(Differing(english, slovak, kHelpRows), 500);
    // Ctrl+L leaves the lighting as it was: without the overlay the frame
    // is the same as before.
    Image after = Capture("after_ctrl_l");
    EXPECT_LT(Differing(plain, after, kBelowFigure), Area(kBelowFigure) / 100);
}

TEST_F(ViewerEndToEnd, PShowsWiresWhileHeld) {
    Start();
    Image solid = Capture("solid");
    // Frames are slow under load: the screen is looked at until a frame
    // drawn after the press, and after the release, is on it.
    viewer_->Run({"xdotool", "windowfocus", "--sync", id_, "keydown", "p"});
    Image wires = Capture(
        "wires", [&](const Image& i) { return Lit(i, kCrystals) < Lit(solid, kCrystals) / 2; });
    viewer_->Run({"xdotool", "keyup", "p"});
    // Wires leave the insides of the crystals' large faces black.
    EXPECT_LT(Lit(wires, kCrystals), Lit(solid, kCrystals) / 2);
    EXPECT_GT(Lit(wires, kCrystals), 0);
    Image again = Capture("solid_again", [&](const Image& i) {
        return Differing(solid, i, kBelowFigure) < Area(kBelowFigure) / 100;
    });
    EXPECT_LT(Differing(solid, again, kBelowFigure), Area(kBelowFigure) / 100);
}

TEST_F(ViewerEndToEnd, LSwitchesTheLightingOffAndOn) {
    Start();
    Image lit = Capture("lit");
    viewer_->Key(id_, "l");
    Image unlit = Capture(
        "unlit", [&](const Image& i) { return Differing(lit, i, kMiddle) > Area(kMiddle) / 20; });
    EXPECT_GT(Differing(lit, unlit, kMiddle), Area(kMiddle) / 20);
    // Without shading the textures show at full brightness.
    EXPECT_GT(MeanBrightness(unlit, kMiddle), MeanBrightness(lit, kMiddle));
    viewer_->Key(id_, "l");
    Image relit = Capture("relit", [&](const Image& i) {
        return Differing(lit, i, kBelowFigure) < Area(kBelowFigure) / 100;
    });
    EXPECT_LT(Differing(lit, relit, kBelowFigure), Area(kBelowFigure) / 100);
}

TEST_F(ViewerEndToEnd, MouseMotionTurnsTheModelAndRResetsIt) {
    Start();
    Image first = Capture("first");
    // The cursor rests in the middle of the screen; 100 pixels to the right
    // turn the model by 10 degrees. The camera reads the cursor and then puts
    // it back, so a jump that lands between the two is lost, as a hand's
    // single motion event would be: move again until the model has turned.
    Image turned;
    for (int attempt = 0; attempt < 10; ++attempt) {
        viewer_->Run({"xdotool", "mousemove", "500", "300"});
        Sleep(0.5);
        turned = Capture("turned");
        if (Differing(first, turned, kMiddle) > Area(kMiddle) / 20)
            break;
    }
    EXPECT_GT(Differing(first, turned, kMiddle), Area(kMiddle) / 20);
    viewer_->Key(id_, "r");
    Image reset = Capture("reset", [&](const Image& i) {
        return Differing(first, i, kBelowFigure) < Area(kBelowFigure) / 100;
    });
    EXPECT_LT(Differing(first, reset, kBelowFigure), Area(kBelowFigure) / 100);
}

// A notch moves the model half a unit: four bring it from 5 to 3 units
// away, eight more take it to 7.
TEST_F(ViewerEndToEnd, TheWheelMovesTheModelNearerAndAway) {
    Start();
    const int first = Lit(Capture("first"), kBelowFigure);
    viewer_->Run({"xdotool", "click", "--repeat", "4", "--delay", "30", "4"});
    const Image nearer =
        Capture("nearer", [&](const Image& i) { return Lit(i, kBelowFigure) > first * 3 / 2; });
    EXPECT_GT(Lit(nearer, kBelowFigure), first * 3 / 2);
    viewer_->Run({"xdotool", "click", "--repeat", "8", "--delay", "30", "5"});
    const Image away =
        Capture("away", [&](const Image& i) { return Lit(i, kBelowFigure) < first * 3 / 4; });
    EXPECT_LT(Lit(away, kBelowFigure), first * 3 / 4);
    EXPECT_GT(Lit(away, kBelowFigure), first / 4);
}

// Bare X on a 1280 x 1024 screen has no 800 x 600 mode and nobody to make
// the window cover the screen: the whole frame, figure included, shows in
// the window as it really is.
TEST(ViewerEndToEndFullscreen, WithoutTheModeTheFrameFitsTheRealWindow) {
    e2e::Viewer viewer({.settings = kSettings});
    viewer.Start();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    e2e::Geometry g;
    // The frame's regions, scaled from 800 x 600 to the window.
    auto in = [&](Region r) {
        return Region{g.x + r.x * g.width / 800, g.y + r.y * g.height / 600,
                      std::max(1, r.width * g.width / 800), std::max(1, r.height * g.height / 600)};
    };
    const fs::path path = fs::path(viewer.RunDirectory()).parent_path() / "bare_fullscreen.ppm";
    const Image screen = CaptureUntil(viewer, path, [&](const Image& i) {
        g = viewer.WindowGeometry(id);
        return g.width > 0 && ModelShows(i, in(kMiddle));
    });
    ASSERT_GT(g.width, 0);
    ASSERT_EQ(screen.width, 1280);
    EXPECT_GT(White(screen, in(kFigureRow)), 8)
        << g.x << ", " << g.y << " " << g.width << " x " << g.height;
    EXPECT_EQ(Lit(screen, in(kRestOfTopRow)), 0);
    EXPECT_GT(Lit(screen, in(kMiddle)), Area(in(kMiddle)) / 2);
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    EXPECT_EQ(viewer.WaitForExit(), 0);
}

TEST(ViewerEndToEndFailure, AMissingModelIsReportedAndEndsWithZero) {
    e2e::Viewer viewer({.settings = "fullscreen = n\n", .removeFromData = {"kelvora.3ds"}});
    viewer.Start();
    ASSERT_TRUE(viewer.AnswerBox("Error", "Unable to find the file: data/kelvora.3ds!", "Return"));
    ASSERT_TRUE(viewer.AnswerBox("ERROR", "Couldn't initialize scene.", "Return"));
    EXPECT_EQ(viewer.WaitForExit(), 0);
    std::string err = viewer.Stderr();
    EXPECT_LT(err.find("Unable to find the file"), err.find("Couldn't initialize scene."));
}

} // namespace
