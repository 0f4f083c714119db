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
    // The same without the box; `width` x `height` other than 0 x 0 is the
    // size the image is resampled to.
    bool Load(const char* fileName, UINT width = 0, UINT height = 0);
    // Holds the texture of `other` too, with a reference of its own, in
    // place of loading the same file again.
    void ShareFrom(const TextureRef& other);

    IDirect3DTexture8* texture = nullptr;
};
