/*
 * Renders single frames of the viewer's scene on a recording Direct3D 8 device and checks the
 * calls, the text, the keys and the timing of each. A test sets globals such as g_keys and
 * g_english, lets FrameTest advance the headless clock and render, then reads the call log, the
 * scene's fields and the device's last state. To check text, FrameLines puts a spy in front of the
 * device and turns the draws back into lines. Scene, keys and clock carry over from frame to frame
 * within a test, so the order of its frames matters.
 */
#include "scene_fixture.h"
#include "tests/text/draw_spy.h"
#include "viewer/matrix4.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace viewertest {
namespace {

// One printed line as the device saw it: its cell (from the world
// translation of its first character), glyph set, text and vertex colour.
struct Line {
    int column;
    // Rows count downwards from the top while the world's y grows upwards, so row 3 lies at y =
    // 584 - 48 = 536.
    int row;
    int glyphSet;
    std::string text;
    // Taken from the line's first character; FrameLines checks the later characters against it.
    std::uint32_t colour;
    bool operator==(const Line&) const = default;
};

// Lets a failed comparison print readable lines; std::dec undoes the hex of the colour so that
// numbers printed afterwards stay decimal.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "{" << l.column << ", " << l.row << ", " << l.glyphSet << ", \"" << l.text
              << "\", 0x" << std::hex << l.colour << std::dec << "}";
}

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// 0.9 * 255 = 229.5, cut to 229 = 0xE5, where rounding would have given 0xE6.
constexpr std::uint32_t kPaleBlue = 0xFFE5E5FF; // 0.9, 0.9, 1.0 truncated to bytes

// The overlay after the figure's line, which the test puts first.
const std::vector<Line> kEnglishHelp = {
    {21, 3, 0, "Program: Quarzel", kWhite},
    {8, 4, 0, "Quarzel - a viewer of 3DS models", kPaleBlue},
    {15, 5, 1, "Controls:", kWhite},
    {20, 6, 1, "L - on/off lighting", kWhite},
    {20, 7, 1, "P - wire frame", kWhite},
    {20, 9, 1, "F12 - take screenshot", kWhite},
    {20, 10, 1, "H - help", kWhite},
    {20, 11, 1, "mouse, button on mouse - moving", kWhite},
    {20, 12, 1, "arrow, Page Up,Page Down - moving", kWhite},
    {20, 13, 1, "shift - slow moving", kWhite},
    {20, 14, 1, "R - reset camera", kWhite},
};

// Same cells, glyph sets and colours as the English table, including the gap at row 8; a change of
// layout has to be made in both.
const std::vector<Line> kSlovakHelp = {
    {21, 3, 0, "Program: Quarzel", kWhite},
    {8, 4, 0, "Quarzel - prehliadac modelov 3DS", kPaleBlue},
    {15, 5, 1, "Pouzivane klavesy:", kWhite},
    {20, 6, 1, "L - zapne/vypne osvetlenie", kWhite},
    {20, 7, 1, "P - zapne ciarovy rezim", kWhite},
    {20, 9, 1, "F12 - ulozi obrazovku do subora", kWhite},
    {20, 10, 1, "H - help", kWhite},
    {20, 11, 1, "mys, tlacitka na mysi - pohyb", kWhite},
    {20, 12, 1, "sipky, Page Up,Page Down - pohyb", kWhite},
    {20, 13, 1, "shift - pomaly alebo rychli pohyb", kWhite},
    {20, 14, 1, "R - reset kamery", kWhite},
};

