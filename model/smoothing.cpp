/*
 * Computes a normal for each face corner, so that one vertex can carry different normals where
 * smoothing groups meet. Face normals come first, then a table of the faces around each vertex.
 * Each vertex then sums its faces by group mask, and its corners add up the sums that share a bit
 * with their own face.
 */
#include "model/smoothing.h"

#include "model/prepare.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

struct Sum {
    std::uint32_t mask;
    float x, y, z;
};

// More distinct masks than this around one vertex (no modelling tool
// writes that many) are summed per bit instead, which keeps the work linear.
constexpr std::size_t kMostMasks = 64;

} // namespace

// Every face index must be below vertexCount: the indices address the vertices and the tables
// below unchecked.
void ComputeCornerNormals(const MeshRecord& mesh, std::vector<float>& out) {
    const std::uint32_t faceCount = mesh.faceCount;
    const std::uint32_t vertexCount = mesh.vertexCount;
    const std::uint16_t* faces = mesh.faces.get();
    const float* v = mesh.vertices.get();
    const std::uint32_t* masks = mesh.smoothing.get();
    out.assign(std::size_t(faceCount) * 9, 0.0f);

    // Face normals, twice the face's area long, as the vertex normals use.
    std::vector<float> faceNormals(std::size_t(faceCount) * 3);
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const float* p0 = v + faces[f * 3] * 3;
        const float* p1 = v + faces[f * 3 + 1] * 3;
        const float* p2 = v + faces[f * 3 + 2] * 3;
        const float e1x = p1[0] - p0[0], e1y = p1[1] - p0[1], e1z = p1[2] - p0[2];
        const float e2x = p2[0] - p0[0], e2y = p2[1] - p0[1], e2z = p2[2] - p0[2];
        float* n = &faceNormals[f * 3];
        n[0] = e1y * e2z - e1z * e2y;
        n[1] = e1z * e2x - e1x * e2z;
        n[2] = e1x * e2y - e1y * e2x;
    }

    // The faces around each vertex, in face order, each once.
    std::vector<std::uint32_t> start(std::size_t(vertexCount) + 1, 0);
    // A face that names a vertex twice is visited once for it, or its normal would be added twice
    // there.
    auto eachVertexOnce = [&](std::uint32_t f, auto&& visit) {
        const std::uint16_t a = faces[f * 3], b = faces[f * 3 + 1], c = faces[f * 3 + 2];
        visit(a);
        if (b != a)
            visit(b);
        if (c != a && c != b)
            visit(c);
    };
    // Counts go one slot ahead so that the running sum makes start[i] the beginning of vertex i's
    // range. Faces (0, 1, 2) and (0, 2, 3) give 0, 2, 1, 2, 1, then 0, 2, 3, 5, 6: vertex 2 owns
    // around[3] and around[4].
    for (std::uint32_t f = 0; f < faceCount; ++f)
        eachVertexOnce(f, [&](std::uint16_t vertex) { ++start[vertex + 1]; });
    for (std::uint32_t i = 0; i < vertexCount; ++i)
        start[i + 1] += start[i];
    std::vector<std::uint32_t> around(start[vertexCount]);
    // A write cursor per vertex, copied so that start keeps the range bounds.
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (std::uint32_t f = 0; f < faceCount; ++f)
        eachVertexOnce(f, [&](std::uint16_t vertex) { around[next[vertex]++] = f; });

    std::vector<Sum> sums;
    float bitSums[32][3];
    for (std::uint32_t vertex = 0; vertex < vertexCount; ++vertex) {
        const std::uint32_t* first = around.data() + start[vertex];
        const std::uint32_t* last = around.data() + start[vertex + 1];
        // The faces around the vertex summed by distinct mask, or per bit.
        sums.clear();
        bool perBit = false;
        for (const std::uint32_t* f = first; f != last && !perBit; ++f) {
            const std::uint32_t mask = masks[*f];
            if (mask == 0)
                continue;
            const float* n = &faceNormals[*f * 3];
            Sum* sum = nullptr;
            for (Sum& s : sums)
                if (s.mask == mask)
                    sum = &s;
            if (!sum) {
                // The 65th distinct mask abandons the sums so far; the per-bit pass starts over
                // from the first face.
                if (sums.size() == kMostMasks) {
                    perBit = true;
                    break;
                }
                sum = &sums.emplace_back(Sum{mask, 0, 0, 0});
            }
            sum->x += n[0];
            sum->y += n[1];
            sum->z += n[2];
        }
        if (perBit) {
            for (auto& s : bitSums)
                s[0] = s[1] = s[2] = 0;
            for (const std::uint32_t* f = first; f != last; ++f) {
                const float* n = &faceNormals[*f * 3];
                // Each round drops the lowest set bit: mask 6 adds to bitSums[1], then to
                // bitSums[2].
                for (std::uint32_t bits = masks[*f]; bits != 0; bits &= bits - 1) {
                    float* s = bitSums[std::countr_zero(bits)];
                    s[0] += n[0];
                    s[1] += n[1];
                    s[2] += n[2];
                }
            }
        }
        for (const std::uint32_t* f = first; f != last; ++f) {
            const std::uint32_t mask = masks[*f];
            float x = 0, y = 0, z = 0;
            if (mask == 0) {
                x = faceNormals[*f * 3];
                y = faceNormals[*f * 3 + 1];
                z = faceNormals[*f * 3 + 2];
            } else if (!perBit) {
                // One common bit is enough, and sharing does not chain: with masks 1, 3 and 2
                // around the vertex, a corner of mask 1 takes the sums of 1 and 3 but not of 2.
                for (const Sum& s : sums) {
                    if ((s.mask & mask) != 0) {
                        x += s.x;
                        y += s.y;
                        z += s.z;
                    }
                }
            } else {
                for (std::uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                    const float* s = bitSums[std::countr_zero(bits)];
                    x += s[0];
                    y += s[1];
                    z += s[2];
                }
            }
            // A face may name the vertex twice, so all three corners are tested. The count of 1
            // leaves the sum undivided: FinishNormal only makes it unit, or (0, 0, 0) when it has
            // no direction.
            for (int k = 0; k < 3; ++k) {
                if (faces[*f * 3 + k] == vertex) {
                    float* n = &out[std::size_t(*f) * 9 + k * 3];
                    n[0] = x;
                    n[1] = y;
                    n[2] = z;
                    FinishNormal(n, 1);
                }
            }
        }
    }
}
