#include "viewer/viewer_scene.h"

#include "app/globals.h"
#include "app/user_text.h"
#include "gfx/d3dx8.h"
#include "model/model3ds.h"
#include "model/model_fit.h"
#include "model/model_preload.h"
#include "model/user_model_file.h"
#include "platform/input_file.h"
#include "text/bitmap_font.h"
#include "viewer/matrix4.h"
#include "viewer/screenshot.h"
#include "viewer/silhouette_fit.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kFieldOfView = 0.7853982f; // 45 degrees
constexpr float kNearPlane = 0.1f;
constexpr float kFarPlane = 100.0f;
// A framed model's sphere, as a share of the one that just fills the view.
constexpr float kFramedShare = 0.9f;
// A picture's framed model, as a share of the picture's limiting side.
constexpr float kPictureShare = 0.9f;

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

float FramedRadius(float aspect) {
    // A sphere seen from the distance d fills a view whose half-angle is a
    // when its radius is d sin a. A view narrower than high has the smaller
    // half-angle across.
    const float halfHeight = kFieldOfView / 2;
    const float halfWidth = std::atan(std::tan(halfHeight) * aspect);
    const float half = aspect > 0 && halfWidth < halfHeight ? halfWidth : halfHeight;
    return kFramedShare * ViewerScene::kStartDistance * std::sin(half);
}

bool FrameModel(Model3ds& model, float aspect) {
    const ModelFit fit = FitModel(model, FramedRadius(aspect));
    ApplyFit(model, fit);
    return fit.framed;
}

PreloadRequest ModelRequest(const char* path, bool userModel, float aspect) {
    PreloadRequest request;
    request.modelPath = path;
    request.missingTextures = userModel ? MissingTextures::Warn : MissingTextures::Fail;
    request.framedRadius = userModel ? FramedRadius(aspect) : 0;
    return request;
}

namespace {

// Width over height of what the projection covers (see InitDeviceState).
float ViewAspect() {
    RECT client = {0, 0, g_width, g_height};
    if (!g_fullscreen)
        GetClientRect(g_hwnd, &client);
    if (client.right <= 0 || client.bottom <= 0)
        return 1;
    return static_cast<float>(client.right) / static_cast<float>(client.bottom);
}

// A user's model as its file's bytes, read when it was opened, for the
// rebuilds of F4: its file may be gone since (a download, an archive's
// temporary folder). The bytes cost what the file does, less than the
// records read from them (38 against 55 MB for 2.08 M triangles).
struct KeptFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
};
KeptFile g_kept;
bool g_rebuilding = false;

// The whole file, or nothing when it cannot be read or held.
std::vector<std::uint8_t> ReadWholeFile(const char* path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = platform::OpenInputFile(path);
    if (file == nullptr)
        return bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    try {
        if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
                bytes.clear();
        }
    } catch (const std::bad_alloc&) {
        bytes.clear();
    }
    std::fclose(file);
    return bytes;
}