class FrameTest : public SceneTest {
  protected:
    ViewerScene& Scene() {
        ViewerScene& scene = MakeScene();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a reference.
        EXPECT_EQ(g_initFailed, 0);
        return scene;
    }
    // One frame, with the call log of that frame alone.
    std::vector<recording::Call> Frame(ViewerScene& scene, double seconds = 0.016) {
        // The clock moves before the frame, so RenderFrame measures these seconds as the time
        // since the previous one. Clearing the log afterwards drops the calls made by loading or
        // by earlier frames.
        headless::AdvanceTime(seconds);
        recording::ClearCalls();
        scene.RenderFrame();
        return recording::Calls();
    }
    // One frame's text, line by line: each Print sets the stream source and
    // then draws one strip per character, 11 units apart, at the world
    // translation (11 x column, 584 - 16 x row), in the colour its vertices
    // held at the draw.
    std::vector<Line> FrameLines(ViewerScene& scene) {
        IDirect3DDevice8* device = g_device;
        DrawSpy spy(device);
        g_device = &spy;
        const std::vector<recording::Call> calls = Frame(scene);
        // The spy lives on this function's stack, so the real device has to be back in g_device
        // before the function returns.
        g_device = device;
        std::vector<Line> lines;
        bool open = false;
        size_t draw = 0;
        for (const recording::Call& c : calls) {
            if (c.name == "SetStreamSource") {
                open = false;
            } else if (c.name == "DrawPrimitive") {
                // The count includes the model's triangle lists, which are skipped just below,
                // because the spy's list and the draw snapshots are numbered by draw call of
                // either kind.
                const size_t index = draw++;
                if (c.args[0] != D3DPT_TRIANGLESTRIP)
                    continue;
                const UINT first = spy.Draws()[index].startVertex;
                const D3DMATRIX& world = spy.Draws()[index].world;
                std::uint32_t colour = 0;
                // A vertex takes 24 bytes with its colour at offset 12. The snapshot holds the
                // buffer as it was at this draw; reading the buffer after the frame would show the
                // last colour for every line.
                std::memcpy(&colour, recording::DrawSnapshot(index).data() + 24 * first + 12, 4);
                // A character has four vertices and a glyph set 128 cells. Start vertex 644 gives
                // cell 161, which is set 1, position 33, and so character 33 + 32 = 65, 'A'.
                const int cell = static_cast<int>(first) / 4;
                if (!open) {
                    // Position (231, 536) gives column 231 / 11 = 21 and row (584 - 536) / 16 = 3,
                    // the cell of the program's title.
                    lines.push_back({static_cast<int>(world._41) / 11,
                                     (584 - static_cast<int>(world._42)) / 16, cell / 128, "",
                                     colour});
                    open = true;
                }
                Line& line = lines.back();
                // The text's length before the append is the character's place in the line: the
                // third one in column 21 must stand at 11 * 23 = 253. The exact comparison also
                // catches a fraction that the casts above cut off.
                EXPECT_EQ(world._41, 11.0f * (line.column + static_cast<int>(line.text.size())));
                EXPECT_EQ(world._42, 584.0f - 16.0f * line.row);
                EXPECT_EQ(cell / 128, line.glyphSet) << line.text;
                EXPECT_EQ(colour, line.colour) << line.text;
                line.text += static_cast<char>(cell % 128 + 32);
            }
        }
        return lines;
    }
};

TEST_F(FrameTest, DrawsOneFrameInOrder) {
    ViewerScene& scene = Scene();
    std::vector<recording::Call> calls = Frame(scene);
    // Fatal, since front() and back() need a log that is not empty.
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
    // The display mode is asked for by the screenshot, so a frame without F12 must not query it.
    EXPECT_EQ(Count(calls, {"GetDisplayMode"}), 0);

    // The frame's world matrix is the camera's, and the font puts it back.
    Matrix4 w = OrbitWorldMatrix(scene.pitch, scene.yaw, scene.distance);
    D3DMATRIX world = recording::Transform(D3DTS_WORLD);
    EXPECT_EQ(std::memcmp(&world, w.AsD3D(), sizeof world), 0);
    // At the start pitch and yaw are 0, so the matrix shows the starting distance of 5 units
    // directly.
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
    // Twelve frames add up to 0.192 s and the thirteenth to 0.208 s, which closes the averaging
    // window: 13 / 0.208 = 62.5. The first frame must stay out of the sum, as 14 frames in 1.208 s
    // would give about 11.6.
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
    // Had the camera used this frame's own 0.03 s, the step would be 0.15 and the distance 4.85.
    Frame(scene, 0.03);
    // This frame moved with the 0.1 s of the frame before: 0.1 * 5 units.
    EXPECT_FLOAT_EQ(scene.distance, 4.5f);
    // The world matrix already holds the new distance, so the camera is updated before the matrix
    // is set in the same frame.
    EXPECT_FLOAT_EQ(recording::Transform(D3DTS_WORLD)._43, 4.5f);
}

