// Pixel tests of the GL device under a real (or virtual) X display: each
// draws a small scene, presents it and reads the shown image back through
// GetFrontBuffer. A mismatch saves the image as <test>-actual.bmp in the
// working directory and prints the expected values.
#include "gfx/d3dx8.h"
#include "gfx/gl_device.h"
#include "gfx/vertex_fold.h"
#include "platform/sdl_window.h"
#include "tests/gfx/front_buffer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The window stands away from the screen's corner on purpose: a read-back that ignored the
// client's place would miss it, and the tests can look at pixels just left of kWindowX and find
// them still on the screen.
constexpr int kWindowX = 40;
constexpr int kWindowY = 50;
// Side of the window's client area, of the default back buffer and of the pixel projection alike.
// Many scenes and probe points below are written as plain 32, 48 or 64, so they have to change
// along with it.
constexpr int kSize = 64;

// 32 bytes in the order the vertex format prescribes: position, normal, texture coordinates. The
// member order must match kFvfPNT, since the vertices are copied into the buffers as raw bytes.
struct VertexPNT {
    float x, y, z, nx, ny, nz, u, v;
};
// 24 bytes: position, then the colour at byte 12, then the texture coordinates. One test patches
// the colour through that byte offset, so a member put in front of it would break the test as well
// as the match with kFvfPDT.
struct VertexPDT {
    float x, y, z;
    DWORD color;
    float u, v;
};
// These codes describe the two structs above and go both to CreateVertexBuffer and to
// SetVertexShader, which in Direct3D 8 also takes a format code for fixed-function drawing.
constexpr DWORD kFvfPNT = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr DWORD kFvfPDT = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Signed, so that ExpectPixel can subtract two channels and take the absolute value.
struct Rgb {
    int r, g, b;
};

// An image without padding: a row is exactly width words, the surface's pitch having been dropped
// on copying. At does not check its arguments, so x and y must lie inside the image.
struct Shot {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels; // A8R8G8B8, top row first
    Rgb At(int x, int y) const {
        // With a width of 64, pixel (5, 3) is word 3 x 64 + 5 = 197. A word of 0xFF336699 comes
        // apart into 0x33, 0x66 and 0x99; the alpha byte is not returned.
        const std::uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }
};

// Emissive and specular colour and the power stay zero, so a lit surface shows just ambient and
// diffuse light unless the test fills in the others afterwards.
D3DMATERIAL8 Material(float dr, float dg, float db, float ar, float ag, float ab) {
    D3DMATERIAL8 m{};
    m.Diffuse = {dr, dg, db, 1};
    m.Ambient = {ar, ag, ab, 1};
    return m;
}

// The viewer's light: from the eye into the scene, grey ambient.
D3DLIGHT8 EyeLight() {
    // The light travels along +z, so a surface whose normal is (0, 0, -1) faces it squarely and
    // gets N.L = 1. The specular colour stays zero; the specular test sets its own.
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Ambient = {0.3f, 0.3f, 0.3f, 1};
    light.Direction = {0, 0, 1};
    light.Range = 1000;
    light.Attenuation0 = 1;
    return light;
}

// SetUp makes the window, the Direct3D object and default parameters but no device, so a test can
// change params first and then call Open. Draw, Rect, Buffer and Texture work on the open device
// and hand what they create to resources; Frame presents and cuts the client area out of the
// screen, and ExpectPixel compares. TearDown undoes it in reverse order.
class GlDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion in SetUp skips the test's body, but TearDown still runs; that is why
        // TearDown checks its pointers for null.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << "no display: " << SDL_GetError();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "gfx test";
        ASSERT_NE(RegisterClassExA(&wc), 0);
        // A popup window has no border or title, so the client area is the full 64 x 64 pixels and
        // starts exactly at the window's position. Frame and the front buffer test count on both.
        hwnd = CreateWindowExA(0, "gfx test", "gfx test", WS_POPUP, kWindowX, kWindowY, kSize,
                               kSize, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ShowWindow(hwnd, SW_SHOW);
        window = SdlWindowOf(hwnd);
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        // CreateDevice gets these by address and writes the size and format it settled on back
        // into them, so a test that opens a second device starts from what the first one left
        // here.
        params.BackBufferWidth = kSize;
        params.BackBufferHeight = kSize;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = hwnd;
        params.Windowed = TRUE;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24X8;
    }
    void TearDown() override {
        // The resources go before the device, so that the device's own release below must bring
        // its count to zero. A reference leaked in a test shows up there as a failure.
        for (IUnknown8* object : resources) {
            object->Release();
        }
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) {
            d3d->Release();
        }
        // Null when the test has destroyed the window itself. The class is unregistered only
        // afterwards, as Win32 refuses that while a window of the class exists.
        if (hwnd != nullptr) {
            DestroyWindow(hwnd);
        }
        UnregisterClassA("gfx test", nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Returns the result instead of asserting it, for the tests that expect creation to fail. The
    // call overwrites device, so an earlier device has to be released first.
    HRESULT MakeDevice() {
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, params.hDeviceWindow,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
    }
    // Comes after any change to params and before the helpers that draw, which use device without
    // checking it.
    void Open() { ASSERT_EQ(MakeDevice(), D3D_OK); }

    // Pixel space: x to the right, y down, both 0 ... 64, depth as given.
    void PixelProjection() {
        D3DXMATRIX m;
        // Bottom is 64 and top is 0, which turns y downwards. Near 0 and far 1 leave the depth as
        // it is: a vertex at (32, 16, 0.5) lands in the middle of the row a quarter of the way
        // down, with depth 0.5.
        D3DXMatrixOrthoOffCenterLH(&m, 0, kSize, kSize, 0, 0, 1);
        device->SetTransform(D3DTS_PROJECTION, &m);
    }

    // Pixel space, untextured and unlit vertex colours, no culling, black.
    void UnlitPixelScene() {
        PixelProjection();
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Depth is cleared to the far end as well, so whatever is drawn first at a depth below 1
        // passes the depth test.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    }

    // Creates a buffer of exactly the vertices' size, fills it in one lock and keeps the reference
    // in resources. The caller borrows the pointer and must not release it. The fvf has to
    // describe Vertex, which nothing here checks.
    template <class Vertex>
    IDirect3DVertexBuffer8* Buffer(const std::vector<Vertex>& vertices, DWORD fvf,
                                   DWORD usage = D3DUSAGE_WRITEONLY) {
        IDirect3DVertexBuffer8* buffer = nullptr;
        const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(device->CreateVertexBuffer(bytes, usage, fvf, D3DPOOL_DEFAULT, &buffer), D3D_OK);
        BYTE* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, bytes, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        resources.push_back(buffer);
        return buffer;
    }

    // Makes a new buffer for each call, and they live until TearDown, so several draws in one
    // frame never overwrite each other's vertices.
    template <class Vertex>
    void Draw(const std::vector<Vertex>& vertices, DWORD fvf, D3DPRIMITIVETYPE type) {
        IDirect3DVertexBuffer8* buffer = Buffer(vertices, fvf);
        device->SetStreamSource(0, buffer, sizeof(Vertex));
        device->SetVertexShader(fvf);
        const UINT n = static_cast<UINT>(vertices.size());
        // Six vertices of a list are two triangles, and four of a strip are two as well. Other
        // primitive types are not provided for, and a strip needs at least three vertices, because
        // n is unsigned and n - 2 would wrap for one.
        EXPECT_EQ(device->DrawPrimitive(type, 0, type == D3DPT_TRIANGLELIST ? n / 3 : n - 2),
                  D3D_OK);
    }

    // An unlit quad of one colour over pixels [x0, x1) x [y0, y1).
    void Rect(float x0, float y0, float x1, float y1, float z, DWORD color) {
        // The corners run top left, top right, bottom left, bottom right, which makes the strip
        // clockwise on the screen, so it also shows under the default culling. Lighting and
        // texturing are left as the caller set them. From 0 to 32 it covers pixels 0 to 31.
        Draw<VertexPDT>({{x0, y0, z, color, 0, 0},
                         {x1, y0, z, color, 1, 0},
                         {x0, y1, z, color, 0, 1},
                         {x1, y1, z, color, 1, 1}},
                        kFvfPDT, D3DPT_TRIANGLESTRIP);
    }

    // A texture of a single level, so no mipmap can stand in for it. argb must hold w x h words,
    // top row first; the reference is kept in resources like a buffer's.
    IDirect3DTexture8* Texture(UINT w, UINT h, const std::vector<std::uint32_t>& argb) {
        IDirect3DTexture8* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture),
                  D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y) {
            // Copied row by row, because the locked rows lie Pitch bytes apart, which may be more
            // than w x 4.
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &argb[y * w], w * 4);
        }
        texture->UnlockRect(0);
        resources.push_back(texture);
        return texture;
    }

    // The whole screen as GetFrontBuffer copies it.
    Shot Screen() {
        // Reads only what is on the screen now. Nothing is presented, so a frame drawn but not yet
        // presented does not appear here.
        Shot shot;
        shot.pixels = gltest::FrontBuffer(device, &shot.width, &shot.height);
        return shot;
    }

    // A cleared frame with `strip` alone on it, as shown.
    Shot StripAlone(const std::vector<VertexPNT>& strip) {
        // Clearing first keeps the previous strip from showing through, and clearing the depth
        // keeps its depth values from deciding over the new one. This lets a loop compare several
        // states on the same geometry.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Draw(strip, kFvfPNT, D3DPT_TRIANGLESTRIP);
        return Frame();
    }

    // Presents and returns the client area as shown.
    Shot Frame() {
        // With D3DSWAPEFFECT_DISCARD the back buffer's contents are undefined after this, so a
        // test drawing another frame has to clear again first.
        device->Present(nullptr, nullptr, nullptr, nullptr);
        const Shot screen = Screen();
        RECT rect{};
        GetClientRect(hwnd, &rect);
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        // The window must still be where SetUp put it. A window manager that moved it would fail
        // here with a clear message rather than only as wrong pixels.
        EXPECT_EQ(origin.x, kWindowX);
        EXPECT_EQ(origin.y, kWindowY);
        Shot client;
        client.width = UINT(rect.right);
        client.height = UINT(rect.bottom);
        for (LONG y = 0; y < rect.bottom; ++y) {
            for (LONG x = 0; x < rect.right; ++x) {
                // The client's pixel (0, 0) is the screen's (40, 50), that is word 50 x screen
                // width + 40. The index is not checked, so the client area must lie wholly on the
                // screen.
                client.pixels.push_back(
                    screen.pixels[size_t(y + origin.y) * screen.width + size_t(x + origin.x)]);
            }
        }
        return client;
    }

    // Keeps the first mismatching image of a test only: the file is named after the test, so a
    // later one would overwrite it.
    void Save(const Shot& shot) {
        if (saved) {
            return;
        }
        saved = true;
        const std::string name =
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "-actual.bmp";
        // The surface uses the shot's own words without copying them, so the shot must outlive it,
        // and freeing the surface leaves them alone. The const_cast is there because SDL takes a
        // plain pointer; saving only reads.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(shot.pixels.data()), int(shot.width), int(shot.height), 32,
            int(shot.width * 4), SDL_PIXELFORMAT_ARGB8888);
        SDL_SaveBMP(s, name.c_str());
        SDL_FreeSurface(s);
        std::printf("saved the actual image as %s\n", name.c_str());
    }

    // The tolerance applies to each channel on its own: with 3, a wanted 128 accepts 125 to 131.
    // The default leaves room for rounding in lighting and blending; 0 is for colours that must
    // arrive bit for bit. A mismatch does not end the test, so the remaining pixels are reported
    // too.
    void ExpectPixel(const Shot& shot, int x, int y, Rgb want, int tolerance = 3) {
        const Rgb got = shot.At(x, y);
        const bool close = std::abs(got.r - want.r) <= tolerance &&
                           std::abs(got.g - want.g) <= tolerance &&
                           std::abs(got.b - want.b) <= tolerance;
        EXPECT_TRUE(close) << "pixel (" << x << ", " << y << "): expected (" << want.r << ", "
                           << want.g << ", " << want.b << "), got (" << got.r << ", " << got.g
                           << ", " << got.b << ")";
        if (!close) {
            Save(shot);
        }
    }

    HWND hwnd = nullptr;
    // The SDL window behind hwnd. The fullscreen test reads its flags; it belongs to hwnd and is
    // not destroyed separately.
    SDL_Window* window = nullptr;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    D3DPRESENT_PARAMETERS params{};
    // Holds one reference to each buffer and texture the helpers created. A test that releases
    // them early must empty the list, or TearDown releases them again.
    std::vector<IUnknown8*> resources;
    bool saved = false;
};

