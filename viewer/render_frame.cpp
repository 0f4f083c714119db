#include "app/globals.h"
#include "model/model3ds.h"
#include "text/bitmap_font.h"
#include "viewer/figure_text.h"
#include "viewer/matrix4.h"
#include "viewer/viewer_scene.h"

namespace {

constexpr float kFpsWindow = 0.2f; // seconds averaged for fast frames

struct HelpLine {
    int column;
    int row;
    const char* english;
    const char* slovak;
};

// The key list, printed with glyph set 1; row 8 stays empty.
constexpr HelpLine kKeyList[] = {
    {15, 5, "Controls:", "Pouzivane klavesy:"},
    {20, 6, "L - on/off lighting", "L - zapne/vypne osvetlenie"},
    {20, 7, "P - wire frame", "P - zapne ciarovy rezim"},
    {20, 9, "F12 - take screenshot", "F12 - ulozi obrazovku do subora"},
    {20, 10, "H - help", "H - help"},
    {20, 11, "mouse, button on mouse - moving", "mys, tlacitka na mysi - pohyb"},
    {20, 12, "arrow, Page Up,Page Down - moving", "sipky, Page Up,Page Down - pohyb"},
    {20, 13, "shift - slow moving", "shift - pomaly alebo rychli pohyb"},
    {20, 14, "R - reset camera", "R - reset kamery"},
};

// Plain ASCII in both languages: the font maps character codes 32 to 127.
constexpr HelpLine kCredit = {8, 4, "Quarzel - a viewer of 3DS models",
                              "Quarzel - prehliadac modelov 3DS"};

void DrawHelp(BitmapFont& font) {
    font.Print(21, 3, "Program: Quarzel", 0);
    font.SetColor(0.9f, 0.9f, 1.0f, 1.0f);
    font.Print(kCredit.column, kCredit.row, g_english ? kCredit.english : kCredit.slovak, 0);
    font.SetColor(1, 1, 1, 1);
    for (const HelpLine& line : kKeyList)
        font.Print(line.column, line.row, g_english ? line.english : line.slovak, 1);
}

} // namespace

// Steps of a frame that a picture shares: P held gives wires, L toggles
// the lighting, as in any frame.
void ViewerScene::DrawModel() {
    Matrix4 world = OrbitWorldMatrix(pitch, yaw, distance);
    g_device->SetTransform(D3DTS_WORLD, world.AsD3D());

    g_device->SetRenderState(D3DRS_FILLMODE, g_keys[BYTE('P')] ? D3DFILL_WIREFRAME : D3DFILL_SOLID);

    if (g_keys[BYTE('L')]) {
        lightingOn = !lightingOn;
        g_keys[BYTE('L')] = 0;
    }
    if (lightingOn) {
        light.Position = {0, 0, 0}; // the eye
        g_device->SetLight(0, &light);
        g_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    } else {
        g_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    if (model)
        model->Draw(true, true, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);

    // Text is never lit nor drawn as wires.
    g_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    g_device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

void ViewerScene::RenderFrame() {
    if (!g_device)
        return;

    // Ctrl+L is the language switch; clearing L keeps it from also
    // toggling the lighting below. Ctrl stays down.
    if (g_keys[BYTE('L')] && g_keys[VK_CONTROL]) {
        g_english = !g_english;
        g_keys[BYTE('L')] = 0;
    }

    g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    g_device->BeginScene();

    UpdateCamera(); // still with the previous frame's duration

    DrawModel();

    if (font)
        font->Begin();

    // Measured from this point of one frame to the same point of the next.
    frameTime = timer.Elapsed();
    timer.Restart();
    fps.Update(frameTime, kFpsWindow);
    FormatFigure(fps.value, fpsText, sizeof fpsText);

    if (font)
        font->Print(0, 0, fpsText, 0);

    if (g_keys[VK_F12]) {
        // F12 stays set: every frame while it is held saves one more file,
        // without the help overlay.
        if (font)
            font->End();
        g_device->EndScene();
        g_device->Present(nullptr, nullptr, nullptr, nullptr);
        SaveScreenshot();
        return;
    }
    if (g_keys[BYTE('H')] && font)
        DrawHelp(*font);
    if (font)
        font->End();
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
}