TEST_F(FrameTest, HelpOverlayAndFigureInBothLanguages) {
    ViewerScene& scene = Scene();
    // Without H the figure alone, white, in the top-left cell.
    std::vector<Line> lines = FrameLines(scene);
    EXPECT_EQ(lines, (std::vector<Line>{{0, 0, 0, scene.fpsText, kWhite}}));

    g_keys[BYTE('H')] = 1;
    // H is set once for three frames, which works because a frame leaves it set. Going back to
    // English at the end shows that the switch works in both directions.
    for (int language : {1, 0, 1}) {
        SCOPED_TRACE(language ? "English" : "Slovak");
        g_english = static_cast<BYTE>(language);
        lines = FrameLines(scene);
        // The figure's text is read after rendering, because the frame may replace it before
        // drawing it.
        std::vector<Line> expected = {{0, 0, 0, scene.fpsText, kWhite}};
        const std::vector<Line>& help = language ? kEnglishHelp : kSlovakHelp;
        expected.insert(expected.end(), help.begin(), help.end());
        EXPECT_EQ(lines, expected);
    }
    // The overlay ends on white, so the next frame's figure is white.
    g_keys[BYTE('H')] = 0;
    EXPECT_EQ(FrameLines(scene), (std::vector<Line>{{0, 0, 0, scene.fpsText, kWhite}}));
}

TEST_F(FrameTest, CtrlLSwitchesTheLanguageInTheSameFrameAndNotTheLighting) {
    ViewerScene& scene = Scene();
    g_keys[BYTE('H')] = 1;
    g_keys[VK_CONTROL] = 1;
    g_keys[BYTE('L')] = 1;
    std::vector<recording::Call> calls = Frame(scene);
    EXPECT_EQ(g_english, 0);
    // The frame clears L, which makes one press act once, but leaves Ctrl as it is, so the next
    // press of L still counts as Ctrl+L.
    EXPECT_EQ(g_keys[BYTE('L')], 0);
    EXPECT_EQ(g_keys[VK_CONTROL], 1);
    EXPECT_EQ(scene.lightingOn, 1);
    EXPECT_NE(Find(calls, {"SetRenderState", {D3DRS_LIGHTING, TRUE}}), -1);
    // Entry 3 is the heading of the controls: the figure and the two title lines come before it.
    EXPECT_EQ(PrintedTexts(calls)[3].text, "Pouzivane klavesy:");

    // Ctrl alone changes nothing; Ctrl+L again switches back.
    Frame(scene);
    EXPECT_EQ(g_english, 0);
    g_keys[BYTE('L')] = 1;
    Frame(scene);
    EXPECT_EQ(g_english, 1);
    EXPECT_EQ(scene.lightingOn, 1);
}

TEST_F(FrameTest, LTogglesTheLightingOncePerPress) {
    ViewerScene& scene = Scene();
    g_keys[BYTE('L')] = 1;
    std::vector<recording::Call> calls = Frame(scene);
    EXPECT_EQ(scene.lightingOn, 0);
    EXPECT_EQ(g_keys[BYTE('L')], 0);
    EXPECT_EQ(g_english, 1);
    // With the lighting off the light is not sent to the device at all, rather than sent and left
    // unused.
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
    // The light has to be set before the lighting is turned on and the model drawn, or the model
    // would be lit from the old position.
    EXPECT_TRUE(InOrder(calls, {{"SetLight", {0}},
                                {"SetRenderState", {D3DRS_LIGHTING, TRUE}},
                                {"DrawPrimitive", {D3DPT_TRIANGLELIST}}}));
    EXPECT_EQ(recording::Light(0).Position.z, 0);
}

