/*
 * Builds and tears down the viewer's scene on a recording Direct3D 8 device and a headless
 * desktop, then checks the calls made and the state left behind. A test first arranges its
 * conditions (missing files, device limits, refused calls, window settings), because construction
 * reads them once, inside MakeScene. Results come back through the recorded calls, the scene's own
 * fields and g_initFailed, which reports failure in place of an exception or a return value. The
 * Fields overloads and the Call helper turn structures and calls into plain vectors and strings,
 * so that a whole structure or sequence is compared at once.
 */
#include "gfx/d3dx8.h"
#include "model/model3ds.h"
#include "scene_fixture.h"
#include "text/bitmap_font.h"

#include <cmath>
#include <ostream>
#include <string>

namespace viewertest {
namespace {

// Builds the text that a recorded call's Text() is compared with: LightEnable with {0, TRUE}
// becomes "LightEnable(0, 1)", and an empty list gives "SetMaterial()". Arguments are written in
// decimal, so a flag passed in hex, such as 0x142, shows as 322 in a failure message.
std::string Call(const char* name, std::vector<unsigned long> args) {
    std::string text = std::string(name) + "(";
    for (size_t i = 0; i < args.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(args[i]);
    return text + ")";
}

// The Direct3D structures have no equality operator; as float vectors they can be compared and
// printed by the test framework. The larger overloads below reuse this one for their colours.
std::vector<float> Fields(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b, c.a};
}

// Every field of a light, in declared order (Type as a number).
std::vector<float> Fields(const D3DLIGHT8& l) {
    // The result has 26 floats: 1 for the type, 12 for the colours, 6 for the vectors and 7
    // scalars. An expected list must have the same length and order, or the comparison fails.
    std::vector<float> f = {static_cast<float>(l.Type)};
    for (const D3DCOLORVALUE& c : {l.Diffuse, l.Specular, l.Ambient})
        for (float v : Fields(c))
            f.push_back(v);
    for (const D3DVECTOR& v : {l.Position, l.Direction})
        f.insert(f.end(), {v.x, v.y, v.z});
    f.insert(f.end(),
             {l.Range, l.Falloff, l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Theta, l.Phi});
    return f;
}

// Gives 17 floats, four colours and then the power. Ambient comes second here but third in a
// light, so expected lists for the two cannot be copied from one another.
std::vector<float> Fields(const D3DMATERIAL8& m) {
    std::vector<float> f;
    for (const D3DCOLORVALUE& c : {m.Diffuse, m.Ambient, m.Specular, m.Emissive})
        for (float v : Fields(c))
            f.push_back(v);
    f.push_back(m.Power);
    return f;
}

// Reads the matrix row by row as 16 consecutive floats, so m[i][j] lands at index 4 * i + j; _43,
// for example, is element 14.
std::vector<float> Fields(const D3DMATRIX& m) {
    return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16);
}

TEST_F(SceneTest, ConstructionSetsTheFixedDeviceState) {
    MakeDevice();
    recording::ClearCalls();
    ViewerScene& scene = MakeScene();
    ASSERT_EQ(g_initFailed, 0);
    // Every device call before the font's texture, in order.
    std::vector<std::string> calls;
    // Stops at the first call of either name, which marks the start of the texture load. What the
    // loader does after that is left out of the comparison.
    for (const recording::Call& call : recording::Calls()) {
        if (call.name == "GetDeviceCaps" || call.name == "CreateTexture")
            break;
        calls.push_back(call.Text());
    }
    const unsigned long linear = D3DTEXF_LINEAR;
    // Comparing the whole list fixes the order and also fails on an extra call. The recorded text
    // names only the transform, or the light's index, and not the structure passed, so the
    // contents are checked separately below.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         Call("SetTransform", {D3DTS_PROJECTION}),
                         Call("SetRenderState", {D3DRS_CULLMODE, D3DCULL_NONE}),
                         Call("SetRenderState", {D3DRS_ZENABLE, D3DZB_TRUE}),
                         Call("SetRenderState", {D3DRS_ZFUNC, D3DCMP_LESS}),
                         Call("SetTransform", {D3DTS_VIEW}),
                         Call("SetTransform", {D3DTS_WORLD}),
                         Call("SetMaterial", {}),
                         Call("SetLight", {0}),
                         Call("LightEnable", {0, TRUE}),
                         Call("SetRenderState", {D3DRS_AMBIENT, 0xFF000000}),
                         Call("SetTextureStageState", {0, D3DTSS_MINFILTER, linear}),
                         Call("SetTextureStageState", {0, D3DTSS_MAGFILTER, linear}),
                         Call("SetTextureStageState", {0, D3DTSS_MIPFILTER, linear}),
                         Call("SetTextureStageState", {1, D3DTSS_MINFILTER, linear}),
                         Call("SetTextureStageState", {1, D3DTSS_MAGFILTER, linear}),
                         Call("SetTextureStageState", {1, D3DTSS_MIPFILTER, linear}),
                     }));

    // The structures whole, as the frames find them.
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Fields(recording::Transform(D3DTS_VIEW)), identity);
    EXPECT_EQ(Fields(recording::Transform(D3DTS_WORLD)), identity);
    // Fullscreen 800 x 600: cot 22.5 deg over 4/3, cot 22.5 deg, 100 / 99.9,
    // 1, -10 / 99.9.
    const std::vector<float> projection = Fields(recording::Transform(D3DTS_PROJECTION));
    // The field of view is 45 degrees, so the scale is cot 22.5 = 2.4142136, and _11 is that times
    // 600 / 800 = 0.75, about 1.8107. Near 0.1 and far 100 give _33 = 100 / (100 - 0.1) and _43 =
    // -0.1 * 100 / 99.9. These are rounded results, hence the tolerance in place of exact
    // equality.
    const std::vector<float> expectedProjection = {
        2.4142136f * 0.75f, 0, 0, 0, 0,           2.4142136f, 0, 0, 0, 0,
        100 / 99.9f,        1, 0, 0, -10 / 99.9f, 0};
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(projection[i], expectedProjection[i], 1e-6f) << "element " << i;
    // Diffuse and ambient are opaque white; specular, emissive and power are all zero.
    EXPECT_EQ(Fields(recording::Material()),
              (std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // A directional light shines along its direction, here +z, and Direct3D ignores its position
    // and range. They are still compared, so changing them in the scene fails this test.
    const std::vector<float> light = {static_cast<float>(D3DLIGHT_DIRECTIONAL),
                                      1,
                                      1,
                                      1,
                                      1, // diffuse
                                      0,
                                      0,
                                      0,
                                      0, // specular
                                      0.3f,
                                      0.3f,
                                      0.3f,
                                      1, // ambient
                                      0,
                                      0,
                                      -10, // position
                                      0,
                                      0,
                                      1, // direction
                                      1000,
                                      0, // range, falloff
                                      1,
                                      0,
                                      0, // attenuation
                                      0,
                                      0}; // theta, phi
    EXPECT_EQ(Fields(recording::Light(0)), light);
    // The scene keeps its own copy of the light, which must agree with what the device was given.
    EXPECT_EQ(Fields(scene.light), light);
    EXPECT_TRUE(recording::LightEnabled(0));
    EXPECT_EQ(recording::RenderState(D3DRS_AMBIENT), 0xFF000000u);
    for (DWORD stage : {0u, 1u})
        for (D3DTEXTURESTAGESTATETYPE filter :
             {D3DTSS_MINFILTER, D3DTSS_MAGFILTER, D3DTSS_MIPFILTER})
            EXPECT_EQ(recording::TextureStageState(stage, filter), D3DTEXF_LINEAR)
                << "stage " << stage << " state " << filter;

    // The font's buffer, then the model's two meshes.
    std::vector<std::string> buffers;
    for (const recording::Call& call : recording::CallsNamed("CreateVertexBuffer"))
        buffers.push_back(call.Text());
    // The font needs 256 glyphs * 4 vertices * 24 bytes (position 12, colour 4, texture
    // coordinates 8) = 24576. Format 0x112 is position, normal and one texture coordinate pair, 32
    // bytes, so each 96-byte mesh buffer holds three vertices, one triangle. The font's buffer is
    // dynamic because recolouring locks it with discard; the last argument, 0, is the default
    // pool.
    EXPECT_EQ(buffers, (std::vector<std::string>{
                           Call("CreateVertexBuffer", {24576, D3DUSAGE_DYNAMIC, 0x142, 0}),
                           Call("CreateVertexBuffer", {96, D3DUSAGE_WRITEONLY, 0x112, 0}),
                           Call("CreateVertexBuffer", {96, D3DUSAGE_WRITEONLY, 0x112, 0})}));

    // The scene's starting values.
    EXPECT_EQ(scene.pitch, 0);
    EXPECT_EQ(scene.yaw, 0);
    EXPECT_EQ(scene.distance, 5.0f);
    EXPECT_EQ(scene.frameTime, 0.005f);
    EXPECT_EQ(scene.lightingOn, 1);
    EXPECT_EQ(scene.fps.value, 0);
    // The middle of the 800 x 600 screen. The system cursor is checked as well, since the scene's
    // stored position and the real one must start out equal.
    EXPECT_EQ(scene.cursor.x, 400);
    EXPECT_EQ(scene.cursor.y, 300);
    EXPECT_EQ(headless::Cursor().x, 400);
    EXPECT_EQ(headless::Cursor().y, 300);
    // Asserted rather than expected, because the model is dereferenced just below.
    ASSERT_NE(scene.font, nullptr);
    ASSERT_NE(scene.model, nullptr);
    EXPECT_EQ(scene.model->meshBuffers.size(), 2u);
}

// One texture load as the scene asked for it.
struct TextureLoad {
    std::string file;
    UINT width, height, mipLevels;
    DWORD usage;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD filter, mipFilter;
    D3DCOLOR colorKey;
    // Only whether the pointers were given is kept; the addresses themselves would mean nothing in
    // a comparison.
    bool srcInfo, palette;
    bool operator==(const TextureLoad&) const = default;
};

// Lets a failed comparison print readable loads. The hex setting stays on a stream until changed,
// so it is switched back to decimal before the remaining fields.
std::ostream& operator<<(std::ostream& os, const TextureLoad& t) {
    return os << "{" << t.file << ", " << t.width << ", " << t.height << ", " << t.mipLevels << ", "
              << t.usage << ", " << t.format << ", " << t.pool << ", " << t.filter << ", "
              << t.mipFilter << ", 0x" << std::hex << t.colorKey << std::dec << ", " << t.srcInfo
              << ", " << t.palette << "}";
}

// Lives outside the test because the observer lambda captures nothing and can reach only
// namespace-scope data. It outlasts a test, so its user clears it first.
std::vector<TextureLoad> g_loads;

TEST_F(SceneTest, FontAndModelTexturesLoadWithTheSameArguments) {
    g_loads.clear();
    gfx::SetTextureLoadObserver([](const gfx::TextureLoadCall& c) {
        g_loads.push_back({c.srcFile, c.width, c.height, c.mipLevels, c.usage, c.format, c.pool,
                           c.filter, c.mipFilter, c.colorKey, c.srcInfo != nullptr,
                           c.palette != nullptr});
    });
    MakeScene();
    // Removed before the assertion, which may leave the test early and would otherwise keep the
    // observer installed for later tests.
    gfx::SetTextureLoadObserver(nullptr);
    ASSERT_EQ(g_initFailed, 0);
    // The file's size, a full chain, usage 0, 24-bit RGB in the default
    // pool, box filters, opaque black keyed out, no image information.
    auto load = [](const char* file) {
        return TextureLoad{file,
                           0,
                           0,
                           D3DX_DEFAULT,
                           0,
                           D3DFMT_R8G8B8,
                           D3DPOOL_DEFAULT,
                           D3DX_FILTER_BOX,
                           D3DX_FILTER_BOX,
                           0xFF000000,
                           false,
                           false};
    };
    // The vector comparison demands exactly two loads, the font's first.
    EXPECT_EQ(g_loads, (std::vector<TextureLoad>{load("data/font.bmp"), load("data/stone.bmp")}));
}

TEST_F(SceneTest, OneTextureStageGetsFiltersOnStageZeroOnly) {
    // The limit has to be in place before the device is made; the assertion below confirms that
    // g_caps picked it up, without which the counts at the end would prove nothing.
    recording::SetMaxSimultaneousTextures(1);
    MakeDevice();
    ASSERT_EQ(g_caps.MaxSimultaneousTextures, 1u);
    recording::ClearCalls();
    MakeScene();
    // The patterns give only leading arguments: stage and state here, the stage alone in the next
    // line, which therefore covers every state of stage 1.
    EXPECT_EQ(Count(recording::Calls(), {"SetTextureStageState", {0, D3DTSS_MIPFILTER}}), 1);
    EXPECT_EQ(Count(recording::Calls(), {"SetTextureStageState", {1}}), 0);
}

// Projection of a client area: zero except _11 = cot(22.5 deg) / aspect,
// _22 = cot(22.5 deg), _33 = 100 / 99.9, _34 = 1, _43 = -10 / 99.9.
void ExpectProjection(float aspect) {
    // Reads back the projection last set on the device, so it checks the scene's constructor and
    // SetProjection alike. All 16 elements are compared, including those that must stay zero.
    D3DMATRIX p = recording::Transform(D3DTS_PROJECTION);
    const float cot = 2.4142136f;
    const float expected[4][4] = {
        {cot / aspect, 0, 0, 0}, {0, cot, 0, 0}, {0, 0, 100 / 99.9f, 1}, {0, 0, -10 / 99.9f, 0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(p.m[i][j], expected[i][j], 1e-5f)
                << "aspect " << aspect << ", " << i << "," << j;
}

TEST_F(SceneTest, ProjectionFor800By600) {
    MakeDevice();
    SetProjection(800, 600);
    ExpectProjection(800.0f / 600.0f);
    EXPECT_NEAR(recording::Transform(D3DTS_PROJECTION)._11, 1.8106602f, 1e-5f);
    EXPECT_NEAR(recording::Transform(D3DTS_PROJECTION)._33, 1.001001f, 1e-6f);
    EXPECT_NEAR(recording::Transform(D3DTS_PROJECTION)._43, -0.1001001f, 1e-6f);
    // A second shape, 1000 / 250 = 4, shows that the aspect follows the arguments: _11 becomes
    // 2.4142136 / 4, about 0.6036, while _22 is unchanged.
    SetProjection(1000, 250);
    ExpectProjection(4);
    // A minimised window's zero size keeps the last projection.
    recording::ClearCalls();
    // A zero height would make the aspect infinite, and 0 / 0 is not a number. The calls were
    // cleared just before, so the count covers these two attempts only.
    SetProjection(1000, 0);
    SetProjection(0, 0);
    EXPECT_EQ(Count(recording::Calls(), {"SetTransform"}), 0);
    ExpectProjection(4);
}

TEST_F(SceneTest, ProjectionFollowsTheModeAtConstruction) {
    // Fullscreen: the settings' size, whatever the window says.
    g_width = 1000;
    // Set before MakeScene, since the projection is worked out during construction; 1000 / 500
    // gives the aspect 2 expected below.
    g_height = 500;
    MakeScene();
    ExpectProjection(2);
    DestroyScene();
}

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(SceneTest, ProjectionInAWindowUsesTheClientArea) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PlainWindowProc;
    wc.lpszClassName = "ViewerTest";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    // The size wanted for the client area. AdjustWindowRect grows it by the borders and title bar
    // and can make left and top negative, so the outer size is taken as a difference of edges.
    RECT rect = {0, 0, 640, 320};
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    g_hwnd = CreateWindowExA(0, "ViewerTest", "Quarzel", WS_OVERLAPPEDWINDOW, 20, 30,
                             rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(g_hwnd, nullptr);
    // The client size is read back instead of assumed to be 640 x 320, because the system may give
    // the window another size.
    RECT client = {};
    ASSERT_TRUE(GetClientRect(g_hwnd, &client));
    // Selects the windowed case; g_hwnd must already name a live window when the scene is built.
    g_fullscreen = 0;
    MakeScene();
    ExpectProjection(static_cast<float>(client.right) / static_cast<float>(client.bottom));
    DestroyScene();
    // The window goes before its class, since a class cannot be unregistered while a window of it
    // exists.
    DestroyWindow(g_hwnd);
    UnregisterClassA("ViewerTest", nullptr);
}

TEST_F(SceneTest, TeardownReleasesEverythingAndShowsTheCursor) {
    MakeDevice();
    // Counted after MakeDevice, so that the device's own objects belong to the baseline and only
    // the scene's are measured.
    int before = recording::LiveObjects();
    EXPECT_EQ(headless::CursorDisplayCount(), 0);
    MakeScene();
    // The system shows the cursor while this count is 0 or more, so -1 means hidden. Teardown has
    // to raise it by exactly one to restore the balance.
    EXPECT_EQ(headless::CursorDisplayCount(), -1);
    // Without this, the final comparison would also pass for a scene that had created nothing.
    EXPECT_GT(recording::LiveObjects(), before);
    DestroyScene();
    EXPECT_EQ(headless::CursorDisplayCount(), 0);
    EXPECT_EQ(recording::LiveObjects(), before);
}

TEST_F(SceneTest, AMissingFontSkipsTheModel) {
    fs::remove("data/font.bmp");
    MakeDevice();
    int before = recording::LiveObjects();
    ViewerScene& scene = MakeScene();
    EXPECT_EQ(g_initFailed, 1);
    EXPECT_EQ(scene.model, nullptr);
    // Only the font's box: the model file is never opened.
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, "data/font.bmp");
    // Teardown must cope with a half-built scene: the cursor is shown again and no object stays
    // alive although there is no model.
    DestroyScene();
    EXPECT_EQ(headless::CursorDisplayCount(), 0);
    EXPECT_EQ(recording::LiveObjects(), before);
}

TEST_F(SceneTest, AMissingModelFailsTheScene) {
    fs::remove("data/kelvora.3ds");
    MakeDevice();
    int before = recording::LiveObjects();
    ViewerScene& scene = MakeScene();
    EXPECT_EQ(g_initFailed, 1);
    // The font is built before the model, so it exists here and teardown has to release it.
    EXPECT_NE(scene.font, nullptr);
    ASSERT_EQ(headless::MessageBoxes().size(), 1u);
    EXPECT_EQ(headless::MessageBoxes()[0].text, "Unable to find the file: data/kelvora.3ds!");
    // No mesh buffer was even requested: 96 bytes is the size of each of the model's buffers.
    EXPECT_EQ(Count(recording::Calls(), {"CreateVertexBuffer", {96}}), 0);
    DestroyScene();
    EXPECT_EQ(recording::LiveObjects(), before);
}

TEST_F(SceneTest, AFailedUploadFailsTheScene) {
    MakeDevice();
    int before = recording::LiveObjects();
    // The font's buffer is made; the model's first one is refused.
    recording::FailCall(recording::Fail::CreateVertexBuffer, 1, 1);
    ViewerScene& scene = MakeScene();
    EXPECT_EQ(g_initFailed, 1);
    // The model object remains after the refused buffer, so teardown has to deal with a model
    // whose upload is incomplete.
    ASSERT_NE(scene.model, nullptr);
    // The files were found, so no box appears; g_initFailed is the only sign of this failure.
    EXPECT_TRUE(headless::MessageBoxes().empty());
    DestroyScene();
    EXPECT_EQ(recording::LiveObjects(), before);
    EXPECT_EQ(headless::CursorDisplayCount(), 0);
}

TEST_F(SceneTest, AnEarlierFailureSkipsFontAndModelSteps) {
    g_initFailed = 1; // set by an earlier step: the model is not even tried
    MakeDevice();
    ViewerScene& scene = MakeScene();
    // The font is built even with the flag already set; only the model depends on it.
    EXPECT_NE(scene.font, nullptr);
    EXPECT_EQ(scene.model, nullptr);
}

} // namespace
} // namespace viewertest
