#include "viewer/silhouette_fit.h"

#include "model/model3ds.h"
#include "viewer/matrix4.h"
#include "viewer/viewer_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kFieldOfView = 0.7853981633974483; // as the projection's
constexpr double kDistance = 5.0;
constexpr double kNearest = 1.0; // the camera's near plane is 0.1
constexpr int kRounds = 12;
constexpr double kClose = 0.002; // of the picture's side

struct Bounds {
    double low[2] = {std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity()};
    double high[2] = {-std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity()};
    double nearest = std::numeric_limits<double>::infinity();
};

// What is drawn, as the fit takes it: the finite corners of faces, each
// vertex once.
std::vector<std::vector<std::uint32_t>> DrawnVertices(const Model3ds& model) {
    std::vector<std::vector<std::uint32_t>> drawn(model.meshes.size());
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const MeshRecord& mesh = model.meshes[m];
        if (!mesh.vertices || !mesh.faces)
            continue;
        std::vector<bool> used(mesh.vertexCount);
        for (std::uint32_t i = 0; i < mesh.faceCount * 3; ++i) {
            const std::uint32_t v = mesh.faces[i];
            if (v >= mesh.vertexCount || used[v])
                continue;
            used[v] = true;
            const float* p = &mesh.vertices[v * 3];
            if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]))
                drawn[m].push_back(v);
        }
    }
    return drawn;
}

// Where the drawn vertices land in the picture (-1 to 1 across each side),
// with the model placed by `fit` and turned by the camera `w`.
Bounds Project(const Model3ds& model, const std::vector<std::vector<std::uint32_t>>& drawn,
               const ModelFit& fit, const Matrix4& w, double aspect) {
    const double yScale = 1.0 / std::tan(kFieldOfView / 2);
    const double xScale = yScale / aspect;
    Bounds b;
    for (std::size_t m = 0; m < drawn.size(); ++m) {
        const float* vertices = model.meshes[m].vertices.get();
        for (const std::uint32_t v : drawn[m]) {
            double p[3];
            for (int a = 0; a < 3; ++a)
                p[a] = (double(vertices[v * 3 + a]) - fit.center[a]) * fit.scale;
            double q[3];
            for (int c = 0; c < 3; ++c)
                q[c] = p[0] * w.m[0][c] + p[1] * w.m[1][c] + p[2] * w.m[2][c] + w.m[3][c];
            const double x = q[0] * xScale / q[2];
            const double y = q[1] * yScale / q[2];
            b.low[0] = std::min(b.low[0], x);
            b.high[0] = std::max(b.high[0], x);
            b.low[1] = std::min(b.low[1], y);
            b.high[1] = std::max(b.high[1], y);
            b.nearest = std::min(b.nearest, q[2]);
        }
    }
    return b;
}

} // namespace

ModelFit FitSilhouette(const Model3ds& model, float aspect, float pitch, float yaw, float share) {
    ModelFit fit = FitModel(model, FramedRadius(aspect));
    if (!fit.framed)
        return fit;
    const std::vector<std::vector<std::uint32_t>> drawn = DrawnVertices(model);
    const Matrix4 w = OrbitWorldMatrix(pitch, yaw, static_cast<float>(kDistance));
    const double yScale = 1.0 / std::tan(kFieldOfView / 2);
    const double xScale = yScale / aspect;
    double scale = fit.scale;
    double center[3] = {fit.center[0], fit.center[1], fit.center[2]};
    // The sphere fit already holds the model in view; each round centres
    // the outline and scales it towards `share`, as perspective allows.
    for (int round = 0; round < kRounds; ++round) {
        const Bounds b = Project(model, drawn, fit, w, aspect);
        const double half[2] = {(b.high[0] - b.low[0]) / 2, (b.high[1] - b.low[1]) / 2};
        const double middle[2] = {(b.high[0] + b.low[0]) / 2, (b.high[1] + b.low[1]) / 2};
        const double filled = std::max(half[0], half[1]);
        if (!(filled > 0) || !std::isfinite(filled) || !(b.nearest > 0))
            break;
        const bool done = std::abs(filled - share) < kClose && std::abs(middle[0]) < kClose &&
                          std::abs(middle[1]) < kClose;
        if (done)
            break;
        // A shift of the model's centre by d moves the picture by -d * scale
        // turned by the camera; the camera's turn is a rotation (and a
        // mirror), so its inverse is its transpose.
        const double shift[2] = {middle[0] * kDistance / xScale, middle[1] * kDistance / yScale};
        for (int a = 0; a < 3; ++a)
            center[a] += (shift[0] * w.m[a][0] + shift[1] * w.m[a][1]) / scale;
        // Growing about the centre brings the nearest point closer.
        double grow = share / filled;
        const double reach = kDistance - b.nearest;
        if (reach > 0)
            grow = std::min(grow, (kDistance - kNearest) / reach);
        scale *= grow;
        if (!std::isfinite(scale) || scale > std::numeric_limits<float>::max())
            break;
        fit.scale = static_cast<float>(scale);
        for (int a = 0; a < 3; ++a)
            fit.center[a] = static_cast<float>(center[a]);
    }
    return fit;
}
