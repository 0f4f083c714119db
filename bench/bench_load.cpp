// Loading and preparing a large model (40 meshes of 65,000 faces with
// mapping coordinates and several materials, no upload) against only
// reading the same file's bytes. The target: within 4 times the bare read.
#include "app/globals.h"
#include "bench/grid_model.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "platform/headless.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kMeshes = 40;

// A wavy grid per mesh, each shifted one unit along x.
std::vector<std::uint8_t> LargeModel() {
    return gridmodel::Model(kMeshes, [](int mesh, int column, int row) {
        float x = column * 0.1f + mesh, y = row * 0.1f;
        return chunkwriter::Vec3{x, y, 0.3f * std::sin(x) * std::cos(y)};
    });
}

struct Fixture {
    Fixture() {
        directory = gridmodel::TemporaryFolder("bench-load");
        path = directory + "/large.3ds";
        std::vector<std::uint8_t> bytes = LargeModel();
        size = bytes.size();
        if (!gridmodel::Write(directory, "large.3ds", bytes))
            std::abort();
        if (!recording::CreateWindowlessDevice(&g_d3d, &g_device))
            std::abort();
    }
    ~Fixture() {
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }
    std::string directory, path;
    std::size_t size = 0;
};

Fixture& Large() {
    static Fixture fixture;
    return fixture;
}

double g_bareSeconds = 0, g_loadSeconds = 0;

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_BareRead(benchmark::State& state) {
    Fixture& f = Large();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        FILE* file = std::fopen(f.path.c_str(), "rb");
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[f.size]);
        std::size_t got = std::fread(bytes.get(), 1, f.size, file);
        std::fclose(file);
        benchmark::DoNotOptimize(bytes.get());
        if (got != f.size)
            state.SkipWithError("short read");
    }
    double seconds = Seconds(std::chrono::steady_clock::now() - start) / state.iterations();
    // The best run of each, over repetitions too, for the closing ratio.
    g_bareSeconds = g_bareSeconds > 0 ? std::min(g_bareSeconds, seconds) : seconds;
    state.SetBytesProcessed(state.iterations() * f.size);
}

void BM_LoadAndPrepare(benchmark::State& state) {
    Fixture& f = Large();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        headless::ClearMessageBoxes();
        Model3ds model(f.path.c_str());
        benchmark::DoNotOptimize(&model.meshes);
        if (model.meshes.size() != kMeshes || !headless::MessageBoxes().empty())
            state.SkipWithError("the model did not load cleanly");
    }
    double seconds = Seconds(std::chrono::steady_clock::now() - start) / state.iterations();
    g_loadSeconds = g_loadSeconds > 0 ? std::min(g_loadSeconds, seconds) : seconds;
    state.SetBytesProcessed(state.iterations() * f.size);
    if (g_bareSeconds > 0)
        state.counters["x_bare_read"] = seconds / g_bareSeconds;
}

BENCHMARK(BM_BareRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadAndPrepare)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("model file: %d meshes of %d faces, %.1f MB\n", kMeshes, gridmodel::kFacesPerMesh,
                Large().size / 1e6);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_bareSeconds > 0 && g_loadSeconds > 0)
        std::printf("best load and prepare: %.2f ms, best bare read: %.2f ms, ratio %.2f (target 4 "
                    "or less)\n",
                    g_loadSeconds * 1e3, g_bareSeconds * 1e3, g_loadSeconds / g_bareSeconds);
    return 0;
}
