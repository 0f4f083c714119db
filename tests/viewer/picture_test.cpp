// Pictures: one frame of the model alone, and the file it is written to.
#include "scene_fixture.h"
#include "viewer/picture.h"
#include "viewer/screenshot.h"

#include <SDL.h>
#include <SDL_image.h>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace viewertest {
namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Entries(const fs::path& dir = ".") {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A call as text, without the ids of the objects it names: two scenes
// make objects of their own.
std::vector<std::string> Shape(const std::vector<recording::Call>& calls) {
    std::vector<std::string> shape;
    for (const recording::Call& c : calls)
        shape.push_back(c.name == "SetStreamSource" || c.name == "SetTexture" ? c.name : c.Text());
    return shape;
}

class PictureTest : public SceneTest {
  protected:
    std::unique_ptr<ViewerScene> Picture() {
        auto scene = std::make_unique<ViewerScene>(ViewerScene::Picture{});
        EXPECT_EQ(g_initFailed, 0);
        return scene;
    }
    // A display of width x height whose pixels are A8R8G8B8 words.
    void Screen(UINT width, UINT height, const std::vector<std::uint32_t>& pixels) {
        recording::SetDisplayMode(width, height, D3DFMT_X8R8G8B8);
        recording::SetFrontBuffer(width, height, pixels);
        MakeDevice();
    }
};

TEST_F(PictureTest, IsTheFramesModelPassWithoutTextCameraOrCursor) {
    MakeDevice();
    ViewerScene& frameScene = MakeScene();
    frameScene.yaw = 30;
    frameScene.pitch = -20;
    recording::ClearCalls();
    frameScene.RenderFrame();
    const std::vector<std::string> frame = Shape(recording::Calls());
    DestroyScene();

    const int cursorShown = headless::CursorDisplayCount();
    std::unique_ptr<ViewerScene> picture = Picture();
    picture->yaw = 30;
    picture->pitch = -20;
    recording::ClearCalls();
    picture->RenderPicture();
    const std::vector<std::string> drawn = Shape(recording::Calls());
    picture.reset();
    EXPECT_EQ(headless::CursorDisplayCount(), cursorShown);

    // The frame up to the states after the model (the second solid fill),
    // then its end; the text lies between.
    const std::string solid = "SetRenderState(" + std::to_string(D3DRS_FILLMODE) + ", " +
                              std::to_string(D3DFILL_SOLID) + ")";
    auto modelEnd = std::find(frame.begin(), frame.end(), solid);
    ASSERT_NE(modelEnd, frame.end());
    modelEnd = std::find(modelEnd + 1, frame.end(), solid);
    ASSERT_NE(modelEnd, frame.end());
    std::vector<std::string> want(frame.begin(), modelEnd + 1);
    want.insert(want.end(), {"EndScene()", "Present()"});
    EXPECT_EQ(drawn, want);
}

TEST_F(PictureTest, HeldKeysGiveWiresAndTheLightingSwitchAsInAFrame) {
    MakeDevice();
    std::unique_ptr<ViewerScene> picture = Picture();
    g_keys[BYTE('P')] = 1;
    picture->lightingOn = 0;
    recording::ClearCalls();
    picture->RenderPicture();
    const std::vector<recording::Call> calls = recording::Calls();
    EXPECT_TRUE(InOrder(calls, {{"SetRenderState", {D3DRS_FILLMODE, D3DFILL_WIREFRAME}},
                                {"SetRenderState", {D3DRS_LIGHTING, FALSE}},
                                {"DrawPrimitive"}}));
    EXPECT_EQ(Count(calls, {"SetRenderState", {D3DRS_LIGHTING, TRUE}}), 0);
}

// A PNG read back as A8R8G8B8 words, and whether the file has alpha.
std::vector<std::uint32_t> ReadPng(const fs::path& path, bool* alpha) {
    SDL_Surface* png = IMG_Load(path.c_str());
    if (!png)
        return {};
    *alpha = SDL_ISPIXELFORMAT_ALPHA(png->format->format);
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0);
    std::vector<std::uint32_t> read(static_cast<std::size_t>(argb->w) * argb->h);
    for (int y = 0; y < argb->h; ++y)
        std::memcpy(&read[static_cast<std::size_t>(y) * argb->w],
                    static_cast<char*>(argb->pixels) + y * argb->pitch, argb->w * 4u);
    SDL_FreeSurface(argb);
    SDL_FreeSurface(png);
    return read;
}

