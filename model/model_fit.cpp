#include "model/model_fit.h"

#include "model/model3ds.h"

#include <algorithm>
#include <cmath>
#include <limits>

D3DMATRIX ModelFit::Matrix() const {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = scale;
    m._41 = -center[0] * scale;
    m._42 = -center[1] * scale;
    m._43 = -center[2] * scale;
    m._44 = 1;
    return m;
}

ModelFit FitModel(const Model3ds& model, float radius) {
    // Double precision: the corners of a box of huge coordinates may be
    // finite floats while their differences are not.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    double low[3] = {kInfinity, kInfinity, kInfinity};
    double high[3] = {-kInfinity, -kInfinity, -kInfinity};
    bool any = false;
    // What is drawn: the finite corners of faces. Vertices no face uses
    // (helpers, garbage) and coordinates that are not numbers say nothing
    // about where the model is.
    for (const MeshRecord& mesh : model.meshes) {
        if (!mesh.vertices || !mesh.faces)
            continue;
        for (std::uint32_t i = 0; i < mesh.faceCount * 3; ++i) {
            const std::uint32_t vertex = mesh.faces[i];
            if (vertex >= mesh.vertexCount)
                continue;
            const float* p = &mesh.vertices[vertex * 3];
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
                continue;
            for (int axis = 0; axis < 3; ++axis) {
                low[axis] = std::min(low[axis], double(p[axis]));
                high[axis] = std::max(high[axis], double(p[axis]));
            }
            any = true;
        }
    }
    if (!any)
        return {};

    ModelFit fit;
    fit.framed = true;
    double squared = 0;
    for (int axis = 0; axis < 3; ++axis) {
        fit.center[axis] = static_cast<float>((low[axis] + high[axis]) / 2);
        const double half = (high[axis] - low[axis]) / 2;
        squared += half * half;
    }
    const double scale = radius / std::sqrt(squared);
    // A single point has no size to fit; a denormal-sized box would need a
    // scale beyond float.
    if (std::isfinite(scale) && scale <= std::numeric_limits<float>::max())
        fit.scale = static_cast<float>(scale);
    return fit;
}

void ApplyFit(Model3ds& model, const ModelFit& fit) {
    for (MeshRecord& mesh : model.meshes) {
        if (!mesh.vertices)
            continue;
        float* v = mesh.vertices.get();
        for (std::uint32_t i = 0; i < mesh.vertexCount * 3; ++i)
            v[i] = static_cast<float>((double(v[i]) - fit.center[i % 3]) * fit.scale);
    }
}
