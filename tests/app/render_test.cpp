// quarzel --render: one frame off screen into a file, every message on
// standard error, and no window, no loop, no settings file.
#include "app/globals.h"
#include "gfx/recording.h"
#include "platform/headless.h"
#include "tests/app/app_fixture.h"
#include "tests/common/full_disk.h"
#include "tools/chunk_writer.h"
#include "viewer/matrix4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

namespace cw = chunkwriter;
namespace fs = std::filesystem;

// One textured triangle whose texture is nowhere.
std::vector<std::uint8_t> ModelWithoutItsTexture() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "skin", .diffuse = cw::Rgb{200, 100, 50}, .mapFile = "gone.bmp"});
        w.Object({.name = "tri",
                  .vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}},
                  .faces = {{0, 1, 2}},
                  .groups = {{"skin", {0}}},
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
    });
}

class RenderModeTest : public AppTest {
  protected:
    // Runs the program; its standard error and whether it ever polled for
    // messages (a window's loop) come back beside the status.
    int Run(std::string* err, int* polls) {
        *polls = 0;
        testing::internal::CaptureStderr();
        const int status = RunProgram([&](int) { ++*polls; });
        *err = testing::internal::GetCapturedStderr();
        return status;
    }
};

TEST_F(RenderModeTest, DrawsTheViewersFrameOffScreenAndWritesIt) {
    WriteSettings("fullscreen = n\nwidth = 640\nmultisample = 4\n"); // not read
    ASSERT_TRUE(cw::WriteFile("m.3ds", ModelWithoutItsTexture()));
    recording::SetDisplayMode(32, 24, D3DFMT_X8R8G8B8); // the image is the display
    arguments = {"--render", "pic.bmp", "--size",  "32x24",         "--yaw", "90",
                 "--pitch",  "-30",     "--wires", "--no-lighting", "m.3ds"};
    std::string err;
    int polls = 0;
    EXPECT_EQ(Run(&err, &polls), 0);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(err, "Warning: Some textures of m.3ds could not be loaded; what uses them is drawn "
                   "in its material's colour: gone.bmp\n");
    EXPECT_EQ(fs::file_size("pic.bmp"), 54u + 96 * 24);

    EXPECT_TRUE(recording::CallsNamed("Direct3DCreate8").empty());
    EXPECT_EQ(recording::CallsNamed("Direct3DCreate8Offscreen").size(), 1u);
    const D3DPRESENT_PARAMETERS& params = recording::LastPresentParameters();
    EXPECT_EQ(params.BackBufferWidth, 32u);
    EXPECT_EQ(params.BackBufferHeight, 24u);
    EXPECT_EQ(params.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(params.MultiSampleType, D3DMULTISAMPLE_TYPE{4}); // smoothed edges
    EXPECT_EQ(params.AutoDepthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(params.Windowed, FALSE);
    EXPECT_EQ(params.hDeviceWindow, nullptr);

    // The size's aspect, the camera turned as asked, wires without light.
    EXPECT_NEAR(recording::Transform(D3DTS_PROJECTION)._11, 2.4142136f / (32.0f / 24.0f), 1e-5);
    const D3DMATRIX world = recording::Transform(D3DTS_WORLD);
    const Matrix4 want = OrbitWorldMatrix(-30, 90, 5);
    EXPECT_EQ(std::memcmp(&world, want.AsD3D(), sizeof world), 0);
    std::vector<std::string> frame;
    for (const recording::Call& c : recording::Calls()) {
        if (c.name == "DrawPrimitive" || c.name == "Present" || c.name == "GetFrontBuffer")
            frame.push_back(c.name);
        else if (c.name == "SetRenderState" &&
                 (c.args[0] == D3DRS_FILLMODE || c.args[0] == D3DRS_LIGHTING))
            frame.push_back(c.Text());
    }
    EXPECT_EQ(frame, (std::vector<std::string>{
                         "SetRenderState(137, 0)", // start-up: no lighting
                         "SetRenderState(8, 2)",   // wires
                         "SetRenderState(137, 0)", // the lighting switched off
                         "DrawPrimitive",
                         "SetRenderState(137, 0)", // after the model, as in any frame
                         "SetRenderState(8, 3)",
                         "Present",
                         "GetFrontBuffer",
                     }));
    ExpectAllReleased();
}

// Nothing drawn to fit (no face has finite corners): the model is drawn
// where it is, and standard error says why it is not framed.
TEST_F(RenderModeTest, AModelWithNothingToFitIsDrawnUnframedWithANote) {
    const float nan = std::nanf("");
    ASSERT_TRUE(cw::WriteFile("odd.3ds", cw::Model([&](cw::Writer& w) {
                                  w.Object({.name = "odd",
                                            .vertices = {{nan, 0, 0}, {1, 2, 3}, {4, 5, 6}},
                                            .faces = {{0, 0, 0}}});
                              })));
    arguments = {"--render", "pic.bmp", "--size", "32x24", "odd.3ds"};
    std::string err;
    int polls = 0;
    EXPECT_EQ(Run(&err, &polls), 0);
    EXPECT_EQ(err, "quarzel: odd.3ds has no face with finite corners; it is shown unframed\n");
    ExpectAllReleased();
}

// 4 samples a pixel, or the most the device offers below that.
TEST_F(RenderModeTest, SmoothsEdgesWithAsManySamplesAsTheDeviceOffers) {
    const std::pair<D3DMULTISAMPLE_TYPE, D3DMULTISAMPLE_TYPE> rows[] = {
        {16, 4}, {3, 2}, {2, 2}, {0, 0}};
    for (const auto& [most, used] : rows) {
        recording::Reset();
        recording::SetMaxMultiSampleType(most);
        arguments = {"--render", "pic.bmp", "--size", "8x8"};
        std::string err;
        int polls = 0;
        EXPECT_EQ(Run(&err, &polls), 0) << err;
        EXPECT_EQ(recording::LastPresentParameters().MultiSampleType, used) << most;
    }
}

// Transparent black behind the model, with an alpha channel to keep it,
// or a colour of the user's.
TEST_F(RenderModeTest, DrawsOverTheBackgroundAsked) {
    struct Row {
        const char* background;
        D3DFORMAT format;
        D3DCOLOR clear;
    };
    const Row rows[] = {{"transparent", D3DFMT_A8R8G8B8, 0x00000000},
                        {"#336699", D3DFMT_X8R8G8B8, 0xFF336699}};
    for (const Row& row : rows) {
        recording::Reset();
        arguments = {"--render", "pic.png", "--size", "8x8", "--background", row.background};
        std::string err;
        int polls = 0;
        EXPECT_EQ(Run(&err, &polls), 0) << err;
        EXPECT_EQ(recording::LastPresentParameters().BackBufferFormat, row.format);
        const std::vector<recording::Call> clears = recording::CallsNamed("Clear");
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0].args, (std::vector<double>{0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER,
                                                       double(row.clear), 1.0, 0}));
    }
}