TEST_F(PictureTest, WritesPngOrBmpByTheNameReplacingLinksWhole) {
    const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                               0xFFFFFFFF, 0xFF000000, 0x80123456};
    Screen(3, 2, pixels);
    WriteScreenshot(g_device);
    WriteBytes("target", {4, 5, 6});
    fs::create_symlink("target", "link.PNG");

    std::string error;
    ASSERT_TRUE(SavePicture(g_device, "out.bmp", false, &error)) << error;
    ASSERT_TRUE(SavePicture(g_device, "link.PNG", false, &error)) << error;
    EXPECT_EQ(ReadAll("out.bmp"), ReadAll("screen000.bmp"));
    EXPECT_EQ(ReadAll("target"), std::vector<std::uint8_t>({4, 5, 6}));
    EXPECT_FALSE(fs::is_symlink("link.PNG"));
    // Opaque: the front buffer's alpha means nothing on a screen.
    bool alpha = true;
    std::vector<std::uint32_t> opaque = pixels;
    opaque[5] = 0xFF123456;
    EXPECT_EQ(ReadPng("link.PNG", &alpha), opaque);
    EXPECT_FALSE(alpha);
    // New files get the mode open() would give them.
    const fs::perms mode = fs::status("out.bmp").permissions();
    EXPECT_EQ(mode, fs::perms(0666 & ~[] {
                  const mode_t mask = umask(0);
                  umask(mask);
                  return mask;
              }()));

    // A name as long as a folder takes, and one in another folder.
    const std::string longest = std::string(251, 'n') + ".bmp";
    fs::create_directory("sub");
    ASSERT_TRUE(SavePicture(g_device, longest, false, &error)) << error;
    ASSERT_TRUE(SavePicture(g_device, "sub/in.bmp", false, &error)) << error;
    EXPECT_EQ(ReadAll(longest), ReadAll("screen000.bmp"));
    EXPECT_EQ(ReadAll("sub/in.bmp"), ReadAll("screen000.bmp"));
    EXPECT_EQ(Entries("sub"), std::set<std::string>{"in.bmp"});

    EXPECT_EQ(Entries(), (std::set<std::string>{"data", "screen000.bmp", "out.bmp", "target",
                                                "link.PNG", longest, "sub"}));
}

// A picture drawn over transparent black has its colours multiplied by
// the coverage; the file holds them straight.
TEST_F(PictureTest, ATransparentPngKeepsAlphaWithStraightColours) {
    Screen(4, 1, {0xFF336699, 0x80402010, 0x00000000, 0x01010000});
    std::string error;
    ASSERT_TRUE(SavePicture(g_device, "clear.png", true, &error)) << error;
    bool alpha = false;
    EXPECT_EQ(ReadPng("clear.png", &alpha),
              (std::vector<std::uint32_t>{0xFF336699, 0x80804020, 0x00000000, 0x01FF0000}));
    EXPECT_TRUE(alpha);
}

// A caller that made the file and holds it open, as thumbnail services do,
// reads the picture through its own handle.
TEST_F(PictureTest, AFileThereIsWrittenInPlaceForTheHandlesOnIt) {
    Screen(3, 2, std::vector<std::uint32_t>(6, 0xFF204060));
    WriteScreenshot(g_device);
    WriteBytes("held.bmp", std::vector<std::uint8_t>(5000, 9)); // longer than the picture
    const int held = open("held.bmp", O_RDONLY);
    ASSERT_GE(held, 0);
    const std::vector<std::uint8_t> want = ReadAll("screen000.bmp");
    std::string error;
    ASSERT_TRUE(SavePicture(g_device, "held.bmp", false, &error)) << error;
    std::vector<std::uint8_t> through(want.size() + 1);
    EXPECT_EQ(pread(held, through.data(), through.size(), 0), ssize_t(want.size()));
    through.resize(want.size());
    EXPECT_EQ(through, want);
    close(held);
    EXPECT_EQ(Entries(), (std::set<std::string>{"data", "screen000.bmp", "held.bmp"}));
}

