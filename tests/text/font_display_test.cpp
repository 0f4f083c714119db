// The font drawn by the OpenGL device in a real window: printed strings
// appear in the cells their column and row name, white, over a scene that
// shows through where the glyphs are black.
#include "text/bitmap_font.h"

#include "app/globals.h"
#include "gfx/d3d8.h"
#include "platform/win32.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kFontImage = std::string(QUARZEL_SOURCE_DIR) + "/data/font.bmp";
constexpr int kWidth = 800; // one unit of the virtual screen a pixel
constexpr int kHeight = 600;
constexpr std::uint32_t kScene = 0xFF336699;

struct Rgb {
    int r, g, b;
};

Rgb Split(std::uint32_t argb) {
    return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
            static_cast<int>(argb & 0xFF)};
}

// The font image as grey levels, 256 x 256, top row first.
std::vector<int> FontTexels() {
    std::ifstream file(kFontImage, std::ios::binary);
    const std::vector<std::uint8_t> bmp{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
    std::vector<int> texels;
    if (bmp.size() != 54 + 256 * 768) {
        return texels;
    }
    texels.resize(256 * 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            texels[y * 256 + x] = bmp[54 + (255 - y) * 768 + 3 * x];
        }
    }
    return texels;
}

struct Line {
    int column, row;
    const char* text;
    int glyphSet;
};

// What the blend makes of white text: each channel d becomes
// s + d - s * d for the texel s, character after character.
std::vector<Rgb> ExpectedScreen(const std::vector<int>& texels, const std::vector<Line>& lines) {
    std::vector<Rgb> screen(kWidth * kHeight, Split(kScene));
    for (const auto& line : lines) {
        for (int i = 0; line.text[i] != 0; ++i) {
            const int glyph = 128 * line.glyphSet + static_cast<unsigned char>(line.text[i]) - 32;
            const int left = 11 * (line.column + i);
            const int top = 16 * line.row;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    const int s = texels[(glyph / 16 * 16 + y) * 256 + glyph % 16 * 16 + x];
                    Rgb& d = screen[(top + y) * kWidth + left + x];
                    for (int* channel : {&d.r, &d.g, &d.b}) {
                        *channel = s + *channel - s * *channel / 255;
                    }
                }
            }
        }
    }
    return screen;
}

// A binary PPM, for a look at a failed comparison.
void SavePpm(const std::string& fileName, const std::vector<std::uint32_t>& argb) {
    std::ofstream file(fileName, std::ios::binary);
    file << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    for (std::uint32_t pixel : argb) {
        const Rgb c = Split(pixel);
        file.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
}

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void DrainMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

class FontOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlobals();
        // What the program's entry point does before WinMain.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << "no display: " << SDL_GetError();
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = TestWindowProc;
        wc.lpszClassName = "QuarzelFontTest";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        RECT frame;
        SetRect(&frame, 0, 0, kWidth, kHeight);
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        hwnd_ = CreateWindowExA(0, "QuarzelFontTest", "Quarzel font", WS_OVERLAPPEDWINDOW, 0, 0,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd_, nullptr);
        ShowWindow(hwnd_, SW_SHOW);
        DrainMessages();
        g_hwnd = hwnd_;

        g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(g_d3d, nullptr) << "no OpenGL device on this display";
        D3DDISPLAYMODE mode;
        ASSERT_EQ(g_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
        D3DPRESENT_PARAMETERS params = {};
        params.BackBufferWidth = kWidth;
        params.BackBufferHeight = kHeight;
        params.BackBufferFormat = mode.Format;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = hwnd_;
        params.Windowed = TRUE;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D16;
        ASSERT_EQ(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd_,
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &g_device),
                  D3D_OK);
    }

    void TearDown() override {
        if (g_device != nullptr) {
            g_device->Release();
            g_device = nullptr;
        }
        if (g_d3d != nullptr) {
            g_d3d->Release();
            g_d3d = nullptr;
        }
        if (hwnd_ != nullptr) {
            DestroyWindow(hwnd_);
        }
        DrainMessages();
        UnregisterClassA("QuarzelFontTest", nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // The client area as shown, A8R8G8B8, top row first.
    std::vector<std::uint32_t> ShownClient() {
        D3DDISPLAYMODE mode;
        g_device->GetDisplayMode(&mode);
        IDirect3DSurface8* surface = nullptr;
        std::vector<std::uint32_t> client;
        if (FAILED(
                g_device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface))) {
            ADD_FAILURE() << "CreateImageSurface failed";
            return client;
        }
        D3DLOCKED_RECT locked;
        POINT origin = {0, 0};
        ClientToScreen(hwnd_, &origin);
        if (SUCCEEDED(g_device->GetFrontBuffer(surface)) &&
            SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            client.resize(kWidth * kHeight);
            for (int y = 0; y < kHeight; ++y) {
                const int sy = std::clamp<int>(origin.y + y, 0, mode.Height - 1);
                const auto* row = static_cast<const std::uint32_t*>(locked.pBits) +
                                  static_cast<size_t>(sy) * (locked.Pitch / 4);
                for (int x = 0; x < kWidth; ++x) {
                    client[y * kWidth + x] = row[std::clamp<int>(origin.x + x, 0, mode.Width - 1)];
                }
            }
            surface->UnlockRect();
        } else {
            ADD_FAILURE() << "the front buffer could not be read";
        }
        surface->Release();
        return client;
    }

    HWND hwnd_ = nullptr;
};