// Turns a computed intensity into the expected byte, capping it at full as the frame buffer does:
// 0.5 gives 127.5, rounded to 128, and 1.2 gives 255. There is no lower bound, so callers pass
// values from zero up.
int Channel(float v) {
    return int(std::lround(std::min(v, 1.0f) * 255));
}

TEST_F(GlDeviceTest, ClearFillsTheWholeImageOrItsRectanglesTopDown) {
    Open();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0);
    const D3DRECT top = {0, 0, kSize, 8};
    // The rectangle spans rows 0 to 7 at the top. Probing row 3 and row 60 tells a correct clear
    // from one whose rows are counted from the bottom, as OpenGL counts them.
    device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    const Shot shot = Frame();
    ExpectPixel(shot, 32, 32, {0x33, 0x66, 0x99}, 0);
    ExpectPixel(shot, 5, 3, {0xFF, 0, 0}, 0);
    ExpectPixel(shot, 5, 60, {0x33, 0x66, 0x99}, 0);
}

TEST_F(GlDeviceTest, VertexColoursAreBgraBytesAndDrawWithoutLighting) {
    Open();
    PixelProjection();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // The three channels differ, so red and blue swapped would give (0x30, 0x20, 0x10) and fail.
    // In memory the colour is the bytes 30 20 10 FF.
    Rect(0, 0, 32, 64, 0.5f, 0xFF102030);
    // Without a colour of their own, unlit vertices are white.
    Draw<VertexPNT>({{32, 0, 0.5f, 0, 0, -1, 0, 0},
                     {64, 0, 0.5f, 0, 0, -1, 0, 0},
                     {32, 64, 0.5f, 0, 0, -1, 0, 0},
                     {64, 64, 0.5f, 0, 0, -1, 0, 0}},
                    kFvfPNT, D3DPT_TRIANGLESTRIP);
    const Shot shot = Frame();
    ExpectPixel(shot, 16, 32, {0x10, 0x20, 0x30}, 0);
    ExpectPixel(shot, 48, 32, {255, 255, 255}, 0);
}

// A first stage that is off ends the cascade there: its texture, its alpha
// operation and its filters change no bit of the vertex colour or of the
// alpha it blends with, lit or not.
TEST_F(GlDeviceTest, ADisabledFirstStagePassesTheColourOnExactly) {
    Open();
    PixelProjection();
    // Both texels have alpha 0 and strong colours, so the slightest use of the texture shows: its
    // colour as red or blue, its alpha as a blended quad that vanishes.
    IDirect3DTexture8* texture = Texture(2, 1, {0x00FF0000, 0x000000FF});
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With the depth test off, the clear below can leave the depth buffer alone.
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    // Unlit: bytes at both ends and in between, then the same over white
    // at alpha 0x80.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    // One channel next to zero, one next to full and one in the middle, so that a path through
    // rounding or filtering that loses a single step is caught.
    Rect(0, 0, 32, 32, 0.5f, 0xFF01FE7F);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Black over white at alpha 128 of 255 leaves 255 x (1 - 128 / 255) = 127, or 0x7F. Had the
    // texture's alpha of 0 been used, the white would have stayed.
    Rect(32, 0, 64, 32, 0.5f, 0x80000000);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    // Lit: the material's emissive colour alone, with no light on.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    // With diffuse, ambient and the global ambient all zero, the emissive term is the whole
    // result, and its values are exact bytes divided by 255, so the check can ask for equality.
    D3DMATERIAL8 glowing = Material(0, 0, 0, 0, 0, 0);
    glowing.Emissive = {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1};
    device->SetMaterial(&glowing);
    Draw<VertexPNT>({{0, 32, 0.5f, 0, 0, -1, 0, 0},
                     {64, 32, 0.5f, 0, 0, -1, 1, 0},
                     {0, 64, 0.5f, 0, 0, -1, 0, 1},
                     {64, 64, 0.5f, 0, 0, -1, 1, 1}},
                    kFvfPNT, D3DPT_TRIANGLESTRIP);

    const Shot shot = Frame();
    ExpectPixel(shot, 16, 16, {0x01, 0xFE, 0x7F}, 0);
    ExpectPixel(shot, 48, 16, {0x7F, 0x7F, 0x7F}, 1);
    ExpectPixel(shot, 16, 48, {0x33, 0x66, 0x99}, 0);
    ExpectPixel(shot, 48, 48, {0x33, 0x66, 0x99}, 0);
}