TEST_F(PictureTest, FailuresSayWhyAndLeaveWhatWasThere) {
    Screen(64, 64, std::vector<std::uint32_t>(64 * 64, 0xFF000000u));
    WriteBytes("old.bmp", {7, 7});
    WriteBytes("plain", {8});
    fs::create_directory("folder");
    struct Case {
        const char* path;
        const char* error;
        recording::Fail fail;
        bool failDevice;
    };
    const Case cases[] = {
        {"old.bmp", "cannot write old.bmp: no image to read back", recording::Fail::GetFrontBuffer,
         true},
        {"old.bmp", "cannot write old.bmp: no image to read back",
         recording::Fail::CreateImageSurface, true},
        {"missing/x.png", "cannot write missing/x.png: No such file or directory", {}, false},
        {"plain/x.png", "cannot write plain/x.png: Not a directory", {}, false},
        {"folder", "cannot write folder: Is a directory", {}, false},
        {"folder.png", "", {}, false}, // the control: this one works
    };
    for (const Case& c : cases) {
        if (c.failDevice)
            recording::FailCall(c.fail);
        std::string error;
        EXPECT_EQ(SavePicture(g_device, c.path, false, &error), c.error[0] == '\0') << c.path;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(ReadAll("old.bmp"), std::vector<std::uint8_t>({7, 7}));
    EXPECT_TRUE(fs::is_empty("folder"));
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"data", "old.bmp", "plain", "folder", "folder.png"}));
}

// Other users' files of any names beside OUT, as in a shared /tmp, take
// none of the names the writer needs.
TEST_F(PictureTest, FilesOfOtherNamesBesideDoNotStandInTheWay) {
    Screen(2, 2, std::vector<std::uint32_t>(4, 0xFF000000u));
    std::set<std::string> others = {"data"};
    for (int n = 0; n < 100; ++n) {
        const std::string name = ".quarzel-" + std::to_string(n) + ".part";
        WriteBytes(name, {});
        others.insert(name);
    }
    std::string error;
    ASSERT_TRUE(SavePicture(g_device, "new.png", false, &error)) << error;
    others.insert("new.png");
    EXPECT_EQ(Entries(), others);
}

// A full disk, played by a file size limit: a file written in place is left
// empty, never as a partial picture; a new one is not left at all.
TEST_F(PictureTest, AShortWriteLeavesNoPartialPicture) {
    Screen(64, 64, std::vector<std::uint32_t>(64 * 64, 0xFF000000u));
    WriteBytes("old.bmp", {7, 7});
    std::string inPlace;
    std::string beside;
    bool written[2] = {true, true};
    WithFullDisk([&] {
        written[0] = SavePicture(g_device, "old.bmp", false, &inPlace);
        written[1] = SavePicture(g_device, "new.bmp", false, &beside);
    });
    EXPECT_FALSE(written[0]);
    EXPECT_FALSE(written[1]);
    EXPECT_EQ(inPlace, "cannot write old.bmp: File too large");
    EXPECT_EQ(beside, "cannot write new.bmp: File too large");
    EXPECT_EQ(ReadAll("old.bmp"), std::vector<std::uint8_t>{});
    EXPECT_EQ(Entries(), (std::set<std::string>{"data", "old.bmp"}));
}

// A stop request (a signal) at any step of the write: nothing partial is
// left, and nothing is said.
int g_pollsLeft = 0;
bool StopAfterPolls() {
    return g_pollsLeft-- <= 0;
}

TEST_F(PictureTest, AStopRequestAtAnyStepLeavesNoPartialPicture) {
    std::vector<std::uint8_t> bytes(3 << 20, 0x5A); // three chunks
    for (const char* existing : {"", "old.bmp"}) {
        for (int polls = 0;; ++polls) {
            fs::remove("old.bmp");
            fs::remove("new.bmp");
            if (existing[0] != '\0')
                WriteBytes(existing, {7, 7});
            const std::string path = existing[0] != '\0' ? existing : "new.bmp";
            g_pollsLeft = polls;
            std::string error = "unchanged";
            const bool written =
                WritePicture(path, bytes.data(), bytes.size(), &error, StopAfterPolls);
            if (written) {
                EXPECT_GT(polls, 3) << path; // at least one poll a chunk
                EXPECT_EQ(ReadAll(path), bytes);
                break;
            }
            EXPECT_EQ(error, "") << path << " " << polls;
            const std::set<std::string> left = existing[0] != '\0'
                                                   ? std::set<std::string>{"data", "old.bmp"}
                                                   : std::set<std::string>{"data"};
            EXPECT_EQ(Entries(), left) << polls;
            // Untouched when stopped before the first write, else emptied.
            if (existing[0] != '\0') {
                EXPECT_EQ(fs::file_size(path), polls == 0 ? 2u : 0u) << polls;
            }
            ASSERT_LT(polls, 20);
        }
    }
}

} // namespace
} // namespace viewertest
