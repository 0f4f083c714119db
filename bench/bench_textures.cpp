// What a user's model costs through the textures it names: names that find
// nothing in a full folder, one file that is no image named by many
// materials, one image under many spellings, and files of records that hold
// nothing. Each reports the work counted (decodes, textures made, bytes
// allocated through operator new) beside the time.
//
// Measured on the shared 15-core machine under load, RelWithDebInfo, before
// (per-material lookups and loads, path-spelled sharing, 530-byte records)
// and after (one plan per model, sharing by device and inode, compact
// records in deques):
//
//   benchmark                       before                    after
//   MissingNames  names:1000        5751 ms                   11 ms
//                 names:2000        12232 ms                  18 ms
//   OneNonImage   materials:50      1981 ms, 50 decodes       32 ms, 1 decode
//                 materials:100     4571 ms, 100 decodes      36 ms, 1 decode
//   Spellings     spellings:4       4 textures, 26.7 MiB      1 texture, 10.7 MiB
//                 spellings:8       8 textures, 48.0 MiB      1 texture, 10.7 MiB
//   EmptyMaterials records:1000000  798 MiB (139x the file)   79 MiB (13.8x)
//   EmptyObjects   records:1000000  456 MiB (68x the file)    104 MiB (15.6x)
#include "app/globals.h"
#include "gfx/d3dx8.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "platform/headless.h"
#include "tools/chunk_writer.h"
#include "tools/counting_allocator.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace cw = chunkwriter;
namespace fs = std::filesystem;

int g_loads = 0;

struct Folder {
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "bench-textures-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path = pattern;
        if (!g_device && !recording::CreateWindowlessDevice(&g_d3d, &g_device))
            std::abort();
        gfx::SetTextureLoadObserver([](const gfx::TextureLoadCall&) { ++g_loads; });
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        if (!cw::WriteFile(File(name), bytes))
            std::abort();
    }
    std::string path;
};

std::vector<std::uint8_t> ModelNaming(const std::vector<std::string>& maps) {
    return cw::Model([&](cw::Writer& w) {
        for (std::size_t i = 0; i < maps.size(); ++i)
            w.Material({.name = std::string("M").append(std::to_string(i)), .mapFile = maps[i]});
    });
}

// Loads the model as a user's and counts what it did.
void LoadRepeatedly(benchmark::State& state, const Folder& folder,
                    const std::vector<std::uint8_t>& model) {
    folder.Write("model.3ds", model);
    const std::string path = folder.File("model.3ds");
    int loads = 0;
    std::size_t peak = 0;
    for (auto _ : state) {
        g_loads = 0;
        headless::Reset();
        recording::ClearCalls();
        const std::size_t before = counting::ResetPeak();
        auto loaded = std::make_unique<Model3ds>(path.c_str(), MissingTextures::Warn);
        benchmark::DoNotOptimize(loaded.get());
        peak = counting::peak - before;
        loads = g_loads;
        state.counters["textures"] =
            static_cast<double>(recording::CallsNamed("CreateTexture").size());
    }
    state.counters["decodes"] = loads;
    state.counters["peakMiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peakPerFileByte"] =
        static_cast<double>(peak) / static_cast<double>(model.size());
}

// Names that find nothing, each of the forms a lookup tries (cases,
// trailing dots, short aliases), in a folder of 2,000 files.
void BM_MissingNamesInAFullFolder(benchmark::State& state) {
    Folder folder;
    for (int i = 0; i < 2000; ++i)
        folder.Write("long texture name " + std::to_string(i) + ".bmp", {1});
    std::vector<std::string> maps;
    for (int i = 0; i < state.range(0); ++i)
        maps.push_back((i % 2 ? "GONE~" : "gone ") + std::to_string(i) + ".BMP");
    LoadRepeatedly(state, folder, ModelNaming(maps));
}
BENCHMARK(BM_MissingNamesInAFullFolder)
    ->ArgName("names")
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond);

// One 20 MB file that is no image, named by every material.
void BM_OneNonImageNamedOften(benchmark::State& state) {
    Folder folder;
    folder.Write("junk.png", std::vector<std::uint8_t>(20 << 20, 'j'));
    LoadRepeatedly(state, folder,
                   ModelNaming(std::vector<std::string>(static_cast<std::size_t>(state.range(0)),
                                                        "junk.png")));
}
BENCHMARK(BM_OneNonImageNamedOften)
    ->ArgName("materials")
    ->Arg(50)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

// A 1024 x 1024 BMP named in as many spellings as asked: ./, ././, a link.
void BM_SpellingsOfOneImage(benchmark::State& state) {
    Folder folder;
    cw::Writer bmp;
    const int side = 1024;
    bmp.Raw("BM");
    bmp.U32(54 + side * side * 3);
    bmp.U32(0);
    bmp.U32(54);
    bmp.U32(40);
    bmp.U32(side);
    bmp.U32(side);
    bmp.U16(1);
    bmp.U16(24);
    bmp.U32(0);
    bmp.U32(side * side * 3);
    bmp.U32(2835);
    bmp.U32(2835);
    bmp.U32(0);
    bmp.U32(0);
    bmp.Fill(side * side * 3);
    folder.Write("x.bmp", bmp.Bytes());
    std::vector<std::string> maps;
    std::string prefix;
    for (int i = 0; i < state.range(0); ++i) {
        const std::string link = "link" + std::to_string(i) + ".bmp";
        fs::create_symlink("x.bmp", folder.File(link));
        maps.push_back(i % 2 ? link : prefix + "x.bmp");
        prefix += "./";
    }
    LoadRepeatedly(state, folder, ModelNaming(maps));
}
BENCHMARK(BM_SpellingsOfOneImage)
    ->ArgName("spellings")
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

// The editor chunk of `count` copies of one record chunk.
std::vector<std::uint8_t> Records(std::size_t count, const std::vector<std::uint8_t>& record) {
    return cw::Model([&](cw::Writer& w) {
        for (std::size_t i = 0; i < count; ++i)
            w.Raw(record);
    });
}

void BM_EmptyMaterials(benchmark::State& state) {
    Folder folder;
    LoadRepeatedly(state, folder,
                   Records(static_cast<std::size_t>(state.range(0)), {0xFF, 0xAF, 6, 0, 0, 0}));
}
BENCHMARK(BM_EmptyMaterials)
    ->ArgName("records")
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_EmptyObjects(benchmark::State& state) {
    Folder folder;
    LoadRepeatedly(state, folder,
                   Records(static_cast<std::size_t>(state.range(0)), {0x00, 0x40, 7, 0, 0, 0, 0}));
}
BENCHMARK(BM_EmptyObjects)
    ->ArgName("records")
    ->Arg(500000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