// A triangle ahead of the eye, seen through the viewer's projection and
// lit by the viewer's light; material diffuse (0.6, 0.4, 0.2), ambient
// (1, 0.5, 0.25): each channel shows 0.3 x ambient + diffuse x N.L.
TEST_F(GlDeviceTest, LightingIsAmbientPlusDiffuseAlsoThroughAMirroredWorld) {
    Open();
    D3DXMATRIX projection;
    // The angle is 45 degrees, so at a depth of 5 the view reaches 5 x tan 22.5, about 2.07, from
    // the middle. The triangle below, from -2 to 2, nearly fills the image but leaves the corner
    // pixel (2, 2) black.
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, 1.0f, 0.1f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    const D3DMATERIAL8 material = Material(0.6f, 0.4f, 0.2f, 1.0f, 0.5f, 0.25f);
    device->SetMaterial(&material);
    const D3DLIGHT8 light = EyeLight();
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    // The global ambient light is black, so the ambient part comes from the light alone: 0.3 times
    // the material's.
    device->SetRenderState(D3DRS_AMBIENT, 0xFF000000);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);

    D3DMATRIX mirror{};
    mirror._11 = mirror._22 = mirror._44 = 1;
    // Only z is turned round. A triangle at z = -5 lands at 5, and its normal (0, 0, 1) becomes
    // (0, 0, -1), facing the eye; the lighting must use the normal after this transform, not
    // before.
    mirror._33 = -1;
    D3DMATRIX identity{};
    identity._11 = identity._22 = identity._33 = identity._44 = 1;
    const float tilt = 0.8660254f; // a normal 60 degrees off the eye: N.L = 0.5
    struct Case {
        const char* what;
        const D3DMATRIX* world;
        float z, nx, nz, ndotl;
    };
    // The mirrored rows carry the opposite normal for the same ndotl. Normals left untransformed
    // would swap their results, lit for unlit.
    const Case cases[] = {
        {"facing the eye", &identity, 5, 0, -1, 1},
        {"tilted by 60 degrees", &identity, 5, tilt, -0.5f, 0.5f},
        {"facing away", &identity, 5, 0, 1, 0},
        {"mirrored, facing the eye", &mirror, -5, 0, 1, 1},
        {"mirrored, facing away", &mirror, -5, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->SetTransform(D3DTS_WORLD, c.world);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Draw<VertexPNT>({{-2, -2, c.z, c.nx, 0, c.nz, 0, 0},
                         {0, 2, c.z, c.nx, 0, c.nz, 0, 0},
                         {2, -2, c.z, c.nx, 0, c.nz, 0, 0}},
                        kFvfPNT, D3DPT_TRIANGLELIST);
        const Shot shot = Frame();
        // For the tilted row N.L is 0.5: red 0.3 + 0.3 = 0.6, or 153; green 0.15 + 0.2 = 0.35, or
        // 89; blue 0.075 + 0.1 = 0.175, or 45. Facing away, the diffuse part is cut off at zero
        // and the ambient part remains.
        ExpectPixel(shot, 32, 36,
                    {Channel(0.3f + 0.6f * c.ndotl), Channel(0.15f + 0.4f * c.ndotl),
                     Channel(0.075f + 0.2f * c.ndotl)});
        ExpectPixel(shot, 2, 2, {0, 0, 0}, 0);
    }
}

TEST_F(GlDeviceTest, TextureModulatesTheLitMaterialAndShowsFullyWhenUnlit) {
    Open();
    PixelProjection();
    // Top row red, green; bottom row blue, white; memory is the top row first.
    IDirect3DTexture8* texture = Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Point filtering gives each quarter of the image one texel's pure colour, so a probe in the
    // middle of a quarter names the texel: pixel (16, 48) must be the third word, blue.
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    const D3DMATERIAL8 material = Material(0.5f, 0.5f, 0.5f, 0, 0, 0);
    device->SetMaterial(&material);
    const D3DLIGHT8 light = EyeLight();
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const std::vector<VertexPNT> quad = {{0, 0, 0.5f, 0, 0, -1, 0, 0},
                                         {64, 0, 0.5f, 0, 0, -1, 1, 0},
                                         {0, 64, 0.5f, 0, 0, -1, 0, 1},
                                         {64, 64, 0.5f, 0, 0, -1, 1, 1}};
    for (bool lit : {true, false}) {
        SCOPED_TRACE(lit ? "lit" : "unlit");
        device->SetRenderState(D3DRS_LIGHTING, lit);
        const Shot shot = StripAlone(quad);
        // Lit, the white light on the half-grey material gives 0.5, or 128, and the material's
        // zero ambient adds nothing. Unlit, the material is ignored and vertices without a colour
        // count as white, so the texel shows at full strength.
        const int full = lit ? 128 : 255;
        ExpectPixel(shot, 16, 16, {full, 0, 0});
        ExpectPixel(shot, 48, 16, {0, full, 0});
        ExpectPixel(shot, 16, 48, {0, 0, full});
        ExpectPixel(shot, 48, 48, {full, full, full});
    }
}

// Direct3D adds the specular colour after texturing, and none at all while
// it is switched off, whatever the material's specular colour.
TEST_F(GlDeviceTest, SpecularIsAddedAfterTheTextureOnlyWhileEnabled) {
    Open();
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, 1.0f, 0.1f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    // Pure red, so green and blue are zero after the modulation. Whatever appears in them can only
    // have been added after the texture.
    device->SetTexture(0, Texture(1, 1, {0xFFFF0000}));
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    D3DMATERIAL8 material = Material(0.5f, 0.5f, 0.5f, 0, 0, 0);
    material.Specular = {0.25f, 0.25f, 0.25f, 1};
    // Any positive number to the power 0 is 1, so the specular part is simply 1 x 0.25 across the
    // quad, or 64 of 255.
    material.Power = 0; // the same highlight at every angle
    device->SetMaterial(&material);
    D3DLIGHT8 light = EyeLight();
    light.Ambient = {0, 0, 0, 1};
    light.Specular = {1, 1, 1, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0xFF000000);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // At depth 5 the view reaches about 2.07 from the middle, so a quad out to 4 covers the whole
    // image.
    const std::vector<VertexPNT> quad = {{-4, 4, 5, 0, 0, -1, 0, 0},
                                         {4, 4, 5, 0, 0, -1, 1, 0},
                                         {-4, -4, 5, 0, 0, -1, 0, 1},
                                         {4, -4, 5, 0, 0, -1, 1, 1}};
    // Off between two draws with it on: each draw takes the state it is given.
    for (bool specular : {true, false, true}) {
        SCOPED_TRACE(specular ? "specular on" : "specular off");
        device->SetRenderState(D3DRS_SPECULARENABLE, specular);
        const Shot shot = StripAlone(quad);
        const int added = specular ? 64 : 0;
        // On: red is 128 + 64 = 192, green and blue are 64. Off: red is 128 and the others are 0.
        // Specular light added before the texture would leave green and blue at 0 in both cases.
        ExpectPixel(shot, 32, 32, {128 + added, added, added});
    }
}

