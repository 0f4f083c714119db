// The whole model path on arbitrary bytes: the file read from disk, its
// textures loaded, the meshes uploaded and drawn, everything released. Each
// input runs once as it is and once with one device call failing; either way
// every object of the recording device must be gone afterwards.
#include "app/globals.h"
#include "gfx/image_decode.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "platform/headless.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

// A 4 x 2 24-bit BMP: 54 bytes of headers and two rows of 12 bytes.
std::vector<std::uint8_t> SmallBmp() {
    std::vector<std::uint8_t> bmp(54 + 24, 0x40);
    std::fill(bmp.begin(), bmp.begin() + 54, 0); // compression, resolution, colours: 0
    auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    put(0, 0x4D42, 2);
    put(2, static_cast<std::uint32_t>(bmp.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 4, 4);
    put(22, 2, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    return bmp;
}

// The model lives in a directory of its own beside one texture, tex.bmp,
// which the seeds' materials name in several spellings.
struct Setting {
    Setting() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-upload-XXXXXX").string();
        directory = mkdtemp(pattern.data()) ? pattern : ".";
        path = directory + "/model.3ds";
        const std::vector<std::uint8_t> bmp = SmallBmp();
        WriteFile(directory + "/tex.bmp", bmp.data(), bmp.size());
        gfx::Image image;
        if (gfx::DecodeImageFile((directory + "/tex.bmp").c_str(), &image) != gfx::DecodeStatus::Ok)
            std::abort(); // the seeds' textures would all be missing
        if (!recording::CreateWindowlessDevice(&g_d3d, &g_device))
            std::abort();
        baseline = recording::LiveObjects();
    }
    ~Setting() {
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }
    std::string directory, path;
    int baseline = 0;
};

void LoadUploadDraw(const Setting& setting) {
    headless::ClearMessageBoxes();
    recording::ClearCalls();
    g_initFailed = 0;
    auto* model = new Model3ds(setting.path.c_str());
    if (model->CreateBuffers())
        model->Draw(true, true, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    delete model;
    if (recording::LiveObjects() != setting.baseline)
        std::abort(); // a buffer or texture outlived its model
}

constexpr recording::Fail kFaults[] = {
    recording::Fail::CreateVertexBuffer,
    recording::Fail::VertexBufferLock,
    recording::Fail::CreateTexture,
    recording::Fail::TextureLockRect,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setting setting;
    if (!WriteFile(setting.path, data, size))
        return 0;
    LoadUploadDraw(setting);
    // The input picks the failing call and how many of its kind succeed first.
    const std::uint8_t pick = size ? data[size - 1] : 0;
    const recording::Fail fault = kFaults[pick % 4];
    recording::FailCall(fault, 1, pick / 4 % 4);
    LoadUploadDraw(setting);
    recording::FailCall(fault, 0); // a switch the run did not reach
    return 0;
}
