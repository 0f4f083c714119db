// What drawing a file as its author made it costs at 2.08 M triangles (32
// meshes of 65,000 faces), on the recording device: loading and preparing,
// and the first frame (upload and one draw), for a plain file drawn as the
// bundled model is, the same file drawn as authored, and a file whose
// faces carry smoothing groups (a hard edge every tenth row) and four
// materials taken in turn, drawn as authored.
#include "app/globals.h"
#include "bench/grid_model.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "model/model_fit.h"
#include "platform/headless.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace cw = chunkwriter;

constexpr int kMeshes = 32;

cw::Vec3 Wave(int mesh, int column, int row) {
    const float x = column * 0.1f + mesh, y = row * 0.1f;
    return {x, y, 0.3f * std::sin(x) * std::cos(y)};
}

// Smoothing groups by bands of ten rows, two bits alternating; faces take
// the four materials in turn.
void Authored(cw::MeshSpec& mesh) {
    const char* materials[] = {"Quartz", "Rock", "Moss", "Sand"};
    mesh.groups.clear();
    for (int g = 0; g < 4; ++g) {
        cw::FaceGroup group{materials[g], {}};
        for (std::size_t f = g; f < mesh.faces.size(); f += 4)
            group.faces.push_back(static_cast<std::uint16_t>(f));
        mesh.groups.push_back(group);
    }
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
        const std::size_t row = f / (2 * gridmodel::kColumns);
        mesh.smoothing.push_back(1u << (row / 10 % 2));
    }
}

struct Fixture {
    Fixture() {
        directory = gridmodel::TemporaryFolder("bench-authored");
        if (!gridmodel::Write(directory, "plain.3ds", gridmodel::Model(kMeshes, Wave)) ||
            !gridmodel::Write(directory, "authored.3ds", gridmodel::Model(kMeshes, Wave, Authored)))
            std::abort();
        if (!recording::CreateWindowlessDevice(&g_d3d, &g_device))
            std::abort();
    }
    ~Fixture() {
        std::error_code error;
        std::filesystem::remove_all(directory, error);
    }
    std::string directory;
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

struct Case {
    const char* file;
    bool authored;
};
constexpr Case kCases[] = {{"plain.3ds", false}, {"plain.3ds", true}, {"authored.3ds", true}};

// As the viewer loads a model: read and prepared, then, for a file the
// user chose, framed.
Model3ds* Load(const Case& c) {
    const std::string path = Files().directory + "/" + c.file;
    auto* model = new Model3ds(path.c_str());
    if (c.authored) {
        ApplyFit(*model, FitModel(*model, 2));
        model->drawAsAuthored = true;
    }
    return model;
}

void BM_Load(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    for (auto _ : state) {
        headless::ClearMessageBoxes();
        Model3ds* model = Load(c);
        benchmark::DoNotOptimize(&model->meshes);
        state.PauseTiming();
        if (model->meshes.size() != kMeshes || g_initFailed)
            state.SkipWithError("the model did not load cleanly");
        delete model;
        state.ResumeTiming();
    }
}

void BM_FirstFrame(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    for (auto _ : state) {
        state.PauseTiming();
        Model3ds* model = Load(c);
        state.ResumeTiming();
        if (!model->CreateBuffers())
            state.SkipWithError("the upload failed");
        model->Draw(true, true, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
        state.PauseTiming();
        state.counters["draw_calls"] = double(recording::CallsNamed("DrawPrimitive").size());
        recording::ClearCalls();
        delete model;
        state.ResumeTiming();
    }
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgName("plain_bundled_plain_authored_smoothing_runs")->DenseRange(0, 2);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

BENCHMARK(BM_Load)->Apply(Cases);
BENCHMARK(BM_FirstFrame)->Apply(Cases);

} // namespace

BENCHMARK_MAIN();