// The font's state: texel x vertex colour, blended as
// source x (1 - destination) + destination x source alpha.
TEST_F(GlDeviceTest, TextBlendAddsInvertedDestinationAndScaledBackground) {
    Open();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF8040C0, 1.0f, 0);
    D3DXMATRIX ortho;
    // An 800 x 600 space with y upwards, stretched over the 64 x 64 image: x = 400 falls on column
    // 32. The vertices therefore put v = 1 at y = 0, the bottom edge.
    D3DXMatrixOrthoOffCenterLH(&ortho, 0, 800, 0, 600, -1, 1);
    device->SetTransform(D3DTS_PROJECTION, &ortho);
    // Left texel white, right texel black.
    IDirect3DTexture8* texture = Texture(2, 1, {0xFFFFFFFF, 0xFF000000});
    device->SetTexture(0, texture);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // At the first stage the current colour is the vertex's, so this passes on the vertex alpha of
    // 0x80 and leaves the texel's alpha of 0xFF out of the blend.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const DWORD color = 0x80FF8000; // alpha 0.5, red 1, green 0.5, blue 0
    Draw<VertexPDT>({{0, 0, 0, color, 0, 1},
                     {0, 600, 0, color, 0, 0},
                     {800, 0, 0, color, 1, 1},
                     {800, 600, 0, color, 1, 0}},
                    kFvfPDT, D3DPT_TRIANGLESTRIP);
    const Shot shot = Frame();
    // The expected values are computed from the same bytes the scene uses. Red over white: 1 x (1
    // - 0.502) + 0.502 x 0.502 = 0.75, or 191. Where the texel is black only the second term is
    // left, 0.252, or 64.
    const float dst[3] = {0x80 / 255.0f, 0x40 / 255.0f, 0xC0 / 255.0f};
    const float src[3] = {1.0f, 0x80 / 255.0f, 0.0f};
    const float alpha = 0x80 / 255.0f;
    // The pointers let one loop fill the three channels of both colours.
    Rgb white{}, black{};
    int* w[3] = {&white.r, &white.g, &white.b};
    int* b[3] = {&black.r, &black.g, &black.b};
    for (int i = 0; i < 3; ++i) {
        *w[i] = Channel(src[i] * (1 - dst[i]) + dst[i] * alpha);
        *b[i] = Channel(dst[i] * alpha);
    }
    // Columns 16 and 48 lie at the middle of the two texels, where either filter gives the pure
    // texel.
    ExpectPixel(shot, 16, 32, white);
    ExpectPixel(shot, 48, 32, black);
}

// Direct3D puts pixel centres on integer coordinates: a quad from -0.5 to
// 63.5 maps each texel of a 64 x 64 texture onto one pixel, so even linear
// filtering shows the texels unmixed.
TEST_F(GlDeviceTest, TexelsMapOntoPixelsAsInDirect3D) {
    Open();
    PixelProjection();
    // Neighbouring texels alternate between white and black, the hardest pattern for a shift: half
    // a pixel off, linear filtering would mix them to grey.
    std::vector<std::uint32_t> checker(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            checker[y * kSize + x] = (x + y) % 2 == 0 ? 0xFFFFFFFF : 0xFF000000;
        }
    }
    device->SetTexture(0, Texture(kSize, kSize, checker));
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Grey differs from both texel colours, so a pixel the quad missed fails the check too.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
    const float lo = -0.5f;
    // Over a width of 64 the centre of pixel x gets u = (x + 0.5) / 64, exactly the centre of
    // texel x. With corners at 0 and 64, u would be x / 64, on the border between two texels.
    const float hi = kSize - 0.5f;
    Draw<VertexPDT>({{lo, lo, 0.5f, 0xFFFFFFFF, 0, 0},
                     {hi, lo, 0.5f, 0xFFFFFFFF, 1, 0},
                     {lo, hi, 0.5f, 0xFFFFFFFF, 0, 1},
                     {hi, hi, 0.5f, 0xFFFFFFFF, 1, 1}},
                    kFvfPDT, D3DPT_TRIANGLESTRIP);
    const Shot shot = Frame();
    // The steps of 7 and 5 are odd, so the probes alternate between white and black texels rather
    // than seeing one colour only.
    for (int y = 0; y < kSize; y += 7) {
        for (int x = 0; x < kSize; x += 5) {
            const int v = (x + y) % 2 == 0 ? 255 : 0;
            ExpectPixel(shot, x, y, {v, v, v}, 8);
        }
    }
}

TEST_F(GlDeviceTest, WireframeLeavesTheInsideEmpty) {
    Open();
    PixelProjection();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (DWORD fill : {D3DFILL_WIREFRAME, D3DFILL_SOLID}) {
        device->SetRenderState(D3DRS_FILLMODE, fill);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Rect(8, 8, 56, 56, 0.5f, 0xFFFFFFFF);
        const Shot shot = Frame();
        int lit = 0;
        for (int x = 0; x < kSize; ++x) {
            // Counts the bright pixels across row 20, which cuts the square from 8 to 56 well away
            // from its top and bottom sides.
            lit += shot.At(x, 20).g > 128 ? 1 : 0;
        }
        if (fill == D3DFILL_WIREFRAME) {
            // Two sides of the square and its diagonal cross the row.
            EXPECT_GE(lit, 2);
            // Up to two pixels for each of the three lines. The diagonal runs where x + y = 64, so
            // it crosses row 20 at column 44, and the probes at (40, 20) and (20, 40) are clear of
            // it.
            EXPECT_LE(lit, 6);
            ExpectPixel(shot, 40, 20, {0, 0, 0}, 0);
            ExpectPixel(shot, 20, 40, {0, 0, 0}, 0);
        } else {
            // The filled square has 48 pixels on the row, columns 8 to 55; one is allowed to be
            // missing.
            EXPECT_GE(lit, 47);
            ExpectPixel(shot, 40, 20, {255, 255, 255}, 0);
        }
    }
}

TEST_F(GlDeviceTest, DepthLessKeepsTheNearestAndClipsOutsideZeroToOne) {
    Open();
    PixelProjection();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Direct3D's default is LESSEQUAL, which would let the blue rectangle at the same depth of 0.4
    // replace the green one.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Rect(0, 0, 64, 32, 0.6f, 0xFFFF0000);     // far red
    Rect(0, 0, 64, 32, 0.4f, 0xFF00FF00);     // near green wins
    Rect(0, 0, 32, 32, 0.4f, 0xFF0000FF);     // as near: LESS refuses it
    Rect(32, 0, 64, 32, 0.7f, 0xFF0000FF);    // behind: refused
    Rect(0, 32, 32, 64, -0.2f, 0xFFFFFFFF);   // in front of the near plane: clipped
    Rect(32, 32, 64, 64, 0.999f, 0xFFFFFF00); // just inside the far plane
    const Shot shot = Frame();
    ExpectPixel(shot, 16, 16, {0, 255, 0}, 0);
    ExpectPixel(shot, 48, 16, {0, 255, 0}, 0);
    // The black here is the clear colour: the white rectangle must be cut away, not drawn with its
    // depth pushed up to 0.
    ExpectPixel(shot, 16, 48, {0, 0, 0}, 0);
    ExpectPixel(shot, 48, 48, {255, 255, 0}, 0);
}

TEST_F(GlDeviceTest, CullModesFollowDirect3DsClockwiseFrontFaces) {
    Open();
    PixelProjection();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // On the screen (y down) this triangle runs clockwise.
    const std::vector<VertexPDT> clockwise = {{8, 8, 0.5f, 0xFFFFFFFF, 0, 0},
                                              {56, 8, 0.5f, 0xFFFFFFFF, 0, 0},
                                              {8, 56, 0.5f, 0xFFFFFFFF, 0, 0}};
    // Swapping the last two corners reverses the winding and leaves the covered pixels the same,
    // so the winding alone decides what shows.
    const std::vector<VertexPDT> counter = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        DWORD cull;
        bool clockwiseShown, counterShown;
    };
    // A Direct3D cull mode names the winding that is dropped: D3DCULL_CCW keeps the clockwise
    // triangle. An implementation that forgot its own flip of y would have the first two rows
    // exchanged.
    for (const Case& c : {Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true},
                          Case{D3DCULL_NONE, true, true}}) {
        SCOPED_TRACE(c.cull);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        for (int order = 0; order < 2; ++order) {
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
            Draw(order == 0 ? clockwise : counter, kFvfPDT, D3DPT_TRIANGLELIST);
            const bool shown = order == 0 ? c.clockwiseShown : c.counterShown;
            const int v = shown ? 255 : 0;
            ExpectPixel(Frame(), 16, 16, {v, v, v}, 0);
        }
    }
}

