#include "model/prepare.h"

#include "app/globals.h"

#include <cmath>
#include <memory>
#include <new>

// The mean of a vertex's face normals, made unit; (0, 0, 0) for a vertex
// without faces, a zero sum or one that is not a number.
void FinishNormal(float* n, std::uint32_t count) {
    if (count == 0) {
        n[0] = n[1] = n[2] = 0;
        return;
    }
    float inverse = 1.0f / static_cast<float>(count);
    float x = n[0] * inverse, y = n[1] * inverse, z = n[2] * inverse;
    float length = std::sqrt(x * x + y * y + z * z);
    if (std::isinf(length)) {
        // The squares overflowed: scale down first so that a huge but finite
        // sum still gives its direction instead of 0 / inf.
        float largest = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
        if (std::isinf(largest)) {
            length = 0;
        } else {
            x /= largest;
            y /= largest;
            z /= largest;
            length = std::sqrt(x * x + y * y + z * z);
        }
    }
    if (!(length > 0)) { // zero or not a number
        n[0] = n[1] = n[2] = 0;
        return;
    }
    n[0] = x / length;
    n[1] = y / length;
    n[2] = z / length;
}

bool ComputeMeshNormals(MeshRecord& mesh) {
    const std::uint32_t vertexCount = mesh.vertexCount;
    std::unique_ptr<float[]> normals(new (std::nothrow) float[std::size_t(vertexCount) * 3]());
    std::unique_ptr<std::uint32_t[]> counts(new (std::nothrow) std::uint32_t[vertexCount]());
    if (!normals || !counts)
        return false;

    // Each face adds its normal to its corners as it comes, so every vertex
    // sums its faces in face order: the same sums, bit for bit, as scanning
    // all faces for each vertex, in time linear in vertices plus faces.
    const float* v = mesh.vertices.get();
    const std::uint16_t* f = mesh.faces.get();
    if (v && f) {
        for (std::uint32_t i = 0; i < mesh.faceCount; ++i, f += 3) {
            const std::uint32_t a = f[0], b = f[1], c = f[2];
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
                continue; // the loader drops such faces; a hand-made mesh may not
            const float* p0 = v + a * 3;
            const float* p1 = v + b * 3;
            const float* p2 = v + c * 3;
            const float e1x = p1[0] - p0[0], e1y = p1[1] - p0[1], e1z = p1[2] - p0[2];
            const float e2x = p2[0] - p0[0], e2y = p2[1] - p0[1], e2z = p2[2] - p0[2];
            const float nx = e1y * e2z - e1z * e2y;
            const float ny = e1z * e2x - e1x * e2z;
            const float nz = e1x * e2y - e1y * e2x;
            // A face that names a vertex twice counts once for it.
            const std::uint32_t corners[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t vertex = corners[k];
                if ((k >= 1 && vertex == a) || (k == 2 && vertex == b))
                    continue;
                float* n = normals.get() + vertex * 3;
                n[0] += nx;
                n[1] += ny;
                n[2] += nz;
                ++counts[vertex];
            }
        }
    }
    for (std::uint32_t i = 0; i < vertexCount; ++i)
        FinishNormal(normals.get() + i * 3, counts[i]);
    mesh.normals = std::move(normals);
    return true;
}

void ConvertMeshAxes(MeshRecord& mesh) {
    for (float* array : {mesh.vertices.get(), mesh.normals.get()}) {
        if (!array)
            continue;
        for (std::uint32_t i = 0; i < mesh.vertexCount; ++i) {
            float* p = array + i * 3;
            const float y = p[1];
            p[1] = p[2];
            p[2] = -y;
        }
    }
}

void Model3ds::ComputeNormals() {
    for (MeshRecord& mesh : meshes) {
        if (!ComputeMeshNormals(mesh)) {
            // The upload cannot go on without normals: fail the start-up.
            g_initFailed = 1;
            return;
        }
    }
}

void Model3ds::ConvertAxes() {
    for (MeshRecord& mesh : meshes)
        ConvertMeshAxes(mesh);
}
