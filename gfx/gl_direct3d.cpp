// The Direct3D object of the GL backend: the desktop mode and device
// creation on the window the platform layer made.
#include "gfx/gl_device.h"
#include "gfx/gl_presentation.h"
#include "platform/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace gfx {
namespace {

// The live devices, so that a window being destroyed can take its device's
// context down while the window still exists.
std::vector<GlDevice*>& LiveDevices() {
    static std::vector<GlDevice*> devices;
    return devices;
}

void OnWindowChange(HWND hwnd, SdlWindowChange change) {
    if (change != SdlWindowChange::Destroying && change != SdlWindowChange::Resized) {
        return;
    }
    for (GlDevice* device : LiveDevices()) {
        if (device->Window() != hwnd) {
            continue;
        }
        if (change == SdlWindowChange::Destroying) {
            device->WindowGone();
        } else {
            device->WindowResized(); // other sizes are read at each Present
        }
    }
}

} // namespace

void DeviceCreated(GlDevice* device) {
    if (LiveDevices().empty()) {
        SetSdlWindowListener(&OnWindowChange);
    }
    LiveDevices().push_back(device);
}

void DeviceDestroyed(GlDevice* device) {
    auto& devices = LiveDevices();
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    if (devices.empty()) {
        SetSdlWindowListener(nullptr);
    }
}

bool DesktopMode(int display, D3DDISPLAYMODE* mode) {
    SDL_DisplayMode desktop{};
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) {
        return false;
    }
    mode->Width = static_cast<UINT>(desktop.w);
    mode->Height = static_cast<UINT>(desktop.h);
    mode->RefreshRate = static_cast<UINT>(std::max(desktop.refresh_rate, 0));
    switch (SDL_BITSPERPIXEL(desktop.format)) {
    case 16:
        mode->Format = D3DFMT_R5G6B5;
        break;
    case 15:
        mode->Format = D3DFMT_X1R5G5B5;
        break;
    default: // 24 and 32 bits: Direct3D shows both as X8R8G8B8
        mode->Format = D3DFMT_X8R8G8B8;
        break;
    }
    return true;
}

GlDirect3D::GlDirect3D() = default;

GlDirect3D::~GlDirect3D() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

HRESULT GlDirect3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (mode == nullptr || adapter != D3DADAPTER_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    return DesktopMode(0, mode) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT GlDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice8** device) {
    if (device == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    *device = nullptr;
    if (params == nullptr || adapter != D3DADAPTER_DEFAULT) {
        return D3DERR_INVALIDCALL;
    }
    if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF) {
        return D3DERR_NOTAVAILABLE;
    }
    // Both vertex processing kinds are GL's own.
    HWND hwnd = params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
    SDL_Window* window = hwnd != nullptr ? SdlWindowOf(hwnd) : nullptr;
    if (window == nullptr || (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS used = *params;
    used.hDeviceWindow = hwnd;
    GlDevice* made = nullptr;
    const HRESULT hr = GlDevice::Create(this, WindowPresentation(window), used, &made);
    if (SUCCEEDED(hr)) {
        // Direct3D writes back what it chose for the fields left to it.
        params->BackBufferWidth = made->Params().BackBufferWidth;
        params->BackBufferHeight = made->Params().BackBufferHeight;
        params->BackBufferFormat = made->Params().BackBufferFormat;
        DeviceCreated(made);
        *device = made;
    }
    return hr;
}

} // namespace gfx

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) {
        return nullptr;
    }
    // The first start stays for the process; each Direct3D object holds one
    // more reference, released with it.
    if (!StartSdlVideo() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return nullptr; // no display to draw on
    }
    return new gfx::GlDirect3D();
}
