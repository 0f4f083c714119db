// Process-wide state of the viewer: settings, the window and device, the
// scene, the failure flag and the input table.
#pragma once

#include "gfx/d3d8.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>

class ViewerScene;

// Settings, set by ReadSettings from data/init.txt.
extern int g_width;
extern int g_height;
extern int g_colorBits;
extern BYTE g_fullscreen;
extern int g_english;
extern int g_vsync;
extern int g_multisample;

// Window and device.
extern HINSTANCE g_hinstance;
extern IDirect3D8* g_d3d;
extern HWND g_hwnd;
extern IDirect3DDevice8* g_device;
extern D3DCAPS8 g_caps;
extern ViewerScene* g_scene;
// Set to 1 by any failing step of scene, font or model construction; never cleared.
// Each thread has its own: a model loaded away from the window reports its
// failure to the main thread only when the window takes the model.
extern constinit thread_local int g_initFailed;

// What the scene loads: data/ unless start-up found the program's files in
// its installed data folder, or the model the user chose. A model the user
// chose is framed and named in the title, and is shown even when some of
// its textures cannot be loaded.
extern std::string g_fontPath;
extern std::string g_modelPath;
extern BYTE g_userModel;
// Bytes that a user's model's textures may take, mip levels included;
// larger ones are halved until they fit. Less off screen, where thumbnails
// run side by side.
extern std::uint64_t g_textureBudget;
constexpr std::uint64_t kWindowTextureBudget = std::uint64_t{1} << 30;
constexpr std::uint64_t kPictureTextureBudget = std::uint64_t{256} << 20;
// A file dropped on the window, waiting for the main loop to open it.
extern std::string g_droppedFile;

// Input: 1 while the key with that virtual-key code is down.
extern BYTE g_keys[256];
extern BYTE g_active;
// Wheel motion since the camera last read it, in WHEEL_DELTA units per
// notch, positive away from the user.
extern int g_wheel;

// Every global back to its initial value (tests start from here).
void ResetGlobals();
