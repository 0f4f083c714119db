// Vertex normals and the turn into y-up axes.
#include "model/prepare.h"

#include "model_fixture.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

using PrepareTest = ModelTest;

// Copies the three floats of one vertex so that a test can compare them as a vector. The mesh must
// already have normals, and the index is not checked.
std::vector<float> Normal(const MeshRecord& mesh, int vertex) {
    const float* n = mesh.normals.get() + vertex * 3;
    return {n[0], n[1], n[2]};
}

TEST_F(PrepareTest, SingleTriangleFacesUpAfterTheAxisTurn) {
    Model3ds& m = Load(cw::Model([](cw::Writer& w) { w.Object(Triangle("T")); }));
    ASSERT_EQ(m.meshes.size(), 1u);
    // The file's face normal is (0, 0, 1), and the turn takes (x, y, z) to (x, z, -y), giving (0,
    // 1, -0). Vector equality treats -0 and 0 as equal, so the sign written here documents the
    // turn but is not tested.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Normal(m.meshes[0], i), (std::vector<float>{0, 1, -0.0f}));
}

TEST_F(PrepareTest, SharedVerticesLeanTowardTheLargerFace) {
    // Two triangles on the edge (0,0,0)-(1,0,0): one in the z = 0 plane,
    // one in the y = 0 plane with twice the area.
    MeshRecord mesh;
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, -2, 5, 5, 5};
    const std::uint16_t faces[] = {0, 1, 2, 0, 1, 3};
    // The record is filled by hand instead of through Load, which would also turn the axes, so the
    // normals can be checked in the file's own axes first.
    mesh.vertexCount = 5;
    mesh.faceCount = 2;
    mesh.vertices.reset(new float[15]);
    std::memcpy(mesh.vertices.get(), vertices, sizeof vertices);
    mesh.faces.reset(new std::uint16_t[6]);
    std::memcpy(mesh.faces.get(), faces, sizeof faces);
    ASSERT_TRUE(ComputeMeshNormals(mesh));

    // Face normals (0, 0, 1) and (0, 2, 0): the shared corners get their
    // normalised sum, the others their own face's unit normal.
    const float s = 1 / std::sqrt(5.0f);
    // The sum is (0, 2, 1) with length sqrt(5), so the corners expect about (0, 0.894, 0.447).
    // Averaging unit normals instead would give 0.707 for both and lose the weighting by area.
    for (int shared : {0, 1}) {
        std::vector<float> n = Normal(mesh, shared);
        EXPECT_NEAR(n[0], 0, 1e-6);
        EXPECT_NEAR(n[1], 2 * s, 1e-6);
        EXPECT_NEAR(n[2], s, 1e-6);
    }
    EXPECT_EQ(Normal(mesh, 2), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(Normal(mesh, 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(Normal(mesh, 4), (std::vector<float>{0, 0, 0})) << "a vertex no face uses";

    ConvertMeshAxes(mesh);
    EXPECT_EQ(Normal(mesh, 4), (std::vector<float>{0, 0, -0.0f}));
    EXPECT_EQ(Normal(mesh, 2), (std::vector<float>{0, 1, -0.0f}));
    // The turn is a rotation, not a mirroring, so the winding stays right and the indices must
    // come through unchanged.
    EXPECT_EQ(std::vector<std::uint16_t>(mesh.faces.get(), mesh.faces.get() + 6),
              std::vector<std::uint16_t>(faces, faces + 6));
}

TEST_F(PrepareTest, AxisTurnMovesPositionsOnlyAndKeepsMapping) {
    Model3ds& m = Load(cw::Model([](cw::Writer& w) {
        w.Object({.name = "P",
                  .vertices = {{1, 2, 3}, {4, 5, 6}},
                  .texCoords = {{0.5f, 0.25f}, {0.75f, 1}}});
    }));
    ASSERT_EQ(m.meshes.size(), 1u);
    const MeshRecord& mesh = m.meshes[0];
    EXPECT_EQ(std::vector<float>(mesh.vertices.get(), mesh.vertices.get() + 6),
              (std::vector<float>{1, 3, -2, 4, 6, -5}));
    EXPECT_EQ(std::vector<float>(mesh.texCoords.get(), mesh.texCoords.get() + 4),
              (std::vector<float>{0.5f, 0.25f, 0.75f, 1}));
    // A mesh without faces still gets a normals array, filled with zeros.
    EXPECT_EQ(Normal(mesh, 0), (std::vector<float>{0, 0, 0}));
}

// The normals by the plain method: for every vertex, scan all faces in order.
std::vector<float> ScanNormals(const MeshRecord& mesh) {
    std::vector<float> normals(mesh.vertexCount * 3);
    std::vector<float> faceNormals(mesh.faceCount * 3);
    const float* v = mesh.vertices.get();
    const std::uint16_t* f = mesh.faces.get();
    for (std::uint32_t i = 0; i < mesh.faceCount; ++i) {
        const float* p0 = v + f[i * 3] * 3;
        const float* p1 = v + f[i * 3 + 1] * 3;
        const float* p2 = v + f[i * 3 + 2] * 3;
        float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // The cross product is left unnormalised: its length is twice the triangle's area, which
        // is what gives larger faces more weight.
        faceNormals[i * 3] = e1[1] * e2[2] - e1[2] * e2[1];
        faceNormals[i * 3 + 1] = e1[2] * e2[0] - e1[0] * e2[2];
        faceNormals[i * 3 + 2] = e1[0] * e2[1] - e1[1] * e2[0];
    }
    for (std::uint32_t vertex = 0; vertex < mesh.vertexCount; ++vertex) {
        float sum[3] = {0, 0, 0};
        int count = 0;
        for (std::uint32_t i = 0; i < mesh.faceCount; ++i) {
            // A face that names the vertex twice or three times still counts once. Its own normal
            // is zero, but the count sets the divisor below and so can change the rounding.
            if (f[i * 3] == vertex || f[i * 3 + 1] == vertex || f[i * 3 + 2] == vertex) {
                for (int k = 0; k < 3; ++k)
                    sum[k] += faceNormals[i * 3 + k];
                ++count;
            }
        }
        // For a vertex no face uses, the count is 0 and the inverse infinite; 0 times infinity is
        // NaN, which the length test below turns into a zero normal.
        float inverse = 1.0f / static_cast<float>(count);
        for (float& s : sum)
            s *= inverse;
        float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        for (int k = 0; k < 3; ++k)
            normals[vertex * 3 + k] = (length == 0 || std::isnan(length)) ? 0 : sum[k] / length;
    }
    return normals;
}

TEST_F(PrepareTest, LinearNormalsEqualTheFullScanBitForBit) {
    // The fixed seed repeats the same meshes on every run, so a failing round can be reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::uniform_int_distribution<int> sizes(1, 300);
        MeshRecord mesh;
        mesh.vertexCount = sizes(random);
        // At least three faces, so the indices 0 to 5 overwritten below always exist.
        mesh.faceCount = sizes(random) * 3;
        mesh.vertices.reset(new float[mesh.vertexCount * 3]);
        mesh.faces.reset(new std::uint16_t[mesh.faceCount * 3]);
        std::uniform_real_distribution<float> coordinate(-100, 100);
        for (std::uint32_t i = 0; i < mesh.vertexCount * 3; ++i)
            mesh.vertices[i] = coordinate(random);
        // Few distinct vertices per round make faces that name one twice or
        // three times, and vertices that many faces share.
        std::uniform_int_distribution<int> vertex(0, mesh.vertexCount - 1);
        for (std::uint32_t i = 0; i < mesh.faceCount * 3; ++i)
            mesh.faces[i] = static_cast<std::uint16_t>(vertex(random));
        // Makes sure of both degenerate kinds in every round: face 0 names a vertex twice, face 1
        // names one three times.
        mesh.faces[0] = mesh.faces[1];
        mesh.faces[3] = mesh.faces[4] = mesh.faces[5];

        std::vector<float> expected = ScanNormals(mesh);
        ASSERT_TRUE(ComputeMeshNormals(mesh));
        // Comparing bytes also tells -0 from 0 and catches a last-bit difference, so
        // ComputeMeshNormals has to match this scan's rounding, which depends on the order in
        // which face normals are added.
        ASSERT_EQ(std::memcmp(mesh.normals.get(), expected.data(), expected.size() * 4), 0);
        for (std::uint32_t i = 0; i < mesh.vertexCount; ++i) {
            std::vector<float> n = Normal(mesh, i);
            float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Zero is allowed for vertices without faces or with only degenerate ones.
            EXPECT_TRUE(length == 0 || std::fabs(length - 1) < 1e-5) << i;
        }
    }
}

TEST_F(PrepareTest, HugeCoordinatesStillGiveUnitOrZeroNormals) {
    // Face normals of about 1e36 square to infinity.
    Model3ds& m = Load(cw::Model([](cw::Writer& w) {
        w.Object(
            {.name = "Huge",
             .vertices =
                 {{0, 0, 0}, {1e18f, 0, 0}, {0, 1e18f, 0}, {1e38f, 1e38f, 0}, {-1e38f, 1e38f, 0}},
             .faces = {{0, 1, 2}, {0, 3, 4}}});
    }));
    const MeshRecord& mesh = m.meshes[0];
    // Vertex 1 belongs only to the first face, whose normal (0, 0, 1e36) still fits a float though
    // its square does not; it must come out as a unit vector, not zero.
    EXPECT_EQ(Normal(mesh, 1), (std::vector<float>{0, 1, -0.0f}));
    // The second face's cross product itself exceeds the float range, about 2e76, so its corners
    // 0, 3 and 4 are only required not to be NaN.
    for (int i = 0; i < 5; ++i) {
        std::vector<float> n = Normal(mesh, i);
        for (float c : n)
            EXPECT_FALSE(std::isnan(c)) << i;
    }
}

} // namespace
