// The off-screen GL device, run with no display at all (the test's
// environment has neither DISPLAY nor WAYLAND_DISPLAY): it draws, presents
// into its own image and reads that image back as the whole screen.
#include "gfx/d3dx8.h"
#include "gfx/offscreen.h"
#include "tests/gfx/front_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr UINT kWidth = 40;
constexpr UINT kHeight = 30;

struct VertexPDT {
    float x, y, z;
    DWORD color;
    float u, v;
};
constexpr DWORD kFvfPDT = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

D3DPRESENT_PARAMETERS Params(UINT width, UINT height) {
    D3DPRESENT_PARAMETERS params{};
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = FALSE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    return params;
}

class GlOffscreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(std::getenv("DISPLAY"), nullptr);
        ASSERT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr);
        d3d = Direct3DCreate8Offscreen(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }
    void TearDown() override {
        if (device != nullptr) {
            EXPECT_EQ(device->Release(), 0u);
        }
        if (d3d != nullptr) {
            EXPECT_EQ(d3d->Release(), 0u);
        }
    }
    HRESULT Make(D3DPRESENT_PARAMETERS params, HWND window = nullptr,
                 IDirect3DDevice8** out = nullptr) {
        params.hDeviceWindow = window;
        return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                 out != nullptr ? out : &device);
    }

    std::vector<std::uint32_t> Screen(IDirect3DDevice8* from, UINT* width, UINT* height) {
        return gltest::FrontBuffer(from, width, height);
    }

    // A quad of `color` from the left edge to x = `right`, over the whole
    // height, in pixel space, where pixel centres have whole coordinates.
    void DrawQuad(float right, D3DCOLOR color) {
        D3DXMATRIX m;
        D3DXMatrixOrthoOffCenterLH(&m, 0, float(kWidth), float(kHeight), 0, 0, 1);
        device->SetTransform(D3DTS_PROJECTION, &m);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
        const float bottom = float(kHeight) + 1;
        const VertexPDT quad[] = {{-1, -1, 0.5f, color, 0, 0},
                                  {right, -1, 0.5f, color, 0, 0},
                                  {-1, bottom, 0.5f, color, 0, 0},
                                  {right, bottom, 0.5f, color, 0, 0}};
        IDirect3DVertexBuffer8* buffer = nullptr;
        ASSERT_EQ(device->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, kFvfPDT,
                                             D3DPOOL_DEFAULT, &buffer),
                  D3D_OK);
        BYTE* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, sizeof quad, &data, 0), D3D_OK);
        std::memcpy(data, quad, sizeof quad);
        buffer->Unlock();
        device->SetStreamSource(0, buffer, sizeof(VertexPDT));
        device->SetVertexShader(kFvfPDT);
        EXPECT_EQ(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
        buffer->Release();
    }
    // A green quad to x = `right` over a clear of `background`, presented.
    void PresentGreenQuad(float right, D3DCOLOR background) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, background, 1.0f, 0);
        DrawQuad(right, 0xFF00FF00);
        EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }

    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
};

TEST_F(GlOffscreenTest, ThePresentedImageIsTheWholeScreenAtTheBackBuffersSize) {
    ASSERT_EQ(Make(Params(kWidth, kHeight)), D3D_OK);
    UINT w = 0;
    UINT h = 0;
    EXPECT_EQ(Screen(device, &w, &h),
              std::vector<std::uint32_t>(size_t(kWidth) * kHeight, 0xFF000000u)); // black at first
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);

    // A green quad over the left half of a red image: its right edge lies
    // between two pixel centres.
    PresentGreenQuad(float(kWidth / 2) - 0.5f, 0xFFFF0000);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0); // not presented

    std::vector<std::uint32_t> want(size_t(kWidth) * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x) {
            want[size_t(y) * kWidth + x] = x < kWidth / 2 ? 0xFF00FF00u : 0xFFFF0000u;
        }
    }
    EXPECT_EQ(Screen(device, &w, &h), want);
}

// The result of an image with alpha is that alpha: transparent where
// nothing was drawn, and with 4 samples a pixel, a half-covered edge is half
// opaque with its colour multiplied by that cover.
TEST_F(GlOffscreenTest, AnAlphaBackBufferKeepsItsAlphaAndTheCoverOfEdges) {
    D3DPRESENT_PARAMETERS params = Params(kWidth, kHeight);
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.MultiSampleType = 4;
    ASSERT_EQ(Make(params), D3D_OK);
    // The right edge runs through the middle of column kWidth / 2.
    PresentGreenQuad(float(kWidth / 2), 0x00000000);

    UINT w = 0;
    UINT h = 0;
    const std::vector<std::uint32_t> screen = Screen(device, &w, &h);
    ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
    const std::uint32_t row = kHeight / 2 * kWidth;
    EXPECT_EQ(screen[row + kWidth / 2 - 1], 0xFF00FF00u);
    EXPECT_EQ(screen[row + kWidth / 2 + 1], 0x00000000u);
    const std::uint32_t edge = screen[row + kWidth / 2];
    const std::uint32_t alpha = edge >> 24;
    EXPECT_EQ(edge, alpha << 24 | alpha << 8) << std::hex << edge; // green, premultiplied
    EXPECT_GT(alpha, 0x20u);
    EXPECT_LT(alpha, 0xE0u);

    // Blended, a half transparent blue over the whole width: where the
    // opaque green lies behind it the pixel stays opaque; over nothing it
    // is half covered; the colours are those drawn over transparent black.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    DrawQuad(float(kWidth / 2) - 0.5f, 0xFF00FF00);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    DrawQuad(float(kWidth) + 1, 0x800000FF);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::vector<std::uint32_t> blended = Screen(device, &w, &h);
    auto near = [](std::uint32_t got, std::uint32_t want) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 1)
                return false;
        return true;
    };
    EXPECT_PRED2(near, blended[row + 2], 0xFF007F80u);          // green behind
    EXPECT_PRED2(near, blended[row + kWidth - 2], 0x80000080u); // nothing behind
}

TEST_F(GlOffscreenTest, DevicesNeedASizeAndNoWindowAndLiveSideBySide) {
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Make(Params(0, kHeight)), D3DERR_INVALIDCALL);
    EXPECT_EQ(Make(Params(1u << 20, kHeight)), D3DERR_INVALIDCALL); // more than any GL draws
    EXPECT_EQ(Make(Params(kWidth, kHeight), reinterpret_cast<HWND>(1)), D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(Direct3DCreate8Offscreen(219), nullptr);

    // Two devices, each with its own context: the second's drawing leaves
    // the first's image alone.
    ASSERT_EQ(Make(Params(kWidth, kHeight)), D3D_OK);
    IDirect3DDevice8* other = nullptr;
    ASSERT_EQ(Make(Params(8, 4), nullptr, &other), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1.0f, 0);
    other->Present(nullptr, nullptr, nullptr, nullptr);
    UINT w = 0;
    UINT h = 0;
    EXPECT_EQ(Screen(other, &w, &h), std::vector<std::uint32_t>(8 * 4, 0xFF405060u));
    EXPECT_EQ(Screen(device, &w, &h),
              std::vector<std::uint32_t>(size_t(kWidth) * kHeight, 0xFF102030u));
    EXPECT_EQ(other->Release(), 0u);
}

} // namespace
