// Model loading, preparation, framing, upload and drawing on arbitrary bytes.
#include "app/globals.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "model/model_fit.h"
#include "platform/headless.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The model "lives" in an empty directory of its own, so that texture
// lookups find nothing and touch nothing else.
struct Setting {
    Setting() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fuzz-model-XXXXXX").string();
        directory = mkdtemp(pattern.data()) ? pattern : ".";
        path = directory + "/model.3ds";
        if (!recording::CreateWindowlessDevice(&g_d3d, &g_device))
            std::abort();
    }
    ~Setting() {
        std::error_code error;
        std::filesystem::remove(directory, error);
    }
    std::string directory, path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setting setting;
    headless::ClearMessageBoxes();
    recording::ClearCalls();
    // As the bundled model is drawn, and as a file the user chose is.
    for (bool authored : {false, true}) {
        Model3ds model(setting.path.c_str(), data, size);
        if (authored) {
            ApplyFit(model, FitModel(model, 1));
            model.drawAsAuthored = true;
        }
        if (model.CreateBuffers())
            model.Draw(true, true, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    }
    return 0;
}
