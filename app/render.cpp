#include "app/render.h"

#include "app/globals.h"
#include "app/shell.h"
#include "gfx/offscreen.h"
#include "viewer/picture.h"
#include "viewer/viewer_scene.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFailed = 1;
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

int Report(const std::string& line) {
    std::fprintf(stderr, "quarzel: %s\n", line.c_str());
    std::fflush(stderr);
    return kFailed;
}

// A stop signal ends the render at once while nothing is on disk yet;
// once the write began, the writer is asked to stop between its steps and
// takes back what it wrote itself.
enum Stage : int { kDrawing, kWriting, kEnding };
std::atomic<int> g_stage{kDrawing};
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int) {
    g_stopRequested.store(true);
    int drawing = kDrawing;
    if (g_stage.compare_exchange_strong(drawing, kEnding))
        _exit(kFailed);
}

bool StopRequested() {
    return g_stopRequested.load();
}

// False when a stop signal came first: nothing may be written then.
bool BeginWriting() {
    int drawing = kDrawing;
    return g_stage.compare_exchange_strong(drawing, kWriting);
}

class StopSignals {
  public:
    StopSignals() {
        g_stage.store(kDrawing);
        g_stopRequested.store(false);
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &action, &previous_[i]);
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            sigaction(kStopSignals[i], &previous_[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    struct sigaction previous_[std::size(kStopSignals)] = {};
};

// As start-up's device in a window: 8 bits a channel, as a desktop has,
// and a 24-bit depth buffer, which is what the window's own buffer gives
// the viewer whatever the settings ask (a 16-bit one would decide some
// near faces differently); the image is the whole display, as in
// fullscreen. An alpha channel where the background is to show through.
D3DPRESENT_PARAMETERS PictureParameters(bool transparent, D3DMULTISAMPLE_TYPE samples) {
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = static_cast<UINT>(g_width);
    params.BackBufferHeight = static_cast<UINT>(g_height);
    params.BackBufferFormat = transparent ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.MultiSampleType = samples;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = FALSE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24X8;
    params.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return params;
}

// Smoothed edges: 4 samples a pixel, else the most the device takes.
HRESULT CreatePictureDevice(bool transparent) {
    HRESULT hr = D3DERR_NOTAVAILABLE;
    for (D3DMULTISAMPLE_TYPE samples : {4u, 2u, 0u}) {
        D3DPRESENT_PARAMETERS params = PictureParameters(transparent, samples);
        hr = g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                 D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &g_device);
        if (SUCCEEDED(hr))
            break;
    }
    return hr;
}

int Draw(const CommandLine& line) {
    const bool transparent = (line.background >> 24) == 0;
    g_d3d = Direct3DCreate8Offscreen(D3D_SDK_VERSION);
    if (!g_d3d)
        return Report("cannot draw without a window: no OpenGL context of Mesa's EGL "
                      "(surfaceless platform)");
    if (FAILED(CreatePictureDevice(transparent)))
        return Report("cannot draw an image of " + std::to_string(g_width) + "x" +
                      std::to_string(g_height) + " pixels off screen");
    g_device->GetDeviceCaps(&g_caps);
    g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g_device->SetRenderState(D3DRS_LIGHTING, FALSE);

    g_textureBudget = kPictureTextureBudget;
    const UINT boxes = MessageBoxesShown();
    std::unique_ptr<ViewerScene> scene(new (std::nothrow)
                                           ViewerScene(ViewerScene::Picture{line.yaw, line.pitch}));
    if (!scene || g_initFailed) {
        // The loader's own line says why, unless it had nothing to say.
        return MessageBoxesShown() != boxes ? kFailed : Report("cannot draw " + g_modelPath);
    }
    scene->lightingOn = line.lighting ? 1 : 0;
    g_keys[BYTE('P')] = line.wires ? 1 : 0; // wires, as while P is held
    scene->RenderPicture(line.background);

    EncodedPicture picture;
    std::string error;
    if (!EncodePicture(g_device, *PictureFormatOf(*line.render), transparent, &picture, &error))
        return Report("cannot write " + *line.render + ": " + error);
    scene.reset();
    ReleaseDevice(); // the picture is in memory: its memory goes before the write
    if (!BeginWriting())
        return kFailed;
    if (WritePicture(*line.render, picture.Bytes(), picture.Size(), &error, StopRequested))
        return 0;
    return error.empty() ? kFailed : Report(error);
}

// The model's own file named as OUT would be written over.
bool IsTheModel(const std::string& out) {
    struct stat model = {};
    struct stat picture = {};
    return stat(g_modelPath.c_str(), &model) == 0 && stat(out.c_str(), &picture) == 0 &&
           model.st_dev == picture.st_dev && model.st_ino == picture.st_ino;
}

} // namespace

int RenderToImage(const CommandLine& line) {
    if (IsTheModel(*line.render)) {
        std::fprintf(stderr, "quarzel: OUT '%s' is the model itself (see quarzel --help)\n",
                     line.render->c_str());
        return kExitUsage;
    }
    const StopSignals signals;
    SetMessageBoxesToStandardError(TRUE);
    g_fullscreen = 1; // the projection follows g_width x g_height
    const int status = Draw(line);
    ReleaseDevice(); // the scene went with Draw; no window was made
    return status;
}