TEST_F(GlDeviceTest, SixteenBitBackBufferKeepsFiveAndSixBitsWithoutDithering) {
    // The depth format goes down to 16 bits with the colour format. Both have to be set before
    // Open, which creates the device from them.
    params.BackBufferFormat = D3DFMT_R5G6B5;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    Open();
    PixelProjection();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF7F7F7F, 1.0f, 0);
    // The lower half is drawn and the upper half only cleared, in the same colour, so the check
    // covers both ways of writing a pixel.
    Rect(0, 32, 64, 64, 0.5f, 0xFF7F7F7F);
    const Shot shot = Frame();
    // 0x7F is 15 of 31 in five bits (123 of 255) and 31 of 63 in six (125 to 126).
    const Rgb first = shot.At(0, 40);
    EXPECT_NEAR(first.r, 123, 1);
    EXPECT_NEAR(first.g, 125.5, 1);
    EXPECT_NEAR(first.b, 123, 1);
    // The reference pixel is in the drawn half, so the cleared half must match it exactly. A step
    // of 3 reaches every row and column position of a 2 x 2 or 4 x 4 dither pattern.
    for (int y = 0; y < kSize; y += 3) {
        for (int x = 0; x < kSize; x += 3) {
            const Rgb p = shot.At(x, y);
            if (p.r != first.r || p.g != first.g || p.b != first.b) {
                ADD_FAILURE() << "uneven pixel at (" << x << ", " << y << "): " << p.r << ", "
                              << p.g << ", " << p.b;
                Save(shot);
                // One uneven pixel is enough; with dithering on, the loop would otherwise report
                // hundreds.
                return;
            }
        }
    }
}

TEST_F(GlDeviceTest, FrontBufferHoldsThePresentedImageAtTheClientsPlace) {
    Open();
    const Shot before = Screen();
    EXPECT_EQ(before.At(kWindowX + 5, kWindowY + 5).r, 0); // nothing presented yet

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // Goes to the back buffer alone. Blue in the shot would mean that GetFrontBuffer reads the
    // back buffer instead of the shown image.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0); // not presented
    const Shot shot = Screen();
    D3DDISPLAYMODE mode{};
    device->GetDisplayMode(&mode);
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    EXPECT_EQ(shot.width, UINT(desktop.w));
    EXPECT_EQ(shot.height, UINT(desktop.h));
    // The first and last pixel of the client area must be red and the pixels just outside it
    // black, which pins the image's place and size to the pixel. The test thus needs a black
    // screen around the window.
    ExpectPixel(shot, kWindowX, kWindowY, {255, 0, 0}, 0);
    ExpectPixel(shot, kWindowX + kSize - 1, kWindowY + kSize - 1, {255, 0, 0}, 0);
    ExpectPixel(shot, kWindowX - 1, kWindowY, {0, 0, 0}, 0);
    ExpectPixel(shot, kWindowX + kSize, kWindowY + 10, {0, 0, 0}, 0);
    ExpectPixel(shot, kWindowX + 10, kWindowY + kSize, {0, 0, 0}, 0);
    // The screen itself has no alpha, and the copy must fill that byte with 0xFF.
    EXPECT_EQ(shot.pixels[0] >> 24, 0xFFu);

    // GetFrontBuffer copies the whole screen, so an 8 x 8 surface cannot take it and the call must
    // be refused.
    IDirect3DSurface8* small = nullptr;
    ASSERT_EQ(device->CreateImageSurface(8, 8, D3DFMT_A8R8G8B8, &small), D3D_OK);
    EXPECT_EQ(device->GetFrontBuffer(small), D3DERR_INVALIDCALL);
    small->Release();
}

TEST_F(GlDeviceTest, PresentFitsTheImageToALargerWindow) {
    Open();
    PixelProjection();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Rect(0, 0, 32, 32, 0.5f, 0xFF00FF00); // top-left quarter
    // The client area doubles while the back buffer stays 64 x 64, so the green quarter should
    // reach from 0 to 64 on the screen. SWP_NOMOVE keeps the window where Frame expects it.
    SetWindowPos(hwnd, nullptr, 0, 0, 2 * kSize, 2 * kSize, SWP_NOMOVE | SWP_NOZORDER);
    const Shot shot = Frame();
    ASSERT_EQ(shot.width, UINT(2 * kSize));
    ExpectPixel(shot, 30, 30, {0, 255, 0}, 0);
    ExpectPixel(shot, 90, 30, {0, 0, 0}, 0);
    ExpectPixel(shot, 30, 90, {0, 0, 0}, 0);
}

// Asked for more than the GL can draw, the back buffer is as large as it
// can be, and presented fitted to the window like any other size.
TEST_F(GlDeviceTest, ABackBufferBeyondTheGlsLimitsIsCappedAndFitted) {
    GLint side = 0;
    // Wider than the GL is expected to allow, while the height of 32 is well within its limits:
    // only the width may be cut.
    params.BackBufferWidth = 100000;
    params.BackBufferHeight = 32;
    Open();
    // Can be asked only after Open, since glGetIntegerv needs a current GL context.
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &side);
    EXPECT_LE(params.BackBufferWidth, UINT(side));
    EXPECT_GT(params.BackBufferWidth, UINT(kSize));
    EXPECT_EQ(params.BackBufferHeight, 32u);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    const Shot shot = Frame();
    ExpectPixel(shot, 0, 0, {0, 0, 255}, 0);
    // The back buffer is very wide and only half as high as the window. Blue in the last corner
    // shows that it was stretched over the whole client area.
    ExpectPixel(shot, kSize - 1, kSize - 1, {0, 0, 255}, 0);
}

TEST_F(GlDeviceTest, DiscardLockKeepsIssuedDrawsAndTheSameAddressKeepsContents) {
    Open();
    UnlitPixelScene();
    std::vector<VertexPDT> quads = {
        {0, 0, 0.5f, 0xFFFF0000, 0, 0},   {32, 0, 0.5f, 0xFFFF0000, 0, 0},
        {0, 64, 0.5f, 0xFFFF0000, 0, 0},  {32, 64, 0.5f, 0xFFFF0000, 0, 0},
        {32, 0, 0.5f, 0xFFFF0000, 0, 0},  {64, 0, 0.5f, 0xFFFF0000, 0, 0},
        {32, 64, 0.5f, 0xFFFF0000, 0, 0}, {64, 64, 0.5f, 0xFFFF0000, 0, 0}};
    IDirect3DVertexBuffer8* buffer = Buffer(quads, kFvfPDT, D3DUSAGE_DYNAMIC);
    BYTE* first = nullptr;
    // A size of 0 locks the whole buffer. The address is noted here to compare it with that of the
    // discarding lock below.
    ASSERT_EQ(buffer->Lock(0, 0, &first, 0), D3D_OK);
    buffer->Unlock();
    device->SetStreamSource(0, buffer, sizeof(VertexPDT));
    device->SetVertexShader(kFvfPDT);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); // left half, red

    BYTE* again = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &again, D3DLOCK_DISCARD), D3D_OK);
    // A discarding lock may return other memory in Direct3D; this device is held to the same
    // address and the old contents.
    ASSERT_EQ(again, first);
    VertexPDT kept{};
    std::memcpy(&kept, again + 5 * sizeof(VertexPDT), sizeof kept);
    EXPECT_EQ(kept.x, 64.0f); // the previous contents are still there
    for (int i = 0; i < 8; ++i) {
        const DWORD green = 0xFF00FF00;
        // Byte 12 of a vertex is its colour, after three floats. All eight vertices turn green,
        // including the four already drawn, so the left half stays red only if the issued draw
        // keeps the data it was given.
        std::memcpy(again + i * sizeof(VertexPDT) + 12, &green, 4);
    }
    buffer->Unlock();
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2); // right half, green

    const Shot shot = Frame();
    ExpectPixel(shot, 16, 32, {255, 0, 0}, 0);
    ExpectPixel(shot, 48, 32, {0, 255, 0}, 0);
}

