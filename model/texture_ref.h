// Owner of one texture, loaded from an image file.
#pragma once

#include "gfx/d3d8.h"

class TextureRef {
  public:
    TextureRef() = default;
    TextureRef(const TextureRef&) = delete;
    TextureRef& operator=(const TextureRef&) = delete;
    virtual ~TextureRef();

    // Loads the image into `texture`; on failure shows the file name in a
    // box captioned "Nenájdený súbor" and returns false.
    bool LoadFromFile(const char* fileName);
    // The same without the box.
    bool Load(const char* fileName);
    // Holds the texture of `other` too, with a reference of its own, in
    // place of loading the same file again.
    void ShareFrom(const TextureRef& other);

    IDirect3DTexture8* texture = nullptr;
};
