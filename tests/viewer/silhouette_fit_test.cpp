// Framing a picture by the model's outline at its view.
#include "gfx/d3dx8.h"
#include "model/model3ds.h"
#include "tools/chunk_writer.h"
#include "viewer/matrix4.h"
#include "viewer/silhouette_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

namespace cw = chunkwriter;

// A model of one object from bytes in memory, prepared as a file's is.
std::unique_ptr<Model3ds> Load(const cw::MeshSpec& mesh) {
    const std::vector<std::uint8_t> bytes = cw::Model([&](cw::Writer& w) { w.Object(mesh); });
    return std::make_unique<Model3ds>("mem.3ds", bytes.data(), bytes.size());
}

// A box of the given half sides around `at`, in the file's axes.
cw::MeshSpec Box(cw::Vec3 at, cw::Vec3 half) {
    cw::MeshSpec box;
    box.name = "box";
    for (int i = 0; i < 8; ++i)
        box.vertices.push_back({at.x + (i & 1 ? half.x : -half.x),
                                at.y + (i & 2 ? half.y : -half.y),
                                at.z + (i & 4 ? half.z : -half.z)});
    box.faces = {{0, 1, 3}, {0, 3, 2}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                 {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 3, 7}, {1, 7, 5}};
    return box;
}

struct Outline {
    float left = 1e9f, right = -1e9f, bottom = 1e9f, top = -1e9f;
    float nearest = 1e9f;
};

// Where the fitted model's face corners land, through the viewer's own
// camera and projection.
Outline Project(const Model3ds& model, const ModelFit& fit, float aspect, float pitch, float yaw) {
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.7853982f, aspect, 0.1f, 100.0f);
    const Matrix4 w = OrbitWorldMatrix(pitch, yaw, 5);
    Outline o;
    for (const MeshRecord& mesh : model.meshes) {
        for (std::uint32_t i = 0; i < mesh.faceCount * 3; ++i) {
            const float* v = &mesh.vertices[mesh.faces[i] * 3];
            float p[3];
            for (int a = 0; a < 3; ++a)
                p[a] = (v[a] - fit.center[a]) * fit.scale;
            float q[3];
            for (int c = 0; c < 3; ++c)
                q[c] = p[0] * w.m[0][c] + p[1] * w.m[1][c] + p[2] * w.m[2][c] + w.m[3][c];
            const float x = q[0] * projection._11 / q[2];
            const float y = q[1] * projection._22 / q[2];
            o.left = std::min(o.left, x);
            o.right = std::max(o.right, x);
            o.bottom = std::min(o.bottom, y);
            o.top = std::max(o.top, y);
            o.nearest = std::min(o.nearest, q[2]);
        }
    }
    return o;
}

TEST(SilhouetteFit, TheOutlineFillsTheShareOfTheLimitingSideCentredAtAnyView) {
    struct Row {
        const char* name;
        cw::MeshSpec mesh;
        float aspect, pitch, yaw;
    };
    // A slab far from the origin, and a unit cube with a vertex no face
    // uses far away, which says nothing about where the model is.
    cw::MeshSpec cube = Box({0, 0, 0}, {1, 1, 1});
    cube.vertices.push_back({1e6f, 1e6f, 1e6f});
    const Row rows[] = {
        {"SlabFromTheFront", Box({3000, -200, 50}, {500, 40, 10}), 4.0f / 3, 0, 0},
        {"SlabThreeQuarters", Box({3000, -200, 50}, {500, 40, 10}), 1, 20, 30},
        {"SlabFromBelowInAPortrait", Box({3000, -200, 50}, {500, 40, 10}), 0.5f, -45, 90},
        {"CubeWithAStrayVertex", cube, 1, 20, 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<Model3ds> model = Load(row.mesh);
        const ModelFit fit = FitSilhouette(*model, row.aspect, row.pitch, row.yaw, 0.9f);
        ASSERT_TRUE(fit.framed);
        const Outline o = Project(*model, fit, row.aspect, row.pitch, row.yaw);
        EXPECT_NEAR(std::max(o.right - o.left, o.top - o.bottom) / 2, 0.9f, 0.005f);
        EXPECT_NEAR((o.left + o.right) / 2, 0, 0.005f);
        EXPECT_NEAR((o.bottom + o.top) / 2, 0, 0.005f);
    }
}

// A long rod seen end-on has a tiny outline: it grows only until its near
// end is a fifth of the distance from the eye, never through the near plane.
TEST(SilhouetteFit, AModelSeenEndOnStopsShortOfTheEye) {
    const std::unique_ptr<Model3ds> model = Load(Box({0, 0, 0}, {0.01f, 0.01f, 100}));
    // The rod's length is the file's z, the viewer's y: seen from above.
    const ModelFit fit = FitSilhouette(*model, 1, 90, 0, 0.9f);
    const Outline o = Project(*model, fit, 1, 90, 0);
    EXPECT_NEAR(o.nearest, 1.0f, 0.01f);
    EXPECT_LT(std::max(o.right - o.left, o.top - o.bottom) / 2, 0.9f);
}

TEST(SilhouetteFit, NothingToFitGivesTheIdentity) {
    cw::MeshSpec empty;
    empty.name = "helper";
    empty.vertices = {{1, 2, 3}};
    const std::unique_ptr<Model3ds> model = Load(empty);
    const ModelFit fit = FitSilhouette(*model, 1, 20, 30, 0.9f);
    EXPECT_FALSE(fit.framed);
    EXPECT_EQ(fit.scale, 1);
    EXPECT_EQ(fit.center[0], 0);
}

} // namespace
