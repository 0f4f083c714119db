// The model loaded on a thread of its own while the window and the device
// are made: read, prepared, framed and its maps decoded. What needs the
// device (textures, buffers) and what the user sees (the loader's boxes,
// the failure flag) waits for the main thread, which takes the model where
// it would have loaded it; until then nothing of the load is visible.
#pragma once

#include "model/model3ds.h"

#include <memory>
#include <string>

// What a load is for; the model is taken only for the same.
struct PreloadRequest {
    std::string modelPath;
    MissingTextures missingTextures = MissingTextures::Fail;
    float framedRadius = 0; // 0: not framed
};

// Starts the load; without a thread to run it on nothing is started.
void StartModelPreload(const PreloadRequest& request);
// The model loaded for `request`, with its boxes
// shown, its failure in g_initFailed and its textures loaded; null, with
// nothing shown, when no load was started for it. Takes it once. A framed
// request's `fitted` tells whether framing found anything to fit.
std::unique_ptr<Model3ds> TakePreloadedModel(const PreloadRequest& request, bool* fitted = nullptr);
// Waits for a load nobody took and drops it.
void EndModelPreload();
