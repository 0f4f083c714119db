// Reading a file of N empty materials and one mesh with N face material
// groups that name none of them: the lookup of each group's material must
// not scan the materials, so the time per material stays flat as N grows.
#include "app/globals.h"
#include "model/model3ds.h"
#include "platform/headless.h"
#include "tools/chunk_writer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace cw = chunkwriter;

std::vector<std::uint8_t> ManyMaterials(int count) {
    return cw::Model([&](cw::Writer& w) {
        for (int i = 0; i < count; ++i)
            w.Material({});
        cw::MeshSpec mesh{
            .name = "M", .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, .faces = {{0, 1, 2}}};
        mesh.groups.assign(static_cast<std::size_t>(count), cw::FaceGroup{"none", {}});
        w.Object(mesh);
    });
}

void BM_ManyMaterialsAndGroups(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> bytes = ManyMaterials(count);
    for (auto _ : state) {
        g_initFailed = 0;
        Model3ds model("many.3ds", bytes.data(), bytes.size());
        benchmark::DoNotOptimize(&model.meshes);
        if (model.materials.size() != static_cast<std::size_t>(count) || model.meshes.size() != 1 ||
            model.meshes[0].materialIndex != -1)
            state.SkipWithError("the model did not load as expected");
    }
    state.SetComplexityN(count);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

BENCHMARK(BM_ManyMaterialsAndGroups)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
