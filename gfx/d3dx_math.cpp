// The two projection matrices, in Direct3D's row-vector form (a point is
// multiplied from the left; depth maps to 0 ... 1).
#include "gfx/d3dx8.h"

#include <cmath>
#include <cstring>

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn,
                                       float zf) {
    const float s = 1.0f / std::tan(fovY / 2.0f);
    std::memset(out, 0, sizeof(*out));
    out->_11 = s / aspect;
    out->_22 = s;
    out->_33 = zf / (zf - zn);
    out->_34 = 1.0f;
    out->_43 = -zn * zf / (zf - zn);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t,
                                       float zn, float zf) {
    std::memset(out, 0, sizeof(*out));
    out->_11 = 2.0f / (r - l);
    out->_22 = 2.0f / (t - b);
    out->_33 = 1.0f / (zf - zn);
    out->_41 = (l + r) / (l - r);
    out->_42 = (t + b) / (b - t);
    out->_43 = zn / (zn - zf);
    out->_44 = 1.0f;
    return out;
}
