#include "viewer/picture.h"

#include "app/globals.h"
#include "gfx/d3dx8.h"
#include "viewer/screenshot.h"
#include "viewer/viewer_scene.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTemporaryNames = 100;

bool EndsWithPng(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return end == ".png";
}

// A new hidden file beside `path`, created exclusively so that nothing
// already there is opened; the same folder, so that renaming it is atomic.
// Its name is short, so that it fits wherever `path`'s own name fits.
std::FILE* CreateTemporary(const std::string& path, std::string* name) {
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    for (int n = 0; n < kTemporaryNames; ++n) {
        *name = folder + ".quarzel-" + std::to_string(n) + ".part";
        if (std::FILE* file = std::fopen(name->c_str(), "wbx"))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

std::string Reason(int error) {
    return error != 0 ? std::strerror(error) : "the image could not be written";
}

} // namespace

void ViewerScene::RenderPicture() {
    if (!g_device)
        return;
    g_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    g_device->BeginScene();
    DrawModel();
    g_device->EndScene();
    g_device->Present(nullptr, nullptr, nullptr, nullptr);
}

bool SavePicture(IDirect3DDevice8* device, const std::string& path, std::string* error) {
    const std::string failed = "cannot write " + path + ": ";
    IDirect3DSurface8* surface = CaptureFrontBuffer(device);
    if (!surface) {
        *error = failed + "no image to read back";
        return false;
    }
    std::string temporary;
    std::FILE* file = CreateTemporary(path, &temporary);
    if (!file) {
        *error = failed + Reason(errno);
        surface->Release();
        return false;
    }
    bool written = false;
    int cause = 0;
    if (EndsWithPng(path)) {
        std::fclose(file);
        written = SUCCEEDED(
            D3DXSaveSurfaceToFileA(temporary.c_str(), D3DXIFF_PNG, surface, nullptr, nullptr));
    } else {
        const BmpFile bmp = EncodeBmp(surface);
        errno = 0;
        written = bmp.bytes && WriteBmp(file, bmp);
        cause = errno;
        written = std::fclose(file) == 0 && written;
        cause = cause != 0 ? cause : errno;
    }
    surface->Release();
    if (written) {
        errno = 0;
        if (std::rename(temporary.c_str(), path.c_str()) == 0)
            return true;
        cause = errno;
    }
    std::remove(temporary.c_str());
    *error = failed + Reason(cause);
    return false;
}
