/*
 * Builds the orbit camera from a translation and a mirror, then premultiplies the turns, so that
 * with row vectors the turn multiplied in last acts first on a point.
 */
#include "viewer/matrix4.h"

#include <cmath>

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

} // namespace

Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b) {
    // The product is collected apart from both inputs, so the rotations can pass *this and assign
    // the result back to it.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    return r;
}

void Matrix4::RotateX(float degrees) {
    float c = std::cos(degrees * kRadiansPerDegree);
    float s = std::sin(degrees * kRadiansPerDegree);
    Matrix4 rx;
    rx.m[1][1] = c;
    rx.m[1][2] = s;
    rx.m[2][1] = -s;
    rx.m[2][2] = c;
    *this = Multiply(rx, *this);
}

void Matrix4::RotateY(float degrees) {
    float c = std::cos(degrees * kRadiansPerDegree);
    float s = std::sin(degrees * kRadiansPerDegree);
    Matrix4 ry;
    ry.m[0][0] = c;
    ry.m[0][2] = -s;
    ry.m[2][0] = s;
    ry.m[2][2] = c;
    *this = Multiply(ry, *this);
}

Matrix4 OrbitWorldMatrix(float pitch, float yaw, float distance) {
    Matrix4 mirror;
    mirror.m[2][2] = -1;
    Matrix4 translation;
    translation.m[3][2] = -distance;
    // With distance 5, a point at z = 1 is moved to -4, then mirrored to 4.
    Matrix4 w = Matrix4::Multiply(translation, mirror);
    w.RotateX(pitch);
    w.RotateY(yaw);
    return w;
}
