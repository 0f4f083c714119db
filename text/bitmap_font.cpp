#include "text/bitmap_font.h"

#include "app/globals.h"
#include "gfx/d3dx8.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kGlyphCount = 256;
constexpr int kVerticesPerGlyph = 4;
constexpr UINT kBufferBytes = kGlyphCount * kVerticesPerGlyph * sizeof(VertexPDT); // 0x6000
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;                  // 0x142
constexpr float kCellUv = 1.0f / 16.0f;
constexpr float kQuadSize = 16.0f;
constexpr D3DCOLOR kWhite = 0xFFFFFFFF;

// Codes 32 .. 127 of glyph set 0 or 1 have a quad; set s starts at glyph 128 s.
constexpr int kFirstCode = 32;
constexpr int kLastCode = 127;
constexpr int kSetStride = 128;

// The virtual screen: 800 x 600 units, 11 x 16-unit character cells, row 0
// at the top (its quads span y 584 .. 600).
constexpr int kColumnWidth = 11;
constexpr int kRowHeight = 16;
constexpr int kTopRowY = 584;

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

// The quad of glyph g covers its image cell upright: column g % 16, row g / 16,
// row 0 at the top of the image (v grows downwards).
void WriteGeometry(BYTE* data) {
    for (int g = 0; g < kGlyphCount; ++g) {
        const float left = static_cast<float>(g % 16) * kCellUv;
        const float right = left + kCellUv;
        const float bottom = static_cast<float>(g / 16 + 1) * kCellUv;
        const float top = bottom - kCellUv;
        const VertexPDT quad[kVerticesPerGlyph] = {
            {0, 0, 0, kWhite, left, bottom},
            {0, kQuadSize, 0, kWhite, left, top},
            {kQuadSize, 0, 0, kWhite, right, bottom},
            {kQuadSize, kQuadSize, 0, kWhite, right, top},
        };
        std::memcpy(data + g * sizeof quad, quad, sizeof quad);
    }
}

void WriteColor(BYTE* data, D3DCOLOR color) {
    for (int v = 0; v < kGlyphCount * kVerticesPerGlyph; ++v) {
        std::memcpy(data + v * sizeof(VertexPDT) + offsetof(VertexPDT, color), &color,
                    sizeof color);
    }
}

// x * 255 truncated toward zero, its low 8 bits. Worked in floating point to
// the end so that values far outside 0 .. 1 wrap like the integer would
// instead of overflowing a conversion; NaN and infinities count as 0.
DWORD ColorChannel(float x) {
    const double truncated = std::trunc(static_cast<double>(x * 255.0f));
    if (!std::isfinite(truncated)) {
        return 0;
    }
    double low = std::fmod(truncated, 256.0);
    if (low < 0) {
        low += 256.0;
    }
    return static_cast<DWORD>(low);
}

} // namespace

BitmapFont::BitmapFont(const char* fileName) : savedProjection(kIdentity), savedWorld(kIdentity) {
    if (!texture.LoadFromFile(fileName)) {
        g_initFailed = 1; // the loader has shown its box
        return;
    }
    if (FAILED(g_device->CreateVertexBuffer(kBufferBytes, D3DUSAGE_DYNAMIC, kFvf, D3DPOOL_DEFAULT,
                                            &vertexBuffer))) {
        vertexBuffer = nullptr;
        g_initFailed = 1;
        return;
    }
    if (FAILED(vertexBuffer->Lock(0, kBufferBytes, &lastLock, 0))) {
        // Whatever the failed lock left there is no address of these quads;
        // a later recolouring must write them in full.
        lastLock = nullptr;
        g_initFailed = 1;
        return;
    }
    WriteGeometry(lastLock);
    vertexBuffer->Unlock();
}

BitmapFont::~BitmapFont() {
    if (vertexBuffer != nullptr) {
        vertexBuffer->Release();
    }
    // `texture` releases the font image after this.
}

void BitmapFont::Begin() {
    g_device->SetTexture(0, texture.texture);
    g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    g_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_CURRENT);

    // source * (1 - destination) + destination * alpha: with alpha 1 black
    // texels leave the scene as it is and white ones turn it white, so the
    // image needs no alpha channel.
    g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    g_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTCOLOR);
    g_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
    g_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);

    g_device->GetTransform(D3DTS_PROJECTION, &savedProjection);
    g_device->GetTransform(D3DTS_WORLD, &savedWorld);

    // The same 800 x 600 units whatever the resolution, origin bottom left.
    D3DXMATRIX projection;
    D3DXMatrixOrthoOffCenterLH(&projection, 0, 800, 0, 600, -1, 1);
    g_device->SetTransform(D3DTS_PROJECTION, &projection);
    g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

void BitmapFont::Print(int column, int row, const char* text, int glyphSet) {
    assert(text != nullptr);
    const size_t length = std::strlen(text);
    D3DMATRIX world = kIdentity;
    world._42 = static_cast<float>(kTopRowY - kRowHeight * row);
    g_device->SetStreamSource(0, vertexBuffer, sizeof(VertexPDT));
    g_device->SetVertexShader(kFvf);

    const bool knownSet = glyphSet == 0 || glyphSet == 1;
    for (size_t i = 0; i < length; ++i) {
        // Anything without a quad (control codes, bytes from 128 such as
        // accented Windows-1250 letters, an unknown glyph set) leaves its
        // cell empty; the characters after it keep their columns.
        const int code = static_cast<unsigned char>(text[i]);
        if (!knownSet || code < kFirstCode || code > kLastCode) {
            continue;
        }
        world._41 = static_cast<float>(column + static_cast<int>(i)) * kColumnWidth;
        g_device->SetTransform(D3DTS_WORLD, &world);
        const int glyph = kSetStride * glyphSet + code - kFirstCode;
        g_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kVerticesPerGlyph * glyph, 2);
    }
}

bool BitmapFont::SetColor(float red, float green, float blue, float alpha) {
    assert(vertexBuffer != nullptr && "the font is used only when it was built");
    BYTE* data = nullptr;
    if (FAILED(vertexBuffer->Lock(0, kBufferBytes, &data, D3DLOCK_DISCARD))) {
        return false;
    }
    // A discard lock that hands back the previous address leaves the previous
    // contents there; any other address holds nothing of ours yet.
    if (data != lastLock) {
        WriteGeometry(data);
    }
    const D3DCOLOR color = (ColorChannel(alpha) << 24) | (ColorChannel(red) << 16) |
                           (ColorChannel(green) << 8) | ColorChannel(blue);
    WriteColor(data, color);
    vertexBuffer->Unlock();
    lastLock = data;
    return true;
}

void BitmapFont::End() {
    g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    g_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    g_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    g_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    g_device->SetTransform(D3DTS_PROJECTION, &savedProjection);
    g_device->SetTransform(D3DTS_WORLD, &savedWorld);
}
