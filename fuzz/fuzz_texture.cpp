// Texture loading on arbitrary image bytes: decoding, colour key, resampling
// and the mip chain, into textures of the recording device.
#include "gfx/d3d8_rules.h"
#include "gfx/d3dx8.h"
#include "gfx/image_decode.h"
#include "gfx/recording.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Files named like a texture map: the name decides only for TGA, which has
// no signature, so every input is also tried as a TGA.
struct Setting {
    Setting() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-texture-XXXXXX").string();
        directory = mkdtemp(pattern.data()) ? pattern : ".";
        if (!recording::CreateWindowlessDevice(&d3d, &device))
            std::abort();
        device->GetDeviceCaps(&caps);
        baseline = recording::LiveObjects();
    }
    ~Setting() {
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }
    std::string directory;
    IDirect3D8* d3d = nullptr;
    IDirect3DDevice8* device = nullptr;
    D3DCAPS8 caps = {};
    int baseline = 0;
};

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// The viewer's own call: file size, full chain, opaque black keyed out.
void LoadAsTheViewerDoes(const Setting& setting, const std::string& path) {
    IDirect3DTexture8* texture = nullptr;
    HRESULT result = D3DXCreateTextureFromFileExA(
        setting.device, path.c_str(), 0, 0, D3DX_DEFAULT, 0, D3DFMT_R8G8B8, D3DPOOL_DEFAULT,
        D3DX_FILTER_BOX, D3DX_FILTER_BOX, 0xFF000000, nullptr, nullptr, &texture);
    if (SUCCEEDED(result)) {
        // The texture is the file's size with a complete chain.
        const UINT w = recording::TextureWidth(texture);
        const UINT h = recording::TextureHeight(texture);
        if (w == 0 || h == 0 || w > setting.caps.MaxTextureWidth ||
            h > setting.caps.MaxTextureHeight ||
            recording::TextureLevels(texture) != gfx::FullLevelCount(w, h))
            std::abort();
        texture->Release();
    } else if (texture != nullptr) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setting setting;
    recording::ClearCalls(); // the call log would grow with every input
    for (const char* name : {"/image.png", "/image.tga"}) {
        const std::string path = setting.directory + name;
        if (WriteFile(path, data, size))
            LoadAsTheViewerDoes(setting, path);
    }

    // The same decoder with an asked size: resampling and a cut chain.
    gfx::Image image;
    if (size > 2 &&
        gfx::DecodeImageMemory(data, size, nullptr, &image, 256, 256) == gfx::DecodeStatus::Ok) {
        gfx::ApplyColorKey(image, 0xFF000000u | data[0]);
        const UINT w = 1 + data[1] % 64, h = 1 + data[2] % 64;
        std::vector<gfx::Image> chain;
        if (!gfx::BuildMipChain(gfx::BoxResample(image, w, h), data[0] % 9, &chain) ||
            chain.empty() ||
            chain.back().pixels.size() != std::size_t(chain.back().width) * chain.back().height)
            std::abort();
    }

    if (recording::LiveObjects() != setting.baseline)
        std::abort(); // a texture or surface was not released
    return 0;
}