// OUT naming the model's own file, by any name, would write over it.
TEST_F(RenderModeTest, RefusesToWriteOverTheModel) {
    ASSERT_TRUE(cw::WriteFile("m.png", ModelWithoutItsTexture())); // a 3DS of another name
    fs::create_hard_link("m.png", "pic.bmp");
    const std::uintmax_t size = fs::file_size("m.png");
    for (const char* out : {"m.png", "./pic.bmp"}) {
        recording::Reset();
        arguments = {"--render", out, "m.png"};
        std::string err;
        int polls = 0;
        EXPECT_EQ(Run(&err, &polls), 2);
        EXPECT_EQ(err, std::string("quarzel: OUT '") + out +
                           "' is the model itself (see quarzel --help)\n");
        EXPECT_TRUE(recording::CallsNamed("Direct3DCreate8Offscreen").empty());
    }
    EXPECT_EQ(fs::file_size("m.png"), size);
    EXPECT_EQ(fs::hard_link_count("m.png"), 2u);
}

// A full disk: the PNG that cannot be written whole is not left as a
// picture, whether OUT was there (it keeps its bytes or is emptied) or not
// (it is not made); nothing else is left in the folder, and the run fails
// saying why. The image is noise, so that even compressed it passes the
// limit.
TEST_F(RenderModeTest, APngThatCannotBeWrittenWholeIsNotLeftAsAPicture) {
    std::vector<std::uint32_t> noise(200 * 150);
    std::uint32_t state = 12345;
    for (std::uint32_t& pixel : noise) {
        state = state * 1664525u + 1013904223u;
        pixel = 0xFF000000u | (state >> 8);
    }
    auto entries = [] {
        std::set<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator("."))
            names.insert(e.path().filename().string());
        return names;
    };
    for (const bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over an old OUT" : "a new OUT");
        recording::Reset();
        recording::SetDisplayMode(200, 150, D3DFMT_X8R8G8B8);
        recording::SetFrontBuffer(200, 150, noise);
        if (existing) {
            ASSERT_TRUE(cw::WriteFile("out.png", {7, 7}));
        }
        const std::set<std::string> before = entries();
        arguments = {"--render", "out.png", "--size", "200x150"};
        std::string err;
        int polls = 0;
        int status = 0;
        WithFullDisk([&] { status = Run(&err, &polls); });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, "quarzel: cannot write out.png: File too large\n");
        std::ifstream in("out.png", std::ios::binary);
        const std::vector<char> left{std::istreambuf_iterator<char>(in), {}};
        EXPECT_TRUE(left.empty() || (existing && left == std::vector<char>({7, 7})))
            << left.size() << " bytes left";
        EXPECT_EQ(entries(), before);
        fs::remove("out.png");
    }
    ExpectAllReleased();
}