// A model as the scene loads it: the user's framed (by its outline at the
// picture's view, given one) and shown despite missing textures, the
// bundled one as it is. A failure sets g_initFailed and leaves the model
// (null when it could not be allocated) unuploaded. A user's model in the
// window is kept as its bytes, from which a rebuild takes it.
std::unique_ptr<Model3ds> LoadModel(const char* path, bool userModel,
                                    const ViewerScene::Picture* view = nullptr) {
    const bool keep = userModel && !view;
    const bool rebuild =
        std::exchange(g_rebuilding, false) && keep && g_kept.path == path && !g_kept.bytes.empty();
    std::unique_ptr<Model3ds> model;
    bool preloaded = false;
    bool fitted = false;
    if (rebuild) {
        // What the file holds was told when it was opened.
        std::vector<LoaderMessage> told;
        SetLoaderMessageSink(&told);
        model.reset(new (std::nothrow) Model3ds(path, g_kept.bytes.data(), g_kept.bytes.size(),
                                                MissingTextures::Warn));
        SetLoaderMessageSink(nullptr);
        if (!model)
            g_initFailed = 1;
    } else {
        if (userModel) {
            const std::string problem = UserModelFileProblem(path);
            if (!problem.empty()) {
                MessageBoxUtf8(nullptr, problem, "Error", MB_OK);
                g_initFailed = 1;
                return nullptr;
            }
        }
        const PreloadRequest request = ModelRequest(path, userModel, ViewAspect());
        // Nothing is loaded ahead for a picture, which frames by its view.
        model = view ? nullptr : TakePreloadedModel(request, &fitted);
        preloaded = model != nullptr;
        if (!model) {
            model.reset(new (std::nothrow) Model3ds(path, request.missingTextures));
            if (!model)
                g_initFailed = 1;
        }
    }
    if (g_initFailed)
        return model;
    if (userModel) {
        // A model loaded ahead was framed there.
        if (view) {
            const ModelFit fit =
                FitSilhouette(*model, ViewAspect(), view->pitch, view->yaw, kPictureShare);
            ApplyFit(*model, fit);
            fitted = fit.framed;
        } else if (!preloaded) {
            fitted = FrameModel(*model, ViewAspect());
        }
        if (!fitted && !rebuild)
            std::fprintf(stderr,
                         "quarzel: %s has no face with finite corners; it is shown unframed\n",
                         path);
        model->drawAsAuthored = true;
    }
    if (!model->CreateBuffers()) {
        g_initFailed = 1;
        return model;
    }
    if (keep && !rebuild)
        g_kept = {path, ReadWholeFile(path)};
    return model;
}

} // namespace

void RebuildModelFromMemory() {
    g_rebuilding = true;
}

ViewerScene::ViewerScene() {
    // `timer` is already running: the first frame's time includes the loading.
    fps.accumulated = 0;
    fps.frames = 0;
    fps.value = 0;
    model = nullptr;
    font = nullptr;
    ResetCamera();
    cursorRest = CursorRestPoint();
    cursor = cursorRest;
    cursorHeld = GetFocus() == g_hwnd;
    if (cursorHeld)
        SetCursorPos(cursorRest.x, cursorRest.y);
    frameTime = 0.005f;
    lightingOn = 1;
    fpsText[0] = '\0';

    InitDeviceState();
    ShowCursor(FALSE);

    // An object that cannot be allocated counts as a failed construction.
    font.reset(new (std::nothrow) BitmapFont(g_fontPath.c_str()));
    if (!font)
        g_initFailed = 1;
    if (g_initFailed)
        return;
    model = LoadModel(g_modelPath.c_str(), g_userModel != 0);
}

ViewerScene::ViewerScene(Picture view) {
    fps.accumulated = 0;
    fps.frames = 0;
    fps.value = 0;
    ResetCamera(view.pitch, view.yaw);
    cursor = {g_width / 2, g_height / 2};
    frameTime = 0.005f;
    lightingOn = 1;
    fpsText[0] = '\0';
    hidesCursor = false;

    InitDeviceState();
    model = LoadModel(g_modelPath.c_str(), g_userModel != 0, &view);
}

bool ViewerScene::ReplaceModel(const char* path) {
    // The flag reports this load alone; the running scene had none set.
    const int before = g_initFailed;
    g_initFailed = 0;
    std::unique_ptr<Model3ds> loaded = LoadModel(path, true);
    bool failed = g_initFailed != 0;
    g_initFailed = before;
    // A file with nothing to draw (damaged beyond use, or empty) would
    // leave the window without a model.
    std::int64_t triangles = 0;
    if (!failed) {
        for (const MeshBuffer& buffer : loaded->meshBuffers)
            triangles += buffer.triangleCount;
    }
    if (failed || triangles == 0)
        return false;
    model = std::move(loaded);
    ResetCamera();
    // The load is not a frame: the camera must not jump by its length.
    timer.Restart();
    return true;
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
