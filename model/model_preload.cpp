/*
 * Runs one model load at a time on a worker thread and hands its result to the thread that asks
 * for it. The Preload in g_preload carries everything between the two: Load fills in the results
 * on the worker, and they are read or destroyed only after Join, so they need no lock.
 * TakePreloadedModel ends the preload whether or not the request matched.
 */
#include "model/model_preload.h"

#include "app/globals.h"
#include "gfx/d3dx8.h"
#include "model/model_fit.h"

#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Preload {
    PreloadRequest request;
    std::thread worker;
    // The worker's results, read after it is joined.
    std::unique_ptr<Model3ds> model;
    std::vector<LoaderMessage> messages;
    int failed = 0;
    bool fitted = false; // framing found faces with finite corners
};

std::unique_ptr<Preload> g_preload;

// On the worker: g_initFailed is this thread's own.
void Load(Preload& preload) {
    const PreloadRequest& request = preload.request;
    SetLoaderMessageSink(&preload.messages);
    try {
        preload.model.reset(new (std::nothrow)
                                Model3ds(request.modelPath.c_str(), request.missingTextures,
                                         platform::InputKind::RegularFile, TexturesLater{}));
        if (preload.model && !g_initFailed && request.framedRadius > 0) {
            const ModelFit fit = FitModel(*preload.model, request.framedRadius);
            ApplyFit(*preload.model, fit);
            preload.fitted = fit.framed;
        }
    } catch (const std::bad_alloc&) {
        // Messages may be missing: the main thread loads it again.
        preload.model.reset();
    }
    SetLoaderMessageSink(nullptr);
    // Copied out because the flag is the worker's own and its value is lost when the thread ends.
    preload.failed = g_initFailed;
}

void Join() {
    // No longer joinable after the first join, so EndModelPreload may join again after
    // TakePreloadedModel has.
    if (g_preload && g_preload->worker.joinable())
        g_preload->worker.join();
}

} // namespace

void StartModelPreload(const PreloadRequest& request) {
    EndModelPreload();
    auto preload = std::make_unique<Preload>();
    preload->request = request;
    try {
        // The worker refers to the heap object, whose address stays the same when the pointer
        // moves into g_preload.
        preload->worker = std::thread(Load, std::ref(*preload));
    } catch (const std::system_error&) {
        return;
    }
    g_preload = std::move(preload);
}

std::unique_ptr<Model3ds> TakePreloadedModel(const PreloadRequest& request, bool* fitted) {
    if (!g_preload)
        return nullptr;
    Join();
    const PreloadRequest& loaded = g_preload->request;
    std::unique_ptr<Model3ds> model;
    if (loaded.modelPath == request.modelPath &&
        loaded.missingTextures == request.missingTextures &&
        loaded.framedRadius == request.framedRadius)
        model = std::move(g_preload->model);
    if (model) {
        if (fitted)
            *fitted = g_preload->fitted;
        ShowLoaderMessages(g_preload->messages);
        // Only ever raised here, so a failure already recorded on this thread is kept.
        if (g_preload->failed)
            g_initFailed = 1;
        if (model->TexturesDue()) {
            try {
                model->LoadTextures(request.modelPath.c_str());
            } catch (const std::bad_alloc&) {
                g_initFailed = 1;
            }
        }
    }
    EndModelPreload();
    return model;
}

void EndModelPreload() {
    // Must come before the reset: destroying a joinable std::thread calls std::terminate.
    Join();
    g_preload.reset();
    gfx::ForgetImagesDecodedAhead();
}
