// Pictures: one frame of the model alone, and the file it is written to.
#include "scene_fixture.h"
#include "viewer/picture.h"
#include "viewer/screenshot.h"

#include <SDL.h>
#include <SDL_image.h>

#include <fstream>
#include <iterator>
#include <set>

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

TEST_F(PictureTest, WritesPngOrBmpByTheNameReplacingFilesAndLinksWhole) {
    const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                               0xFFFFFFFF, 0xFF000000, 0x80123456};
    Screen(3, 2, pixels);
    WriteScreenshot(g_device);
    WriteBytes("out.bmp", {1, 2, 3});
    WriteBytes("target", {4, 5, 6});
    fs::create_symlink("target", "link.PNG");

    std::string error;
    ASSERT_TRUE(SavePicture(g_device, "out.bmp", &error)) << error;
    ASSERT_TRUE(SavePicture(g_device, "link.PNG", &error)) << error;
    EXPECT_EQ(ReadAll("out.bmp"), ReadAll("screen000.bmp"));
    EXPECT_EQ(ReadAll("target"), std::vector<std::uint8_t>({4, 5, 6}));
    EXPECT_FALSE(fs::is_symlink("link.PNG"));

    SDL_Surface* png = IMG_Load("link.PNG");
    ASSERT_NE(png, nullptr);
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(png, SDL_PIXELFORMAT_ARGB8888, 0);
    std::vector<std::uint32_t> read(6);
    for (int y = 0; y < 2; ++y)
        std::memcpy(&read[y * 3], static_cast<char*>(argb->pixels) + y * argb->pitch, 12);
    SDL_FreeSurface(argb);
    SDL_FreeSurface(png);
    EXPECT_EQ(read, pixels); // the GL device's front buffer is opaque; this one is not

    // A name as long as a folder takes, and one in another folder.
    const std::string longest = std::string(251, 'n') + ".bmp";
    fs::create_directory("sub");
    ASSERT_TRUE(SavePicture(g_device, longest, &error)) << error;
    ASSERT_TRUE(SavePicture(g_device, "sub/in.bmp", &error)) << error;
    EXPECT_EQ(ReadAll(longest), ReadAll("screen000.bmp"));
    EXPECT_EQ(ReadAll("sub/in.bmp"), ReadAll("screen000.bmp"));
    EXPECT_EQ(Entries("sub"), std::set<std::string>{"in.bmp"});

    EXPECT_EQ(Entries(), (std::set<std::string>{"data", "screen000.bmp", "out.bmp", "target",
                                                "link.PNG", longest, "sub"}));
}

TEST_F(PictureTest, FailuresSayWhyAndLeaveWhatWasThere) {
    Screen(64, 64, std::vector<std::uint32_t>(64 * 64, 0xFF000000u));
    WriteBytes("old.bmp", {7, 7});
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
        {"folder", "cannot write folder: Is a directory", {}, false},
        {"folder.png", "", {}, false}, // the control: this one works
    };
    for (const Case& c : cases) {
        if (c.failDevice)
            recording::FailCall(c.fail);
        std::string error;
        EXPECT_EQ(SavePicture(g_device, c.path, &error), c.error[0] == '\0') << c.path;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(ReadAll("old.bmp"), std::vector<std::uint8_t>({7, 7}));
    EXPECT_TRUE(fs::is_empty("folder"));
    EXPECT_EQ(Entries(), (std::set<std::string>{"data", "old.bmp", "folder", "folder.png"}));
}

// A full disk, played by a file size limit: the old file stays whole.
TEST_F(PictureTest, AShortWriteKeepsTheOldFile) {
    Screen(64, 64, std::vector<std::uint32_t>(64 * 64, 0xFF000000u));
    WriteBytes("old.bmp", {7, 7});
    std::string error;
    bool written = true;
    WithFullDisk([&] { written = SavePicture(g_device, "old.bmp", &error); });
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write old.bmp: File too large");
    EXPECT_EQ(ReadAll("old.bmp"), std::vector<std::uint8_t>({7, 7}));
    EXPECT_EQ(Entries(), (std::set<std::string>{"data", "old.bmp"}));
}

} // namespace
} // namespace viewertest
