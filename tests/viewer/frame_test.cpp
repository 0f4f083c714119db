#include "scene_fixture.h"
#include "viewer/matrix4.h"

#include <cstring>

namespace viewertest {
namespace {

const std::vector<Printed> kEnglishHelp = {
    {0, "Program: Quarzel"},
    {0, "Quarzel - a viewer of 3DS models"},
    {1, "Controls:"},
    {1, "L - on/off lighting"},
    {1, "P - wire frame"},
    {1, "F12 - take screenshot"},
    {1, "H - help"},
    {1, "mouse, button on mouse - moving"},
    {1, "arrow, Page Up,Page Down - moving"},
    {1, "shift - slow moving"},
    {1, "R - reset camera"},
};

const std::vector<Printed> kSlovakHelp = {
    {0, "Program: Quarzel"},
    {0, "Quarzel - prehliadac modelov 3DS"},
    {1, "Pouzivane klavesy:"},
    {1, "L - zapne/vypne osvetlenie"},
    {1, "P - zapne ciarovy rezim"},
    {1, "F12 - ulozi obrazovku do subora"},
    {1, "H - help"},
    {1, "mys, tlacitka na mysi - pohyb"},
    {1, "sipky, Page Up,Page Down - pohyb"},
    {1, "shift - pomaly alebo rychli pohyb"},
    {1, "R - reset kamery"},
};

class FrameTest : public SceneTest {
  protected:
    ViewerScene& Scene() {
        ViewerScene& scene = MakeScene();
        EXPECT_EQ(g_initFailed, 0);
        return scene;
    }
    // One frame, with the call log of that frame alone.
    std::vector<recording::Call> Frame(ViewerScene& scene, double seconds = 0.016) {
        headless::AdvanceTime(seconds);
        recording::ClearCalls();
        scene.RenderFrame();
        return recording::Calls();
    }
};

TEST_F(FrameTest, DrawsOneFrameInOrder) {
    ViewerScene& scene = Scene();
    std::vector<recording::Call> calls = Frame(scene);
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(Matches(calls.front(),
                        {"Clear", {0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0, 0}}));
    EXPECT_EQ(calls.back().name, "Present");
    EXPECT_TRUE(InOrder(calls, {
                                   {"Clear"},
                                   {"BeginScene"},
                                   {"SetTransform", {D3DTS_WORLD}},
                                   {"SetRenderState", {D3DRS_FILLMODE, D3DFILL_SOLID}},
                                   {"SetLight", {0}},
                                   {"SetRenderState", {D3DRS_LIGHTING, TRUE}},
                                   {"DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 1}}, // the model
                                   {"DrawPrimitive", {D3DPT_TRIANGLELIST, 0, 1}},
                                   {"SetRenderState", {D3DRS_LIGHTING, FALSE}},
                                   {"SetRenderState", {D3DRS_FILLMODE, D3DFILL_SOLID}},
                                   {"SetRenderState", {D3DRS_ALPHABLENDENABLE, TRUE}},  // Begin
                                   {"DrawPrimitive", {D3DPT_TRIANGLESTRIP}},            // figure
                                   {"SetRenderState", {D3DRS_ALPHABLENDENABLE, FALSE}}, // End
                                   {"EndScene"},
                                   {"Present"},
                               }));
    // Text is neither lit nor wired: nothing turns them on after the model.
    int afterModel = Find(calls, {"SetRenderState", {D3DRS_LIGHTING, FALSE}});
    EXPECT_EQ(Find(calls, {"SetRenderState", {D3DRS_LIGHTING, TRUE}}, afterModel), -1);
    EXPECT_EQ(Count(calls, {"GetDisplayMode"}), 0);

    // The frame's world matrix is the camera's, and the font puts it back.
    Matrix4 w = OrbitWorldMatrix(scene.pitch, scene.yaw, scene.distance);
    D3DMATRIX world = recording::Transform(D3DTS_WORLD);
    EXPECT_EQ(std::memcmp(&world, w.AsD3D(), sizeof world), 0);
    EXPECT_EQ(world._43, 5.0f);
    EXPECT_EQ(world._33, -1.0f);
    // The light sits at the eye.
    D3DLIGHT8 light = recording::Light(0);
    EXPECT_EQ(light.Position.x, 0);
    EXPECT_EQ(light.Position.y, 0);
    EXPECT_EQ(light.Position.z, 0);
    EXPECT_EQ(light.Direction.z, 1);
    EXPECT_EQ(PrintedTexts(calls), (std::vector<Printed>{{0, scene.fpsText}}));
}

TEST_F(FrameTest, ShowsTheFirstFramesTimeThenTheAverage) {
    ViewerScene& scene = Scene();
    // The first frame measures from construction, loading included.
    std::vector<recording::Call> calls = Frame(scene, 1.0);
    EXPECT_NEAR(scene.frameTime, 1.0f, 1e-4f);
    EXPECT_STREQ(scene.fpsText, "1.");
    EXPECT_EQ(PrintedTexts(calls), (std::vector<Printed>{{0, "1."}}));
    for (int i = 0; i < 12; ++i)
        Frame(scene, 0.016);
    EXPECT_STREQ(scene.fpsText, "1."); // 0.192 s summed: still inside the window
    calls = Frame(scene, 0.016);
    EXPECT_STREQ(scene.fpsText, "62.5");
    EXPECT_EQ(PrintedTexts(calls), (std::vector<Printed>{{0, "62.5"}}));
}

TEST_F(FrameTest, CameraUsesThePreviousFramesDuration) {
    ViewerScene& scene = Scene();
    Frame(scene, 0.1); // frameTime was 0.005: no key, nothing moves
    g_keys[VK_UP] = 1;
    Frame(scene, 0.03);
    // This frame moved with the 0.1 s of the frame before: 0.1 * 5 units.
    EXPECT_FLOAT_EQ(scene.distance, 4.5f);
    EXPECT_FLOAT_EQ(recording::Transform(D3DTS_WORLD)._43, 4.5f);
}

TEST_F(FrameTest, HelpOverlayInBothLanguages) {
    ViewerScene& scene = Scene();
    g_keys[BYTE('H')] = 1;
    std::vector<recording::Call> calls = Frame(scene);
    std::vector<Printed> expected = {{0, scene.fpsText}};
    expected.insert(expected.end(), kEnglishHelp.begin(), kEnglishHelp.end());
    EXPECT_EQ(PrintedTexts(calls), expected);
    // The credit line alone is pale blue; everything after it is white again.
    EXPECT_TRUE(InOrder(calls, {{"DrawPrimitive", {D3DPT_TRIANGLESTRIP}},
                                {"Lock", {0, 24576, D3DLOCK_DISCARD}},
                                {"DrawPrimitive", {D3DPT_TRIANGLESTRIP}},
                                {"Lock", {0, 24576, D3DLOCK_DISCARD}},
                                {"DrawPrimitive", {D3DPT_TRIANGLESTRIP, 4 * (128 + 'C' - 32)}},
                                {"EndScene"}}));
    EXPECT_EQ(Count(calls, {"Lock"}), 2);

    // Ctrl+L switches the language in the same frame and not the lighting.
    g_keys[VK_CONTROL] = 1;
    g_keys[BYTE('L')] = 1;
    calls = Frame(scene);
    EXPECT_EQ(g_english, 0);
    EXPECT_EQ(g_keys[BYTE('L')], 0);
    EXPECT_EQ(g_keys[VK_CONTROL], 1);
    EXPECT_EQ(scene.lightingOn, 1);
    EXPECT_NE(Find(calls, {"SetRenderState", {D3DRS_LIGHTING, TRUE}}), -1);
    expected = {{0, scene.fpsText}};
    expected.insert(expected.end(), kSlovakHelp.begin(), kSlovakHelp.end());
    EXPECT_EQ(PrintedTexts(calls), expected);

    // Ctrl alone changes nothing; Ctrl+L again switches back.
    Frame(scene);
    EXPECT_EQ(g_english, 0);
    g_keys[BYTE('L')] = 1;
    Frame(scene);
    EXPECT_EQ(g_english, 1);
    EXPECT_EQ(scene.lightingOn, 1);

    // Without H, no overlay.
    g_keys[BYTE('H')] = 0;
    calls = Frame(scene);
    EXPECT_EQ(PrintedTexts(calls).size(), 1u);
}

TEST_F(FrameTest, LTogglesTheLightingOncePerPress) {
    ViewerScene& scene = Scene();
    g_keys[BYTE('L')] = 1;
    std::vector<recording::Call> calls = Frame(scene);
    EXPECT_EQ(scene.lightingOn, 0);
    EXPECT_EQ(g_keys[BYTE('L')], 0);
    EXPECT_EQ(g_english, 1);
    EXPECT_EQ(Count(calls, {"SetLight"}), 0);
    EXPECT_EQ(Count(calls, {"SetRenderState", {D3DRS_LIGHTING, TRUE}}), 0);
    EXPECT_TRUE(InOrder(calls, {{"SetRenderState", {D3DRS_LIGHTING, FALSE}},
                                {"DrawPrimitive", {D3DPT_TRIANGLELIST}}}));
    // The light keeps its last position: never set at the eye yet.
    EXPECT_EQ(scene.light.Position.z, -10);

    Frame(scene); // stays off while L is not pressed again
    EXPECT_EQ(scene.lightingOn, 0);

    g_keys[BYTE('L')] = 1;
    calls = Frame(scene);
    EXPECT_EQ(scene.lightingOn, 1);
    EXPECT_TRUE(InOrder(calls, {{"SetLight", {0}},
                                {"SetRenderState", {D3DRS_LIGHTING, TRUE}},
                                {"DrawPrimitive", {D3DPT_TRIANGLELIST}}}));
    EXPECT_EQ(recording::Light(0).Position.z, 0);
}

TEST_F(FrameTest, PDrawsWiresWhileHeld) {
    ViewerScene& scene = Scene();
    g_keys[BYTE('P')] = 1;
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<recording::Call> calls = Frame(scene);
        EXPECT_TRUE(InOrder(calls, {{"SetRenderState", {D3DRS_FILLMODE, D3DFILL_WIREFRAME}},
                                    {"DrawPrimitive", {D3DPT_TRIANGLELIST}},
                                    {"SetRenderState", {D3DRS_FILLMODE, D3DFILL_SOLID}},
                                    {"DrawPrimitive", {D3DPT_TRIANGLESTRIP}}}));
        EXPECT_EQ(g_keys[BYTE('P')], 1);
        EXPECT_EQ(recording::RenderState(D3DRS_FILLMODE), D3DFILL_SOLID);
    }
    g_keys[BYTE('P')] = 0;
    std::vector<recording::Call> calls = Frame(scene);
    EXPECT_EQ(Count(calls, {"SetRenderState", {D3DRS_FILLMODE, D3DFILL_WIREFRAME}}), 0);
}

TEST_F(FrameTest, F12SavesThePresentedFrameWithoutTheOverlay) {
    recording::SetDisplayMode(4, 2, D3DFMT_X8R8G8B8);
    ViewerScene& scene = Scene();
    g_keys[VK_F12] = 1;
    g_keys[BYTE('H')] = 1;
    std::vector<recording::Call> calls = Frame(scene);
    EXPECT_EQ(PrintedTexts(calls), (std::vector<Printed>{{0, scene.fpsText}}));
    EXPECT_TRUE(InOrder(calls, {{"SetRenderState", {D3DRS_ALPHABLENDENABLE, FALSE}},
                                {"EndScene"},
                                {"Present"},
                                {"GetDisplayMode"},
                                {"CreateImageSurface", {4, 2, D3DFMT_A8R8G8B8}},
                                {"GetFrontBuffer"}}));
    EXPECT_LT(Find(calls, {"Present"}), Find(calls, {"GetDisplayMode"}));
    EXPECT_EQ(Count(calls, {"Present"}), 1);
    EXPECT_EQ(Count(calls, {"Lock"}), 0); // no colour change: no overlay
    EXPECT_TRUE(fs::exists("screen000.bmp"));
    EXPECT_EQ(g_keys[VK_F12], 1);

    // Held, every frame writes the next file.
    Frame(scene);
    Frame(scene);
    EXPECT_TRUE(fs::exists("screen001.bmp"));
    EXPECT_TRUE(fs::exists("screen002.bmp"));
    EXPECT_FALSE(fs::exists("screen003.bmp"));
}

TEST_F(FrameTest, NothingWithoutADevice) {
    ViewerScene& scene = Scene();
    IDirect3DDevice8* device = g_device;
    g_device = nullptr;
    g_keys[BYTE('L')] = 1;
    g_keys[VK_CONTROL] = 1;
    recording::ClearCalls();
    scene.RenderFrame();
    g_device = device;
    EXPECT_TRUE(recording::Calls().empty());
    EXPECT_EQ(g_keys[BYTE('L')], 1);
    EXPECT_EQ(g_english, 1);
}

} // namespace
} // namespace viewertest