struct FailureRow {
    const char* name;
    std::vector<std::string> args;
    std::optional<recording::Fail> fail;
    std::string err;               // all of standard error
    const char* removed = nullptr; // from data/
};

void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

class RenderModeFailureTest : public RenderModeTest,
                              public testing::WithParamInterface<FailureRow> {};

TEST_P(RenderModeFailureTest, GivesStatusOneAndOneLineOnStandardError) {
    const FailureRow& row = GetParam();
    fs::create_directory("folder");
    fs::create_directory("folder.png");
    if (row.fail)
        recording::FailCall(*row.fail, 3);
    if (row.removed)
        RemoveData(row.removed);
    arguments = row.args;
    std::string err;
    int polls = 0;
    EXPECT_EQ(Run(&err, &polls), 1);
    EXPECT_EQ(polls, 0);
    EXPECT_EQ(err, row.err);
    EXPECT_FALSE(fs::exists("out.png"));
    EXPECT_TRUE(fs::is_empty("folder"));
    EXPECT_TRUE(fs::is_empty("folder.png"));
    ExpectAllReleased();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RenderModeFailureTest,
    testing::Values(
        FailureRow{"NoContext",
                   {"--render", "out.png"},
                   recording::Fail::Direct3DCreate8,
                   "quarzel: cannot draw without a window: no OpenGL context of Mesa's EGL "
                   "(surfaceless platform)\n"},
        FailureRow{"NoDevice",
                   {"--render", "out.png", "--size", "300x200"},
                   recording::Fail::CreateDeviceHardware, // with 4, 2 and no samples
                   "quarzel: cannot draw an image of 300x200 pixels off screen\n"},
        FailureRow{"MissingModel",
                   {"--render", "out.png", "nowhere.3ds"},
                   {},
                   "Error: Unable to open nowhere.3ds: no such file or directory.\n"},
        // The bundled model keeps its rule: a missing texture is a failure.
        FailureRow{"MissingBundledTexture",
                   {"--render", "out.png"},
                   {},
                   "Nen\u00e1jden\u00fd s\u00fabor: data/rock.bmp\n",
                   "rock.bmp"},
        FailureRow{"NoBuffer",
                   {"--render", "out.png"},
                   recording::Fail::CreateVertexBuffer,
                   "quarzel: cannot draw data/kelvora.3ds\n"},
        FailureRow{"NoFolder",
                   {"--render", "folder/none/out.png"},
                   {},
                   "quarzel: cannot write folder/none/out.png: No such file or directory\n"},
        FailureRow{"OutIsAFolder",
                   {"--render", "folder.png"},
                   {},
                   "quarzel: cannot write folder.png: Is a directory\n"}),
    [](const testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

} // namespace
