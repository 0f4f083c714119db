// Text over the scene from a 16 x 16 cell font image, on an 800 x 600
// virtual screen of 11 x 16-unit character cells.
#pragma once

#include "gfx/d3d8.h"
#include "model/texture_ref.h"

// The font's vertex: position, colour (A8R8G8B8), texture coordinate (FVF 0x142).
struct VertexPDT {
    float x, y, z;
    DWORD color;
    float u, v;
};
static_assert(sizeof(VertexPDT) == 24);

class BitmapFont {
  public:
    explicit BitmapFont(const char* fileName);
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;
    virtual ~BitmapFont();

    void Begin();
    void Print(int column, int row, const char* text, int glyphSet);
    bool SetColor(float red, float green, float blue, float alpha);
    void End();

    TextureRef texture;
    D3DMATRIX savedProjection;
    D3DMATRIX savedWorld;
    BYTE* lastLock = nullptr;
    IDirect3DVertexBuffer8* vertexBuffer = nullptr;
};
