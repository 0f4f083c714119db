/*
 * Loads a Direct3D texture from a file and holds one counted reference to it, released on
 * destruction. ShareFrom lets several holders use one texture without loading it again.
 */
#include "model/texture_ref.h"

#include "app/globals.h"
#include "gfx/d3dx8.h"
#include "model/texture_path.h"

TextureRef::~TextureRef() {
    if (texture)
        texture->Release();
}

bool TextureRef::LoadFromFile(const char* fileName) {
    if (Load(fileName))
        return true;
    ShowTextureNotFound(fileName);
    return false;
}

bool TextureRef::Load(const char* fileName, UINT width, UINT height) {
    // A full mip chain in the nearest format to 24-bit RGB; opaque black
    // becomes transparent black.
    HRESULT result = D3DXCreateTextureFromFileExA(
        g_device, fileName, width, height, D3DX_DEFAULT, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT,
        D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0xFF000000, nullptr, nullptr, &texture);
    if (SUCCEEDED(result))
        return true;
    // Null keeps the destructor from releasing anything after a failed load.
    texture = nullptr;
    return false;
}

void TextureRef::ShareFrom(const TextureRef& other) {
    texture = other.texture;
    // Balances this holder's own Release, so either holder may be destroyed first.
    if (texture)
        texture->AddRef();
}
