// A 4 x 4 matrix in Direct3D's row-vector form (translation in the fourth
// row), laid out like D3DMATRIX.
#pragma once

#include "gfx/d3d8.h"

struct Matrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    void RotateX(float degrees); // M <- Rx * M
    void RotateY(float degrees); // M <- Ry * M
    // Product a * b.
    static Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
    const D3DMATRIX* AsD3D() const { return reinterpret_cast<const D3DMATRIX*>(m); }
};
static_assert(sizeof(Matrix4) == sizeof(D3DMATRIX));

// The orbit camera as a world matrix: Ry(yaw) * Rx(pitch) * T(0, 0, -distance)
// * mirror(Z). A model point is turned by yaw, then by pitch, and (x, y, z)
// becomes (x, y, distance - z): the model's +Z axis faces the eye.
Matrix4 OrbitWorldMatrix(float pitch, float yaw, float distance);