// Static buffers keep no CPU copy (their store may be folded onto its
// distinct vertices) and dynamic ones do: for both, a lock after the upload
// reads what was written, a partial lock reaches just its bytes, and a
// discard lock leaves the draws issued before as they were.
TEST_F(GlDeviceTest, LocksReadBackTheContentsAndKeepIssuedDraws) {
    Open();
    UnlitPixelScene();
    constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00;
    const std::vector<VertexPDT> quads = {{0, 0, 0.5f, kRed, 0, 0},   {32, 0, 0.5f, kRed, 0, 0},
                                          {0, 64, 0.5f, kRed, 0, 0},  {32, 64, 0.5f, kRed, 0, 0},
                                          {32, 0, 0.5f, kRed, 0, 0},  {64, 0, 0.5f, kRed, 0, 0},
                                          {32, 64, 0.5f, kRed, 0, 0}, {64, 64, 0.5f, kRed, 0, 0}};
    // One quad, 96 bytes. As the offset of a lock it also names the second quad, vertices 4 to 7.
    constexpr UINT kQuadBytes = 4 * sizeof(VertexPDT);
    for (DWORD usage : {DWORD(D3DUSAGE_WRITEONLY), DWORD(D3DUSAGE_DYNAMIC)}) {
        SCOPED_TRACE(usage == D3DUSAGE_DYNAMIC ? "dynamic" : "write-only");
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        IDirect3DVertexBuffer8* buffer = Buffer(quads, kFvfPDT, usage);
        // The two quads share two corners: a write-only store holds the six
        // distinct vertices and indices, a dynamic one the list.
        EXPECT_EQ(static_cast<gfx::GlVertexBuffer*>(buffer)->IndexName() != 0,
                  usage == D3DUSAGE_WRITEONLY);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(std::memcmp(data, quads.data(), 2 * kQuadBytes), 0);
        EXPECT_EQ(buffer->Unlock(), D3D_OK);

        device->SetStreamSource(0, buffer, sizeof(VertexPDT));
        device->SetVertexShader(kFvfPDT);
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2); // right half, red

        // The right quad, moved onto the left half and turned green.
        ASSERT_EQ(buffer->Lock(kQuadBytes, kQuadBytes, &data, D3DLOCK_DISCARD), D3D_OK);
        std::vector<VertexPDT> right(4);
        // The locked range starts at vertex 4, so data[0] is that vertex. Reading it before
        // writing checks that even a discarding lock of part of the buffer hands out the old
        // contents.
        std::memcpy(right.data(), data, kQuadBytes);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(right[i].x, quads[4 + i].x);
            right[i].x -= 32;
            right[i].color = kGreen;
        }
        std::memcpy(data, right.data(), kQuadBytes);
        EXPECT_EQ(buffer->Unlock(), D3D_OK);
        // The same vertex numbers as the first draw but new contents: 32 to 64 has become 0 to 32.
        // Both must show, red on the right from before the lock and green on the left from after
        // it.
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2);

        // Only the second half may differ: the lock covered bytes 96 to 191, and the first quad
        // must come back unchanged.
        std::vector<VertexPDT> want = quads;
        std::copy(right.begin(), right.end(), want.begin() + 4);
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
        EXPECT_EQ(std::memcmp(data, want.data(), 2 * kQuadBytes), 0);
        EXPECT_EQ(buffer->Unlock(), D3D_OK);

        const Shot shot = Frame();
        ExpectPixel(shot, 16, 32, {0, 255, 0}, 0);
        ExpectPixel(shot, 48, 32, {255, 0, 0}, 0);
    }
}

// A folded store names vertices of the buffer's own size; a draw with
// another stride gets the list back.
TEST_F(GlDeviceTest, AStrideOtherThanTheFormatsDrawsTheList) {
    Open();
    UnlitPixelScene();
    // Two triangles over the left half, each vertex followed by a filler
    // that a 48-byte stride steps over.
    const VertexPDT filler = {999, 999, 0.5f, 0xFFFF0000, 0, 0};
    std::vector<VertexPDT> vertices;
    // With the filler there are five distinct vertices among twelve, so the buffer is folded at
    // first.
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{
             {0, 0}, {32, 0}, {0, 64}, {32, 0}, {32, 64}, {0, 64}}) {
        vertices.push_back({x, y, 0.5f, 0xFFFFFFFF, 0, 0});
        vertices.push_back(filler);
    }
    IDirect3DVertexBuffer8* buffer = Buffer(vertices, kFvfPDT);
    auto* gl = static_cast<gfx::GlVertexBuffer*>(buffer);
    EXPECT_NE(gl->IndexName(), 0u);
    // At 48 bytes a step, vertex i of the draw is element 2i of the list. In the folded store the
    // fillers are merged into one, so the same step would land on other vertices.
    device->SetStreamSource(0, buffer, 2 * sizeof(VertexPDT));
    device->SetVertexShader(kFvfPDT);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    // The draw itself has turned the store back into the list, and the buffer holds no indices
    // from then on.
    EXPECT_EQ(gl->IndexName(), 0u);
    const Shot shot = Frame();
    ExpectPixel(shot, 16, 32, {255, 255, 255}, 0);
    ExpectPixel(shot, 48, 32, {0, 0, 0}, 0);
}

// 16-bit indices name up to 65,536 vertices. Off-screen fillers come first,
// each in degenerate triangles of its own (so that no run of the fold
// splits one and each is kept once), then a green triangle over the image
// whose last corner is the last distinct vertex: a 16-bit index would wrap
// it onto the first filler.
TEST_F(GlDeviceTest, FoldedStoresIndexIn16BitsUpTo65536DistinctVerticesAnd32Above) {
    Open();
    struct Row {
        std::uint32_t distinct;
        GLenum indexType;
    };
    for (const Row& row : {Row{65536, GL_UNSIGNED_SHORT}, Row{65537, GL_UNSIGNED_INT}}) {
        SCOPED_TRACE(row.distinct);
        UnlitPixelScene();
        const std::uint32_t fillers = row.distinct - 3;
        // Whole triangles in a multiple of 12: the fold's runs (one to four)
        // then start on triangles.
        const std::uint32_t triangles = (row.distinct - 2 + 11) / 12 * 12;
        std::vector<VertexPDT> list;
        for (std::uint32_t f = 0; f < fillers; ++f) {
            // The number f goes into the colour bits, which makes the fillers distinct without
            // moving them. It stays below 2 to the 24th, so it never reaches the alpha.
            const VertexPDT filler = {-10, -10, 0.5f, 0xFF000000u | f, 0, 0};
            // The first filler takes up the slack that fills the list to the rounded count. For
            // 65,536 distinct vertices there are 65,533 fillers and 65,544 triangles: the first
            // fills 11, the others one each, and the green one makes up the rest.
            const std::uint32_t uses = f == 0 ? triangles - fillers : 1;
            list.insert(list.end(), 3 * uses, filler);
        }
        // The legs of 128 put the long side at x + y = 128, outside the 64 x 64 image, so this one
        // triangle covers it whole.
        for (const auto& [x, y] : std::vector<std::pair<float, float>>{{0, 0}, {128, 0}, {0, 128}})
            list.push_back({x, y, 0.5f, 0xFF00FF00, 0, 0});
        ASSERT_EQ(list.size(), 3u * triangles);
        IDirect3DVertexBuffer8* buffer = Buffer(list, kFvfPDT);
        auto* gl = static_cast<gfx::GlVertexBuffer*>(buffer);
        EXPECT_NE(gl->IndexName(), 0u);
        // 65,536 vertices end at index 65,535, the largest 16-bit number. One more needs index
        // 65,536, which would wrap to 0.
        EXPECT_EQ(gl->IndexType(), row.indexType);
        device->SetStreamSource(0, buffer, sizeof(VertexPDT));
        device->SetVertexShader(kFvfPDT);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles), D3D_OK);
        const Shot shot = Frame();
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 2}, {32, 32}, {8, 56}})
            ExpectPixel(shot, x, y, {0, 255, 0}, 0);
    }
}

