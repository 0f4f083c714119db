// The scene: model, font, light, orbit camera, frame timer and FPS figure.
#pragma once

#include "gfx/d3d8.h"
#include "platform/win32.h"
#include "viewer/frame_timer.h"

#include <memory>

class Model3ds;
struct PreloadRequest;
class BitmapFont;

// Sets the perspective projection for a client area of width x height.
void SetProjection(int width, int height);

// The radius a user's model is framed to: its bounding sphere then fills
// the view of the start camera (5 units away, 45 degrees high, `aspect`
// wide over high) with a margin, in its narrower direction.
float FramedRadius(float aspect);
// Frames a loaded model that is not yet uploaded (see model/model_fit.h);
// false when it has nothing drawn to fit and stays as it is.
bool FrameModel(Model3ds& model, float aspect);
// What the scene loads for a model, framed for `aspect` when the user
// chose it: the request a load ahead of the window makes.
PreloadRequest ModelRequest(const char* path, bool userModel, float aspect);

// Where the camera puts the cursor back to: the middle of the window's
// client area that lies on its screen (the screen's middle when none
// does), or half the settings' size while there is no window.
POINT CursorRestPoint();

// The next scene is a rebuild of the device (F4): a user's model comes
// from the bytes read when it was opened, not from its file, which may be
// gone since, and its messages are not told again. The bundled model is
// read anew.
void RebuildModelFromMemory();

class ViewerScene {
  public:
    ViewerScene();
    // A scene for pictures: the same device state, light and model (loaded
    // as the default scene loads it), with no font and the cursor left alone,
    // the camera turned to the view asked. A user's model is framed by its
    // outline at that view rather than by its sphere.
    struct Picture {
        float yaw = 0;
        float pitch = 0;
    };
    explicit ViewerScene(Picture view);
    ViewerScene(const ViewerScene&) = delete;
    ViewerScene& operator=(const ViewerScene&) = delete;
    virtual ~ViewerScene();

    void InitDeviceState();
    void RenderFrame();
    void DrawModel();
    // One frame of the model alone, presented: no text, no camera input;
    // over black, or over `background`.
    void RenderPicture();
    void RenderPicture(D3DCOLOR background);
    void UpdateCamera();
    // The camera of a new scene, and of R: facing the model at the start
    // distance, turned as asked.
    void ResetCamera(float startPitch = 0, float startYaw = 0);
    void SaveScreenshot();
    // Loads `path` as a model the user chose, framed, in place of the one
    // shown, with the camera back at its start. On failure (after the
    // loader's own boxes), or when the file holds no triangle, the shown
    // model stays and false is returned.
    bool ReplaceModel(const char* path);

    std::unique_ptr<Model3ds> model;
    D3DLIGHT8 light = {};
    FrameTimer timer;
    std::unique_ptr<BitmapFont> font;
    float pitch = 0;
    float yaw = 0;
    static constexpr float kStartDistance = 5.0f;
    float distance = kStartDistance;
    POINT cursor = {};
    // Where the cursor was put back last, while the window had the focus;
    // the pointer belongs to the desktop while it has not.
    bool cursorHeld = false;
    POINT cursorRest = {};
    int lightingOn = 1;
    float frameTime = 0.005f;
    FpsCounter fps;
    char fpsText[100];
    bool hidesCursor = true;
};
