// A scene on the headless platform and the recording device, in a
// temporary working directory holding a small font image and a small model
// under data/.
#pragma once

#include "app/globals.h"
#include "gfx/recording.h"
#include "platform/headless.h"
#include "tests/common/full_disk.h"
#include "tools/chunk_writer.h"
#include "viewer/viewer_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace viewertest {

namespace fs = std::filesystem;

// A bottom-up 24-bit BMP of width x height pixels of one colour.
inline std::vector<std::uint8_t> SolidBmp(int width, int height, std::uint8_t r, std::uint8_t g,
                                          std::uint8_t b) {
    int stride = (3 * width + 3) & ~3;
    std::uint32_t imageSize = static_cast<std::uint32_t>(stride * height);
    std::vector<std::uint8_t> bytes;
    auto u16 = [&](std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u16(0x4D42);
    u32(54 + imageSize);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(24);
    for (int i = 0; i < 6; ++i)
        u32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes.push_back(b);
            bytes.push_back(g);
            bytes.push_back(r);
        }
        bytes.resize(bytes.size() + (stride - 3 * width), 0);
    }
    return bytes;
}

// Two meshes: a textured triangle with a material of its own, and an
// untextured one.
inline std::vector<std::uint8_t> SmallModel() {
    return chunkwriter::Model([](chunkwriter::Writer& w) {
        chunkwriter::MaterialSpec stone;
        stone.name = "Stone";
        stone.diffuse = chunkwriter::Rgb{200, 100, 50};
        stone.mapFile = "stone.bmp";
        w.Material(stone);
        chunkwriter::MaterialSpec plain;
        plain.name = "Plain";
        plain.diffuse = chunkwriter::Rgb{255, 255, 255};
        w.Material(plain);

        chunkwriter::MeshSpec textured;
        textured.name = "Textured";
        textured.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        textured.faces = {{0, 1, 2}};
        textured.groups = {{"Stone", {0}}};
        textured.texCoords = {{0, 0}, {1, 0}, {0, 1}};
        w.Object(textured);
        chunkwriter::MeshSpec untextured;
        untextured.name = "Plain";
        untextured.vertices = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
        untextured.faces = {{0, 1, 2}};
        untextured.groups = {{"Plain", {0}}};
        w.Object(untextured);
    });
}

// Runs the test in a fresh temporary directory and goes back at the end.
class TempWorkDir {
  public:
    TempWorkDir() {
        previous_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "quarzel-viewer-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        EXPECT_NE(mkdtemp(name.data()), nullptr);
        path_ = name.data();
        fs::current_path(path_);
    }
    ~TempWorkDir() {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path previous_;
    fs::path path_;
};

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(chunkwriter::WriteFile(path.string(), bytes)) << path;
}

// Globals, platform and device from a clean start: fullscreen 800 x 600 (the
// defaults), a 2000 x 2000 screen so that cursor motions are not clipped,
// data/font.bmp, data/kelvora.3ds and its texture in the working directory.
class SceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlobals();
        headless::Reset();
        headless::SetScreenSize(2000, 2000);
        recording::Reset();
        fs::create_directory("data");
        WriteBytes("data/font.bmp", SolidBmp(256, 256, 255, 255, 255));
        WriteBytes("data/stone.bmp", SolidBmp(4, 4, 128, 128, 128));
        WriteBytes("data/kelvora.3ds", SmallModel());
    }

    void TearDown() override {
        scene_.reset();
        if (g_device)
            g_device->Release();
        if (g_d3d)
            g_d3d->Release();
        g_device = nullptr;
        g_d3d = nullptr;
    }

    // The device the shell would make for the settings in force.
    void MakeDevice() {
        g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(g_d3d, nullptr);
        D3DPRESENT_PARAMETERS params = {};
        params.BackBufferWidth = static_cast<UINT>(g_width);
        params.BackBufferHeight = static_cast<UINT>(g_height);
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.hDeviceWindow = g_hwnd;
        params.Windowed = !g_fullscreen;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D16;
        ASSERT_EQ(g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_hwnd,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &g_device),
                  D3D_OK);
        g_device->GetDeviceCaps(&g_caps);
    }

    ViewerScene& MakeScene() {
        if (!g_device)
            MakeDevice();
        scene_ = std::make_unique<ViewerScene>();
        g_scene = scene_.get();
        return *scene_;
    }

    void DestroyScene() {
        scene_.reset();
        g_scene = nullptr;
    }

    TempWorkDir dir_;
    std::unique_ptr<ViewerScene> scene_;
};

// ---- Reading the call log.

// A call to look for: its name and the first of its arguments.
struct Expect {
    Expect(std::string callName, std::vector<double> firstArgs = {})
        : name(std::move(callName)), args(std::move(firstArgs)) {}
    std::string name;
    std::vector<double> args;
};

inline bool Matches(const recording::Call& call, const Expect& e) {
    if (call.name != e.name || call.args.size() < e.args.size())
        return false;
    for (size_t i = 0; i < e.args.size(); ++i)
        if (call.args[i] != e.args[i])
            return false;
    return true;
}

// Index of the first call at or after `from` that matches, or -1.
inline int Find(const std::vector<recording::Call>& calls, const Expect& e, size_t from = 0) {
    for (size_t i = from; i < calls.size(); ++i)
        if (Matches(calls[i], e))
            return static_cast<int>(i);
    return -1;
}

inline int Count(const std::vector<recording::Call>& calls, const Expect& e) {
    int n = 0;
    for (const recording::Call& c : calls)
        n += Matches(c, e);
    return n;
}

// The expected calls occur in this order (other calls may come between);
// the failure names the first one missing.
inline ::testing::AssertionResult InOrder(const std::vector<recording::Call>& calls,
                                          const std::vector<Expect>& expected) {
    size_t from = 0;
    for (const Expect& e : expected) {
        int at = Find(calls, e, from);
        if (at < 0) {
            std::string args;
            for (double a : e.args)
                args += std::to_string(a) + " ";
            std::string log;
            for (const recording::Call& c : calls)
                log += "  " + c.Text() + "\n";
            return ::testing::AssertionFailure()
                   << "missing " << e.name << "(" << args << ") in order; calls:\n"
                   << log;
        }
        from = static_cast<size_t>(at) + 1;
    }
    return ::testing::AssertionSuccess();
}

// The texts the font printed, read back from its strip draws: each Print
// sets the stream source and then draws one two-triangle strip per
// character, starting at vertex 4 * (128 * glyphSet + code - 32).
struct Printed {
    int glyphSet;
    std::string text;
    bool operator==(const Printed&) const = default;
};

inline std::vector<Printed> PrintedTexts(const std::vector<recording::Call>& calls) {
    std::vector<Printed> texts;
    bool open = false;
    for (const recording::Call& c : calls) {
        if (c.name == "SetStreamSource") {
            open = false;
        } else if (c.name == "DrawPrimitive" && c.args.size() >= 3 &&
                   c.args[0] == D3DPT_TRIANGLESTRIP) {
            int cell = static_cast<int>(c.args[1]) / 4;
            int set = cell / 128;
            if (!open || texts.back().glyphSet != set) {
                texts.push_back({set, ""});
                open = true;
            }
            texts.back().text += static_cast<char>(cell % 128 + 32);
        }
    }
    return texts;
}

inline std::ostream& operator<<(std::ostream& os, const Printed& p) {
    return os << "{" << p.glyphSet << ", \"" << p.text << "\"}";
}

} // namespace viewertest