TEST_F(FontOnScreen, PrintedTextIsWhiteInItsCellsAndTheSceneShowsThrough) {
    const auto texels = FontTexels();
    ASSERT_FALSE(texels.empty());
    const std::vector<Line> lines = {
        {3, 2, "Quarzel 60.00", 0},
        {20, 9, "WHM |_ wide", 1},
        {61, 36, "bottom", 0}, // the lowest whole row: y 8 .. 24 of the virtual screen
    };

    {
        BitmapFont font(kFontImage.c_str());
        ASSERT_EQ(g_initFailed, 0);
        // As the scene leaves the device for the frame's text.
        g_device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        g_device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        g_device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
        g_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kScene, 1, 0);
        g_device->BeginScene();
        font.Begin();
        for (const auto& line : lines) {
            font.Print(line.column, line.row, line.text, line.glyphSet);
        }
        font.End();
        g_device->EndScene();
        g_device->Present(nullptr, nullptr, nullptr, nullptr);
        DrainMessages();
    }

    const auto shown = ShownClient();
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth * kHeight));
    const auto expected = ExpectedScreen(texels, lines);

    // Each pixel lies within the range its texel and the texels around it
    // make (sampling may fall half a texel either way), plus a little for
    // rounding. Away from the text that range is the scene colour alone.
    constexpr int kSlack = 4;
    int mismatches = 0, white = 0;
    long long added = 0, expectedAdded = 0; // brightness the text adds to the scene
    std::string firstMismatch;
    const Rgb scene = Split(kScene);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Rgb low = {255, 255, 255}, high = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = std::clamp(x + dx, 0, kWidth - 1);
                    const int ny = std::clamp(y + dy, 0, kHeight - 1);
                    const Rgb e = expected[ny * kWidth + nx];
                    low = {std::min(low.r, e.r), std::min(low.g, e.g), std::min(low.b, e.b)};
                    high = {std::max(high.r, e.r), std::max(high.g, e.g), std::max(high.b, e.b)};
                }
            }
            const Rgb seen = Split(shown[y * kWidth + x]);
            const bool inside = seen.r >= low.r - kSlack && seen.r <= high.r + kSlack &&
                                seen.g >= low.g - kSlack && seen.g <= high.g + kSlack &&
                                seen.b >= low.b - kSlack && seen.b <= high.b + kSlack;
            if (!inside && mismatches++ == 0) {
                char text[160];
                std::snprintf(text, sizeof text,
                              "pixel (%d, %d) is %02X%02X%02X, expected between %02X%02X%02X "
                              "and %02X%02X%02X",
                              x, y, seen.r, seen.g, seen.b, low.r, low.g, low.b, high.r, high.g,
                              high.b);
                firstMismatch = text;
            }
            const Rgb e = expected[y * kWidth + x];
            added += seen.r + seen.g + seen.b - scene.r - scene.g - scene.b;
            expectedAdded += e.r + e.g + e.b - scene.r - scene.g - scene.b;
            white += seen.r >= 240 && seen.g >= 240 && seen.b >= 240;
        }
    }
    EXPECT_EQ(mismatches, 0) << firstMismatch;
    // The blend adds s (1 - d) for a texel s over a scene colour d: linear in
    // s, so sampling half a texel off moves the text's light but keeps its
    // amount. Missing, doubled or dimmed text shows here.
    ASSERT_GT(expectedAdded, 0);
    EXPECT_NEAR(static_cast<double>(added) / static_cast<double>(expectedAdded), 1.0, 0.05)
        << "added " << added << ", expected " << expectedAdded;
    EXPECT_GT(white, 0) << "white glyphs in white turn the scene white";
    if (HasFailure()) {
        SavePpm("font_display_actual.ppm", shown);
        ADD_FAILURE() << "the image shown is in font_display_actual.ppm";
    }
}

} // namespace