TEST_F(FrameTest, PDrawsWiresWhileHeld) {
    ViewerScene& scene = Scene();
    g_keys[BYTE('P')] = 1;
    // A second frame shows that P, unlike L, is not cleared by the frame and acts for as long as
    // it is held.
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<recording::Call> calls = Frame(scene);
        EXPECT_TRUE(InOrder(calls, {{"SetRenderState", {D3DRS_FILLMODE, D3DFILL_WIREFRAME}},
                                    {"DrawPrimitive", {D3DPT_TRIANGLELIST}},
                                    {"SetRenderState", {D3DRS_FILLMODE, D3DFILL_SOLID}},
                                    {"DrawPrimitive", {D3DPT_TRIANGLESTRIP}}}));
        EXPECT_EQ(g_keys[BYTE('P')], 1);
        // The device must be left in solid mode, since a wireframe state would carry over into
        // whatever is drawn next.
        EXPECT_EQ(recording::RenderState(D3DRS_FILLMODE), D3DFILL_SOLID);
    }
    g_keys[BYTE('P')] = 0;
    std::vector<recording::Call> calls = Frame(scene);
    EXPECT_EQ(Count(calls, {"SetRenderState", {D3DRS_FILLMODE, D3DFILL_WIREFRAME}}), 0);
}

TEST_F(FrameTest, F12SavesThePresentedFrameWithoutTheOverlay) {
    // A tiny display keeps the saved files small and gives the surface a size, 4 x 2, that the
    // calls below can be checked against.
    recording::SetDisplayMode(4, 2, D3DFMT_X8R8G8B8);
    ViewerScene& scene = Scene();
    g_keys[VK_F12] = 1;
    // H is held as well, to show that F12 keeps the help out of the picture while the figure
    // stays.
    g_keys[BYTE('H')] = 1;
    std::vector<recording::Call> calls = Frame(scene);
    EXPECT_EQ(PrintedTexts(calls), (std::vector<Printed>{{0, scene.fpsText}}));
    EXPECT_TRUE(InOrder(calls, {{"SetRenderState", {D3DRS_ALPHABLENDENABLE, FALSE}},
                                {"EndScene"},
                                {"Present"},
                                {"GetDisplayMode"},
                                {"CreateImageSurface", {4, 2, D3DFMT_A8R8G8B8}},
                                {"GetFrontBuffer"}}));
    // The picture is read from the front buffer, which shows this frame once Present has run;
    // copied earlier, it would show the one before.
    EXPECT_LT(Find(calls, {"Present"}), Find(calls, {"GetDisplayMode"}));
    EXPECT_EQ(Count(calls, {"Present"}), 1);
    EXPECT_EQ(Count(calls, {"Lock"}), 0); // no colour change: no overlay
    EXPECT_TRUE(fs::exists("screen000.bmp"));
    EXPECT_EQ(g_keys[VK_F12], 1);

    // Held, every frame writes the next file.
    Frame(scene);
    // The first frame wrote screen000.bmp, so two more frames with F12 still held must end at
    // screen002.bmp.
    Frame(scene);
    EXPECT_TRUE(fs::exists("screen001.bmp"));
    EXPECT_TRUE(fs::exists("screen002.bmp"));
    EXPECT_FALSE(fs::exists("screen003.bmp"));
}

TEST_F(FrameTest, NothingWithoutADevice) {
    ViewerScene& scene = Scene();
    IDirect3DDevice8* device = g_device;
    g_device = nullptr;
    // Ctrl+L would switch the language in a normal frame; here both the key and the language must
    // stay untouched, so the press is not used up by a frame that draws nothing.
    g_keys[BYTE('L')] = 1;
    g_keys[VK_CONTROL] = 1;
    recording::ClearCalls();
    scene.RenderFrame();
    // Put back before the checks, so that the fixture finds its device again whatever they report.
    g_device = device;
    EXPECT_TRUE(recording::Calls().empty());
    EXPECT_EQ(g_keys[BYTE('L')], 1);
    EXPECT_EQ(g_english, 1);
}

} // namespace
} // namespace viewertest
