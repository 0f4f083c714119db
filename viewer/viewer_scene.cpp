#include "viewer/viewer_scene.h"

#include "app/globals.h"
#include "gfx/d3dx8.h"
#include "model/model3ds.h"
#include "text/bitmap_font.h"
#include "viewer/matrix4.h"
#include "viewer/screenshot.h"

#include <new>

namespace {

constexpr float kFieldOfView = 0.7853982f; // 45 degrees
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 100.0f;

D3DMATERIAL8 WhiteMaterial() {
    D3DMATERIAL8 material = {};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    return material;
}

// A directional light along the viewing direction; with the identity view it
// always shines from the eye, and its ambient term gives the 0.3 grey.
D3DLIGHT8 EyeLight() {
    D3DLIGHT8 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {0, 0, 0, 0};
    light.Ambient = {0.3f, 0.3f, 0.3f, 1.0f};
    light.Position = {0, 0, -10};
    light.Direction = {0, 0, 1};
    light.Range = 1000;
    light.Falloff = 0;
    light.Attenuation0 = 1;
    light.Attenuation1 = 0;
    light.Attenuation2 = 0;
    light.Theta = 0;
    light.Phi = 0;
    return light;
}

void SetLinearFilters(DWORD stage) {
    g_device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    g_device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    g_device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
}

} // namespace

void SetProjection(int width, int height) {
    // A minimised window reports a zero size: no aspect ratio exists, so the
    // last projection stays until the size message of the restore.
    if (!g_device || width <= 0 || height <= 0)
        return;
    float aspect = static_cast<float>(width) / static_cast<float>(height);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, aspect, kNearPlane, kFarPlane);
    g_device->SetTransform(D3DTS_PROJECTION, &projection);
}

ViewerScene::ViewerScene() {
    // `timer` is already running: the first frame's time includes the loading.
    fps.accumulated = 0;
    fps.frames = 0;
    fps.value = 0;
    model = nullptr;
    font = nullptr;
    pitch = 0;
    yaw = 0;
    distance = 5.0f;
    cursor = {g_width / 2, g_height / 2};
    SetCursorPos(g_width / 2, g_height / 2);
    frameTime = 0.005f;
    lightingOn = 1;
    fpsText[0] = '\0';

    InitDeviceState();
    ShowCursor(FALSE);

    // An object that cannot be allocated counts as a failed construction.
    font.reset(new (std::nothrow) BitmapFont("data/font.bmp"));
    if (!font)
        g_initFailed = 1;
    if (g_initFailed)
        return;
    model.reset(new (std::nothrow) Model3ds("data/kelvora.3ds"));
    if (!model) {
        g_initFailed = 1;
        return;
    }
    if (!g_initFailed && !model->CreateBuffers())
        g_initFailed = 1;
}

ViewerScene::~ViewerScene() {
    model.reset();
    font.reset();
    if (hidesCursor)
        ShowCursor(TRUE);
}

void ViewerScene::InitDeviceState() {
    light = EyeLight();
    if (!g_device)
        return;
    if (!g_fullscreen) {
        RECT client = {0, 0, g_width, g_height};
        GetClientRect(g_hwnd, &client);
        SetProjection(client.right, client.bottom);
    } else {
        SetProjection(g_width, g_height);
    }

    g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    g_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);

    // The view stays the identity for the whole run: the camera is the world
    // matrix alone, and the font relies on the identity view.
    Matrix4 identity;
    g_device->SetTransform(D3DTS_VIEW, identity.AsD3D());
    g_device->SetTransform(D3DTS_WORLD, identity.AsD3D());

    D3DMATERIAL8 material = WhiteMaterial();
    g_device->SetMaterial(&material);

    g_device->SetLight(0, &light);
    g_device->LightEnable(0, TRUE);
    g_device->SetRenderState(D3DRS_AMBIENT, 0xFF000000);

    SetLinearFilters(0);
    if (g_caps.MaxSimultaneousTextures > 1)
        SetLinearFilters(1);
}

void ViewerScene::SaveScreenshot() {
    WriteScreenshot(g_device);
}
