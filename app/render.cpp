#include "app/render.h"

#include "app/globals.h"
#include "app/shell.h"
#include "gfx/offscreen.h"
#include "viewer/picture.h"
#include "viewer/viewer_scene.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr int kFailed = 1;

int Report(const std::string& line) {
    std::fprintf(stderr, "quarzel: %s\n", line.c_str());
    std::fflush(stderr);
    return kFailed;
}

// As start-up's device in a window: 8 bits a channel, as a desktop has,
// and a 24-bit depth buffer, which is what the window's own buffer gives
// the viewer whatever the settings ask (a 16-bit one would decide some
// near faces differently); the image is the whole display, as in
// fullscreen.
D3DPRESENT_PARAMETERS PictureParameters() {
    D3DPRESENT_PARAMETERS params = {};
    params.BackBufferWidth = static_cast<UINT>(g_width);
    params.BackBufferHeight = static_cast<UINT>(g_height);
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.BackBufferCount = 1;
    params.MultiSampleType = D3DMULTISAMPLE_NONE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.Windowed = FALSE;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24X8;
    params.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return params;
}

int Draw(const CommandLine& line) {
    g_d3d = Direct3DCreate8Offscreen(D3D_SDK_VERSION);
    if (!g_d3d)
        return Report("cannot draw without a window: no OpenGL context of Mesa's EGL "
                      "(surfaceless platform)");
    D3DPRESENT_PARAMETERS params = PictureParameters();
    if (FAILED(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                   D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &g_device)))
        return Report("cannot draw an image of " + std::to_string(g_width) + "x" +
                      std::to_string(g_height) + " pixels off screen");
    g_device->GetDeviceCaps(&g_caps);
    g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g_device->SetRenderState(D3DRS_LIGHTING, FALSE);

    g_textureBudget = kPictureTextureBudget;
    const UINT boxes = MessageBoxesShown();
    std::unique_ptr<ViewerScene> scene(new (std::nothrow) ViewerScene(ViewerScene::Picture{}));
    if (!scene || g_initFailed) {
        // The loader's own line says why, unless it had nothing to say.
        return MessageBoxesShown() != boxes ? kFailed : Report("cannot draw " + g_modelPath);
    }
    scene->yaw = line.yaw;
    scene->pitch = line.pitch;
    scene->lightingOn = line.lighting ? 1 : 0;
    g_keys[BYTE('P')] = line.wires ? 1 : 0; // wires, as while P is held
    scene->RenderPicture();

    std::string error;
    return SavePicture(g_device, *line.render, &error) ? 0 : Report(error);
}

} // namespace

int RenderToImage(const CommandLine& line) {
    SetMessageBoxesToStandardError(TRUE);
    g_fullscreen = 1; // the projection follows g_width x g_height
    const int status = Draw(line);
    ReleaseDevice(); // the scene went with Draw; no window was made
    return status;
}