// Contents given folded are stored as given while that takes less memory
// than the list (else as the list), draw as the list would, and a later
// lock reads the list back.
TEST_F(GlDeviceTest, ContentsGivenFoldedAreStoredAsGivenAndReadBackAsTheList) {
    Open();
    const VertexPDT a = {0, 0, 0.5f, 0xFFFFFFFF, 0, 0}, b = {32, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                    c = {0, 64, 0.5f, 0xFFFFFFFF, 0, 0}, d = {32, 64, 0.5f, 0xFFFFFFFF, 0, 0};
    struct Row {
        const char* name;
        std::vector<VertexPDT> distinct;
        std::vector<std::uint32_t> indices;
        bool storedFolded;
    };
    // The left half as two triangles; the second row names each corner once.
    const Row rows[] = {
        {"Shared", {a, b, c, d}, {0, 1, 2, 1, 3, 2}, true},
        {"NothingShared", {a, b, c, b, d, c}, {0, 1, 2, 3, 4, 5}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UnlitPixelScene();
        std::vector<VertexPDT> list;
        for (std::uint32_t i : row.indices)
            list.push_back(row.distinct[i]);
        const UINT bytes = static_cast<UINT>(list.size() * sizeof(VertexPDT));
        IDirect3DVertexBuffer8* buffer = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kFvfPDT, D3DPOOL_DEFAULT,
                                             &buffer),
                  D3D_OK);
        resources.push_back(buffer);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, bytes, &data, 0), D3D_OK);
        // Only the distinct vertices are written, at the start of the locked range. For the first
        // row that is four of six, and the rest of the range is left unfilled.
        std::memcpy(data, row.distinct.data(), row.distinct.size() * sizeof(VertexPDT));
        std::unique_ptr<std::uint32_t[]> indices(new std::uint32_t[row.indices.size()]);
        std::copy(row.indices.begin(), row.indices.end(), indices.get());
        // Has to come between Lock and Unlock, as the contents are stored at the unlock. It gets
        // the length of the list, the stride, the number of distinct vertices and the indices,
        // whose ownership moves with them.
        gfx::GiveFolded(buffer, data, static_cast<std::uint32_t>(list.size()), sizeof(VertexPDT),
                        static_cast<std::uint32_t>(row.distinct.size()), std::move(indices));
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
        EXPECT_EQ(static_cast<gfx::GlVertexBuffer*>(buffer)->IndexName() != 0, row.storedFolded);

        device->SetStreamSource(0, buffer, sizeof(VertexPDT));
        device->SetVertexShader(kFvfPDT);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
        const Shot shot = Frame();
        ExpectPixel(shot, 16, 32, {255, 255, 255}, 0);
        ExpectPixel(shot, 48, 32, {0, 0, 0}, 0);

        ASSERT_EQ(buffer->Lock(0, bytes, &data, D3DLOCK_READONLY), D3D_OK);
        // The lock must undo the folding: the caller gets six vertices in list order, although
        // only four were written in the first row.
        EXPECT_EQ(std::memcmp(data, list.data(), bytes), 0);
        buffer->Unlock();
    }
}

TEST_F(GlDeviceTest, ADeviceOutlivingItsWindowDrawsNothingAndReleasesCleanly) {
    Open();
    IDirect3DVertexBuffer8* buffer = Buffer<VertexPDT>({{0, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                                                        {8, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                                                        {0, 8, 0.5f, 0xFFFFFFFF, 0, 0}},
                                                       kFvfPDT);
    ASSERT_TRUE(DestroyWindow(hwnd));
    // Tells TearDown that the window is gone. TearDown still releases the buffer and the device
    // and expects the device's count to reach zero without a window.
    hwnd = nullptr;
    device->SetStreamSource(0, buffer, sizeof(VertexPDT));
    device->SetVertexShader(kFvfPDT);
    EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    BYTE* data = nullptr;
    // Locking goes on working, so a caller that refills its buffers meets the loss only when it
    // draws or presents.
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
}

// Each buffer keeps the arrays it is drawn with: buffers of other layouts
// drawn in turn, and one buffer drawn as another layout and back, each show
// their own colours frame after frame.
TEST_F(GlDeviceTest, BuffersDrawnInTurnKeepTheirOwnArrays) {
    Open();
    UnlitPixelScene();
    // A column over the full height. Four of them, 16 pixels wide, stand side by side, so no
    // buffer's quad can hide another's.
    auto quad = [](float x0, float x1, DWORD color) {
        return std::vector<VertexPDT>{{x0, 0, 0.5f, color, 0, 0},
                                      {x1, 0, 0.5f, color, 0, 0},
                                      {x0, 64, 0.5f, color, 0, 0},
                                      {x1, 64, 0.5f, color, 0, 0}};
    };
    IDirect3DVertexBuffer8* red = Buffer(quad(0, 16, 0xFFFF0000), kFvfPDT);
    IDirect3DVertexBuffer8* green = Buffer(quad(16, 32, 0xFF00FF00), kFvfPDT);
    // No colour of its own: white.
    IDirect3DVertexBuffer8* plain = Buffer<VertexPNT>({{32, 0, 0.5f, 0, 0, -1, 0, 0},
                                                       {48, 0, 0.5f, 0, 0, -1, 0, 0},
                                                       {32, 64, 0.5f, 0, 0, -1, 0, 0},
                                                       {48, 64, 0.5f, 0, 0, -1, 0, 0}},
                                                      kFvfPNT);
    IDirect3DVertexBuffer8* blue = Buffer(quad(48, 64, 0xFF0000FF), kFvfPDT);
    auto draw = [&](IDirect3DVertexBuffer8* buffer, UINT stride, DWORD fvf) {
        device->SetStreamSource(0, buffer, stride);
        device->SetVertexShader(fvf);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    };
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // The depth is not cleared again. The quads return in later frames at the same 0.5, which
        // the default LESSEQUAL lets through.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // The two layouts alternate, 24 and 32 bytes a vertex, so arrays left over from the buffer
        // before would read the wrong offsets and show in the next column.
        draw(red, sizeof(VertexPDT), kFvfPDT);
        draw(plain, sizeof(VertexPNT), kFvfPNT);
        draw(green, sizeof(VertexPDT), kFvfPDT);
        // In the second frame blue's positions alone, so white; then blue again.
        draw(blue, sizeof(VertexPDT), frame == 1 ? DWORD(D3DFVF_XYZ) : kFvfPDT);
        const Shot shot = Frame();
        ExpectPixel(shot, 8, 32, {255, 0, 0}, 0);
        ExpectPixel(shot, 24, 32, {0, 255, 0}, 0);
        ExpectPixel(shot, 40, 32, {255, 255, 255}, 0);
        // Blue's buffer still has its colours in the second frame, but the format no longer names
        // them, so it must be white. The third frame shows that the colour array comes back.
        ExpectPixel(shot, 56, 32, frame == 1 ? Rgb{255, 255, 255} : Rgb{0, 0, 255}, 0);
    }
}

TEST_F(GlDeviceTest, RepeatedStatesCostNoGlCalls) {
    Open();
    PixelProjection();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    IDirect3DVertexBuffer8* buffer = Buffer<VertexPDT>({{0, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                                                        {8, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                                                        {0, 8, 0.5f, 0xFFFFFFFF, 0, 0}},
                                                       kFvfPDT);
    device->SetStreamSource(0, buffer, sizeof(VertexPDT));
    device->SetVertexShader(kFvfPDT);
    auto& cache = static_cast<gfx::GlDevice*>(device)->Cache();
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    // The first draw brings the GL up to the device's states, so the count is taken after it. Only
    // differences from this number matter, not the number itself.
    const unsigned long afterFirst = cache.Calls();
    // Both settings repeat what is in force: CCW is the default cull mode, and lighting was
    // switched off above. The next draw must therefore reach the GL with no state call.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    EXPECT_EQ(cache.Calls(), afterFirst);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    // A real change costs exactly the one call for the fill mode, which also shows that the
    // counter does count.
    EXPECT_EQ(cache.Calls(), afterFirst + 1);
}

TEST_F(GlDeviceTest, MultisamplingSmoothsEdgesOrFailsCreation) {
    GLint maxSamples = 0;
    {
        Open(); // a context to ask
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        // This device served only to give a context for the question. It is released and its
        // pointer cleared, because the next MakeDevice writes there and a failed one has to leave
        // it null.
        device->Release();
        device = nullptr;
    }
    std::printf("GL_MAX_SAMPLES: %d\n", maxSamples);
    params.MultiSampleType = 16;
    // Where the GL does offer 16 samples this part is passed over, as creation is then not bound
    // to fail.
    if (maxSamples < 16) {
        EXPECT_EQ(MakeDevice(), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(device, nullptr);
    }
    params.MultiSampleType = 1; // no such type in Direct3D 8
    EXPECT_EQ(MakeDevice(), D3DERR_INVALIDCALL);
    if (maxSamples < 4) {
        GTEST_SKIP() << "the GL offers no 4 samples";
    }
    params.MultiSampleType = 4;
    Open();
    UnlitPixelScene();
    // A steep edge: along it, pixels partly covered take in-between values.
    Draw<VertexPDT>({{0, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                     {40.3f, 0, 0.5f, 0xFFFFFFFF, 0, 0},
                     {0, 64, 0.5f, 0xFFFFFFFF, 0, 0}},
                    kFvfPDT, D3DPT_TRIANGLELIST);
    const Shot shot = Frame();
    int between = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const int g = shot.At(x, y).g;
            // Four samples give a partly covered pixel about a quarter, a half or three quarters
            // of white, all within 20 to 235. The edge crosses 64 rows, so 30 such pixels are well
            // within reach, while without multisampling there would be none.
            between += g > 20 && g < 235 ? 1 : 0;
        }
    }
    EXPECT_GE(between, 30);
}

TEST_F(GlDeviceTest, ModesCapsAndVersion) {
    // A wrong SDK version must give no object at all, unlike the D3D_SDK_VERSION that SetUp
    // passes.
    EXPECT_EQ(Direct3DCreate8(219), nullptr);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    EXPECT_EQ(mode.Width, UINT(desktop.w));
    EXPECT_EQ(mode.Height, UINT(desktop.h));
    const int bits = SDL_BITSPERPIXEL(desktop.format);
    EXPECT_EQ(mode.Format, bits == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);

    // Zero and D3DFMT_UNKNOWN leave the choice to the device, which writes what it took back into
    // params: the window's 64 pixels and the display's format.
    params.BackBufferWidth = 0; // a window: its client size
    params.BackBufferHeight = 0;
    params.BackBufferFormat = D3DFMT_UNKNOWN;
    Open();
    EXPECT_EQ(params.BackBufferWidth, UINT(kSize));
    EXPECT_EQ(params.BackBufferFormat, mode.Format);
    D3DCAPS8 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    GLint units = 0;
    GLint side = 0;
    // The limits are read from the GL itself and compared with the reported caps, so the test
    // holds on any driver with at least two texture units.
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    EXPECT_EQ(caps.MaxSimultaneousTextures, DWORD(std::min(units, 8)));
    EXPECT_GE(caps.MaxSimultaneousTextures, 2u);
    EXPECT_EQ(caps.MaxTextureWidth, DWORD(side));
    std::printf("GL: %s, %s; units %d, max texture %d\n", glGetString(GL_RENDERER),
                glGetString(GL_VERSION), units, side);

    // Nothing has been set on this device yet, so these are Direct3D's defaults. The depth test
    // starts on because params asked for an automatic depth buffer.
    DWORD value = 0;
    device->GetRenderState(D3DRS_LIGHTING, &value);
    EXPECT_EQ(value, DWORD(TRUE));
    device->GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, D3DCULL_CCW);
    device->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_EQ(value, D3DZB_TRUE);
    D3DMATRIX m{};
    // The two entries are not symmetric: a matrix handed back transposed would have the 7 in _24
    // and fail the comparison.
    m._11 = 3;
    m._42 = 7;
    device->SetTransform(D3DTS_VIEW, &m);
    D3DMATRIX back{};
    device->GetTransform(D3DTS_VIEW, &back);
    EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);
}

} // namespace

