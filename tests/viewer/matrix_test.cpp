#include "viewer/matrix4.h"

#include <gtest/gtest.h>

namespace {

struct Point {
    float x, y, z;
};

// p * M for the row vector (x, y, z, 1); the fourth column of these
// matrices is (0, 0, 0, 1).
Point Transform(const Matrix4& m, Point p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

struct WorldCase {
    float pitch, yaw, distance;
    Point model;
    Point world; // worked out by hand
};

TEST(OrbitWorldMatrix, TurnsByYawThenPitchThenPutsTheModelAheadMirrored) {
    const WorldCase cases[] = {
        // No turn: (x, y, z) -> (x, y, distance - z).
        {0, 0, 5, {0, 0, 0}, {0, 0, 5}},
        {0, 0, 5, {1, 2, 3}, {1, 2, 2}},
        {0, 0, 0, {0, 0, 0.5f}, {0, 0, -0.5f}},
        // Yaw 90: +X turns to -Z, which the mirror sends away from the eye.
        {0, 90, 5, {1, 0, 0}, {0, 0, 6}},
        {0, 90, 5, {0, 0, 1}, {1, 0, 5}},
        // Pitch 90: +Y turns to +Z (toward the eye), +Z to -Y.
        {90, 0, 5, {0, 1, 0}, {0, 0, 4}},
        {90, 0, 5, {0, 0, 1}, {0, -1, 5}},
        // Both: yaw acts first (+X -> -Z), then pitch (-Z -> +Y).
        {90, 90, 5, {1, 0, 0}, {0, 1, 5}},
        {-90, 90, 2, {1, 0, 0}, {0, -1, 2}},
        {0, 180, 5, {1, 2, 3}, {-1, 2, 8}},
    };
    for (const WorldCase& c : cases) {
        Point p = Transform(OrbitWorldMatrix(c.pitch, c.yaw, c.distance), c.model);
        SCOPED_TRACE(testing::Message()
                     << "pitch " << c.pitch << " yaw " << c.yaw << " distance " << c.distance
                     << " point (" << c.model.x << ", " << c.model.y << ", " << c.model.z << ")");
        EXPECT_NEAR(p.x, c.world.x, 1e-5f);
        EXPECT_NEAR(p.y, c.world.y, 1e-5f);
        EXPECT_NEAR(p.z, c.world.z, 1e-5f);
    }
}

TEST(OrbitWorldMatrix, AtRestIsTheMirrorMovedAhead) {
    Matrix4 w = OrbitWorldMatrix(0, 0, 5);
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 5, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(w.m[i][j], expected[i][j]) << i << "," << j;
}

TEST(Matrix4, RotationsMultiplyFromTheLeft) {
    Matrix4 m;
    m.m[3][0] = 7; // a translation: Rx * M and Ry * M leave the fourth row alone
    m.RotateX(30);
    m.RotateY(45);
    EXPECT_EQ(m.m[3][0], 7);
    // The rotation set last acts first: Y turns +X to (c45, 0, -s45), and X
    // then takes -s45 of its third row (0, -s30, c30).
    Point p = Transform(m, {1, 0, 0});
    float c45 = 0.70710678f;
    EXPECT_NEAR(p.x, c45 + 7, 1e-5f);
    EXPECT_NEAR(p.y, c45 * 0.5f, 1e-5f);
    EXPECT_NEAR(p.z, -c45 * 0.8660254f, 1e-5f);

    Matrix4 a, b;
    a.m[0][1] = 2;
    b.m[1][2] = 3;
    Matrix4 ab = Matrix4::Multiply(a, b);
    EXPECT_EQ(ab.m[0][2], 6); // a's row 0 times b's column 2
    EXPECT_EQ(Matrix4::Multiply(b, a).m[0][2], 0);
}

} // namespace
