/*
 * Defines the viewer's shared state with its start values, which hold until settings or start-up
 * code replace them.
 */
#include "app/globals.h"

#include <cstring>

int g_width = 800;
int g_height = 600;
int g_colorBits = 16;
BYTE g_fullscreen = 1;
int g_english = 1;
int g_vsync = 0;
int g_multisample = 0;

HINSTANCE g_hinstance = nullptr;
IDirect3D8* g_d3d = nullptr;
HWND g_hwnd = nullptr;
IDirect3DDevice8* g_device = nullptr;
D3DCAPS8 g_caps = {};
ViewerScene* g_scene = nullptr;
constinit thread_local int g_initFailed = 0;

std::string g_fontPath = "data/font.bmp";
std::string g_modelPath = "data/kelvora.3ds";
BYTE g_userModel = 0;
std::string g_droppedFile;
std::uint64_t g_textureBudget = kWindowTextureBudget;

BYTE g_keys[256] = {};
BYTE g_active = 1;
int g_wheel = 0;

// Repeats the initial values above, so a changed default must be changed in both places. Pointers
// are only set to null, so whatever they refer to must be released beforehand. g_initFailed is
// cleared for the calling thread alone.
void ResetGlobals() {
    g_width = 800;
    g_height = 600;
    g_colorBits = 16;
    g_fullscreen = 1;
    g_english = 1;
    g_vsync = 0;
    g_multisample = 0;
    g_hinstance = nullptr;
    g_d3d = nullptr;
    g_hwnd = nullptr;
    g_device = nullptr;
    g_caps = {};
    g_scene = nullptr;
    g_initFailed = 0;
    g_fontPath = "data/font.bmp";
    g_modelPath = "data/kelvora.3ds";
    g_userModel = 0;
    g_droppedFile.clear();
    g_textureBudget = kWindowTextureBudget;
    std::memset(g_keys, 0, sizeof g_keys);
    g_active = 1;
    g_wheel = 0;
}