namespace {

// A fullscreen device covers the display; the tests that make one hold the
// display lock so that nothing else looking at the screen runs meanwhile.
class GlFullscreenTest : public GlDeviceTest {};

TEST_F(GlFullscreenTest, FrontBufferIsTheImageItselfAtTheModeOfTheDevice) {
    // The size is now a display mode, not a window's size, and has to be one the display offers.
    params.Windowed = FALSE;
    params.BackBufferWidth = 320;
    params.BackBufferHeight = 240;
    params.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    Open();
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(device->GetDisplayMode(&mode), D3D_OK);
    EXPECT_EQ(mode.Width, 320u);
    EXPECT_EQ(mode.Height, 240u);

    D3DXMATRIX m;
    // PixelProjection is made for 64 x 64, so the test sets up its own pixel space for 320 x 240.
    D3DXMatrixOrthoOffCenterLH(&m, 0, 320, 240, 0, 0, 1);
    device->SetTransform(D3DTS_PROJECTION, &m);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFF0000, 1.0f, 0);
    Rect(0, 0, 160, 120, 0.5f, 0xFF00FF00);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    // In fullscreen the image starts at the screen's corner, so the shot is probed directly,
    // without the window's offset that Frame would cut out.
    const Shot shot = Screen();
    ASSERT_EQ(shot.width, 320u);
    ExpectPixel(shot, 10, 10, {0, 255, 0}, 0);
    ExpectPixel(shot, 300, 200, {255, 0, 0}, 0);

    // The device is released here rather than in TearDown, because the test has to see that its
    // end takes the window out of fullscreen. The list and the pointer are emptied so that
    // TearDown does not release them twice.
    for (IUnknown8* object : resources) {
        object->Release();
    }
    resources.clear();
    EXPECT_EQ(device->Release(), 0u);
    device = nullptr;
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
}

} // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro, while Clang answers through __has_feature. The second test is nested
// because a preprocessor without __has_feature could not parse it in the same condition.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// An image of this side takes 2048 x 2048 x 4 bytes, or 16 MiB, the size the headrooms in the test
// are chosen around.
constexpr int kLargeSize = 2048;
constexpr std::size_t kMiB = 1024 * 1024;

// The first number in statm is the process's total virtual size in pages, the same quantity that
// RLIMIT_AS limits. If it cannot be read the result is 0.
std::size_t AddressSpaceInUse() {
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The front buffer of a window larger than the display, read with only
// `headroom` bytes of address space left.
class GlMemoryTest : public GlDeviceTest {
  protected:
    // Runs in the child process of a death test and reports through its exit code: 1 for no
    // device, 2 for an unexpected result, 3 for a wrong next frame, 0 for success. Each path ends
    // in _Exit, so neither TearDown nor any destructor runs there.
    [[noreturn]] void ReadFrontBufferWithHeadroom(std::size_t headroom, HRESULT expected) {
        SetWindowPos(hwnd, nullptr, 0, 0, kLargeSize, kLargeSize, SWP_NOMOVE | SWP_NOZORDER);
        params.BackBufferWidth = kLargeSize;
        params.BackBufferHeight = kLargeSize;
        if (MakeDevice() != D3D_OK) {
            std::fprintf(stderr, "no device\n");
            std::_Exit(1);
        }
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        D3DDISPLAYMODE mode{};
        device->GetDisplayMode(&mode);
        IDirect3DSurface8* surface = nullptr;
        // The target surface is created before the limit is lowered, so that only what
        // GetFrontBuffer itself allocates has to fit into the headroom.
        device->CreateImageSurface(mode.Width, mode.Height, D3DFMT_A8R8G8B8, &surface);

        rlimit unlimited{};
        getrlimit(RLIMIT_AS, &unlimited);
        rlimit tight = unlimited;
        // Only the soft limit is lowered. The hard limit stays, which lets the process raise the
        // soft one again after the call.
        tight.rlim_cur = AddressSpaceInUse() + headroom;
        setrlimit(RLIMIT_AS, &tight);
        const HRESULT hr = device->GetFrontBuffer(surface);
        // Put back before anything else, since printing, drawing or the next read-back could need
        // memory too.
        setrlimit(RLIMIT_AS, &unlimited);
        surface->Release();
        if (hr != expected) {
            std::fprintf(stderr, "GetFrontBuffer gave 0x%08X\n", static_cast<unsigned>(hr));
            std::_Exit(2);
        }

        // The device goes on: the next frame is shown and read back.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
        const Shot shot = Screen();
        const Rgb shown = shot.At(kWindowX + 10, kWindowY + 10);
        if (shown.r != 0 || shown.g != 255 || shown.b != 0) {
            std::fprintf(stderr, "the next frame shows (%d, %d, %d)\n", shown.r, shown.g, shown.b);
            std::_Exit(3);
        }
        std::_Exit(0);
    }
};

// One copy of the 16 MiB image is all the call may need; without room for
// it the call fails and the caller drops its screenshot.
TEST_F(GlMemoryTest, FrontBufferCopyFailsWithoutMemoryAndTheDeviceGoesOn) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's allocator does not fail as the system's does";
    // In this style the child starts the test program afresh and runs SetUp itself, so it has its
    // own display connection and GL context instead of sharing forked copies of the parent's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        std::size_t headroom;
        HRESULT expected;
    };
    // 4 MiB cannot hold the 16 MiB copy, so the call must report E_OUTOFMEMORY. 24 MiB holds one
    // copy but not two, which would take 32, so a second full-size copy inside the call would fail
    // this row.
    const Row rows[] = {{4 * kMiB, E_OUTOFMEMORY}, {24 * kMiB, D3D_OK}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.headroom / kMiB);
        EXPECT_EXIT(ReadFrontBufferWithHeadroom(row.headroom, row.expected),
                    testing::ExitedWithCode(0), "");
    }
}

} // namespace
