// Framing: a table of models and the fit each gets, and the fit folded into
// the vertices.
#include "model/model_fit.h"
#include "tests/model/model_fixture.h"

#include <cmath>
#include <limits>
#include <ostream>

namespace {

struct FitRow {
    const char* name;
    std::vector<cw::Vec3> vertices; // in the file's axes (z up)
    std::vector<cw::Face> faces;    // what is drawn: only their corners count
    float center[3];                // in the viewer's axes: (x, z, -y)
    float scale;                    // for a sphere of radius 1
    bool framed;
};

void PrintTo(const FitRow& row, std::ostream* out) {
    *out << row.name;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

const FitRow kFitRows[] = {
    // Sides 2, 4, 2: half-diagonal sqrt(6).
    {"Offset",
     {{10, 20, 30}, {12, 22, 34}, {11, 21, 31}},
     {{0, 1, 2}},
     {11, 32, -21},
     0.40824829f,
     true},
    {"Tiny",
     {{0, 0, 0}, {0.001f, 0.001f, 0.001f}},
     {{0, 1, 1}},
     {0.0005f, 0.0005f, -0.0005f},
     1154.7005f,
     true},
    {"Huge",
     {{-5000, -5000, -5000}, {5000, 5000, 5000}},
     {{0, 1, 0}},
     {0, 0, 0},
     1.1547005e-4f,
     true},
    // Nothing in z: a 4 x 3 rectangle, half-diagonal 2.5.
    {"Flat", {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}}, {{0, 1, 2}}, {2, 0, -1.5f}, 0.4f, true},
    {"SinglePoint", {{3, 4, 5}}, {{0, 0, 0}}, {3, 5, -4}, 1, true},
    {"Empty", {}, {}, {0, 0, 0}, 1, false},
    // Differences beyond float range are still measured.
    {"FloatRange", {{-3e38f, 0, 0}, {3e38f, 0, 0}}, {{0, 1, 1}}, {0, 0, 0}, 1 / 3e38f, true},
    // Vertices no face uses, whatever they hold, and corners that are not
    // numbers leave the fit of the Flat row.
    {"UnusedAndNotFinite",
     {{0, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, 2e35f, 0}, {kNaN, 0, 0}, {kInf, 1, 1}, {-900, 5, 5}},
     {{0, 1, 2}, {0, 4, 5}, {2, 1, 5}},
     {2, 0, -1.5f},
     0.4f,
     true},
    {"NoFaces", {{3, 4, 5}, {6, 7, 8}}, {}, {0, 0, 0}, 1, false},
    {"OnlyNotFinite", {{kInf, 0, 0}, {0, kNaN, 0}}, {{0, 1, 1}}, {0, 0, 0}, 1, false},
};

class FitTest : public ModelTest, public testing::WithParamInterface<FitRow> {};

void ExpectFit(const ModelFit& fit, const float center[3], float scale) {
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(fit.center[axis], center[axis], 1e-6 * (1 + std::fabs(center[axis])))
            << "axis " << axis;
    EXPECT_NEAR(fit.scale, scale, 1e-6 * scale);
}

TEST_P(FitTest, CentresTheBoxAndScalesItsSphereToTheRadius) {
    const FitRow& row = GetParam();
    Load(cw::Model([&](cw::Writer& w) {
        if (!row.vertices.empty())
            w.Object({.name = "m", .vertices = row.vertices, .faces = row.faces});
    }));
    ASSERT_EQ(g_initFailed, 0);
    const ModelFit fit = FitModel(*model, 1);
    ExpectFit(fit, row.center, row.scale);
    EXPECT_EQ(fit.framed, row.framed);
}

INSTANTIATE_TEST_SUITE_P(Rows, FitTest, testing::ValuesIn(kFitRows),
                         [](const testing::TestParamInfo<FitRow>& info) {
                             return std::string(info.param.name);
                         });

// Two meshes make one box; folded in, the fit puts the box's corners on the
// sphere, leaves every normal as it was, and moves each point where the
// matrix form does.
TEST_F(ModelTest, FoldedFitMovesPositionsOnlyAndMatchesItsMatrix) {
    Load(cw::Model([](cw::Writer& w) {
        w.Object(Triangle("a"));
        w.Object(
            {.name = "b", .vertices = {{-1, -1, 2}, {0, 0, 2}, {-1, 0, 2}}, .faces = {{0, 1, 2}}});
    }));
    ASSERT_EQ(g_initFailed, 0);
    std::vector<std::vector<float>> before;
    std::vector<std::vector<float>> normals;
    for (const MeshRecord& mesh : model->meshes) {
        before.emplace_back(mesh.vertices.get(), mesh.vertices.get() + mesh.vertexCount * 3);
        normals.emplace_back(mesh.normals.get(), mesh.normals.get() + mesh.vertexCount * 3);
    }
    const ModelFit fit = FitModel(*model, 2);
    const D3DMATRIX m = fit.Matrix();
    ApplyFit(*model, fit);

    float low[3] = {1e9f, 1e9f, 1e9f};
    float high[3] = {-1e9f, -1e9f, -1e9f};
    for (std::size_t k = 0; k < model->meshes.size(); ++k) {
        const MeshRecord& mesh = model->meshes[k];
        EXPECT_EQ(std::vector<float>(mesh.normals.get(), mesh.normals.get() + mesh.vertexCount * 3),
                  normals[k]);
        for (std::uint32_t i = 0; i < mesh.vertexCount; ++i) {
            const float* p = &before[k][i * 3];
            const float* q = &mesh.vertices[i * 3];
            EXPECT_NEAR(q[0], p[0] * m._11 + m._41, 1e-5);
            EXPECT_NEAR(q[1], p[1] * m._22 + m._42, 1e-5);
            EXPECT_NEAR(q[2], p[2] * m._33 + m._43, 1e-5);
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], q[axis]);
                high[axis] = std::max(high[axis], q[axis]);
            }
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(low[axis], -high[axis], 1e-6) << "axis " << axis;
    EXPECT_NEAR(std::hypot(high[0], high[1], high[2]), 2, 1e-5);
}

} // namespace
