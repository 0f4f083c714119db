// Shared set-up of the model tests: fresh globals, the in-memory platform
// and the recording device, a temporary directory, and loading a model from
// bytes made with the chunk writer.
#pragma once

#include "app/globals.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "platform/headless.h"
#include "tools/chunk_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cw = chunkwriter;

inline const char* const kNotFoundCaption = "Nen\xE1jden\xFD s\xFA"
                                            "bor";

// A directory of its own for one test, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarzel-model-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            path_ = made;
    }
    ~TempDir() {
        std::error_code error;
        if (!path_.empty())
            std::filesystem::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// A small uncompressed 24-bit BMP of one colour.
inline std::vector<std::uint8_t> SolidBmp(int width, int height, cw::Rgb color) {
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t imageSize = rowBytes * height;
    cw::Writer w;
    w.Raw("BM");
    w.U32(54 + imageSize);
    w.U32(0);
    w.U32(54);
    w.U32(40);
    w.U32(width);
    w.U32(height);
    w.U16(1);
    w.U16(24);
    w.U32(0);
    w.U32(imageSize);
    w.U32(2835);
    w.U32(2835);
    w.U32(0);
    w.U32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            w.U8(color.b);
            w.U8(color.g);
            w.U8(color.r);
        }
        w.Fill(rowBytes - width * 3);
    }
    return w.Bytes();
}

struct Box {
    std::string caption;
    std::string text;
    bool operator==(const Box&) const = default;
};

inline void PrintTo(const Box& box, std::ostream* out) {
    *out << "{\"" << box.caption << "\", \"" << box.text << "\"}";
}

inline std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const auto& record : headless::MessageBoxes())
        boxes.push_back({record.caption, record.text});
    return boxes;
}

inline std::string DamagedText(const std::string& path) {
    return "The file " + path + " is damaged: parts of it could not be read and were skipped.";
}

class ModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlobals();
        headless::Reset();
        recording::Reset();
        ASSERT_TRUE(recording::CreateWindowlessDevice(&g_d3d, &g_device));
        baselineObjects_ = recording::LiveObjects();
    }
    void TearDown() override {
        model.reset();
        EXPECT_EQ(recording::LiveObjects(), baselineObjects_) << "the model leaked device objects";
        if (g_device)
            g_device->Release();
        if (g_d3d)
            g_d3d->Release();
        g_device = nullptr;
        g_d3d = nullptr;
    }

    // Writes the bytes as model.3ds into the test's directory and loads it
    // the way the viewer does.
    Model3ds& Load(const std::vector<std::uint8_t>& bytes, const std::string& name = "model.3ds") {
        path = dir.File(name);
        EXPECT_TRUE(cw::WriteFile(path, bytes));
        model = std::make_unique<Model3ds>(path.c_str());
        return *model;
    }
    void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(cw::WriteFile(dir.File(name), bytes));
    }
    int LiveObjectsAdded() const { return recording::LiveObjects() - baselineObjects_; }

    TempDir dir;
    std::string path;
    std::unique_ptr<Model3ds> model;
    int baselineObjects_ = 0;
};

// One triangle in the file's axes, for fixtures that need any mesh.
inline cw::MeshSpec Triangle(const std::string& name, std::vector<cw::FaceGroup> groups = {}) {
    return {.name = name,
            .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
            .faces = {{0, 1, 2}},
            .groups = std::move(groups)};
}
