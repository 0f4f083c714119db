// A model drawn as its author made it: each face with the material its
// group names, in runs of one material; normals from smoothing groups;
// tiled maps; transparent materials blended after the opaque ones.
#include "model/model3ds.h"

#include "app/globals.h"
#include "model/corner_fold.h"
#include "model/smoothing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

namespace {

// Turns a mesh into material runs and draws them. While CreateBuffers holds a mesh's vertex buffer
// locked, FillAuthoredRuns sorts the faces by material, writes their corners in that order and
// appends one MaterialRun per stretch to materialRuns. At draw time DrawAuthored draws the opaque
// runs first, then the blended ones sorted by depth, handing each to DrawRun. DrawRun sets the
// stage and material state it needs and relies on DrawAuthored for the blending state around it. A
// run refers to its buffer and material by index, so meshBuffers and materials must keep their
// order once runs exist.
constexpr std::int32_t kBatchTriangles = 21000;

// The sign is tested before the cast, because -1 as a size_t would be a huge number rather than a
// negative one.
bool Valid(std::int32_t index, std::size_t count) {
    return index >= 0 && static_cast<std::size_t>(index) < count;
}

// The map's scale, rotation (about the map's origin) and offset, in the
// file's mapping coordinates; the identity leaves them bit for bit.
void TransformMapping(const MaterialRecord& m, float& u, float& v) {
    // Scale comes first, then rotation, then offset; another order would move the map elsewhere.
    // With scale 2 and offset 0.25 and no rotation, u = 0.5 becomes 1.25.
    float su = u * m.mapScale[0], sv = v * m.mapScale[1];
    if (m.mapRotation != 0) {
        const float radians = m.mapRotation * 0.017453292f;
        const float c = std::cos(radians), s = std::sin(radians);
        // The new u waits in ru because the next line still needs the unrotated su. At 90 degrees
        // (1, 0) turns into (0, 1).
        const float ru = su * c - sv * s;
        sv = su * s + sv * c;
        su = ru;
    }
    u = su + m.mapOffset[0];
    v = sv + m.mapOffset[1];
}

DWORD Addressing(const MaterialRecord& m) {
    // No-tile is tested first, so it wins when a material carries both flags.
    if (m.mapTiling & kMapNoTile)
        return D3DTADDRESS_CLAMP;
    if (m.mapTiling & kMapMirror)
        return D3DTADDRESS_MIRROR;
    return D3DTADDRESS_WRAP;
}

D3DMATERIAL8 Material(float r, float g, float b, float a) {
    // Zeroing leaves specular, emissive and power at 0, so only diffuse and ambient light show.
    D3DMATERIAL8 material = {};
    material.Diffuse = {r, g, b, a};
    material.Ambient = {r, g, b, a};
    return material;
}

} // namespace

// The index is returned as the file gave it, possibly outside materials, so it needs a range check
// before use.
std::int32_t Model3ds::FaceMaterial(const MeshRecord& mesh, std::uint32_t face) const {
    const std::uint16_t group = mesh.faceGroup ? mesh.faceGroup[face] : kNoFaceGroup;
    if (group != kNoFaceGroup)
        return mesh.faceGroups[group].materialIndex;
    // Faces no group names take the mesh's material: the last group's.
    return mesh.faceGroups.empty() ? mesh.materialIndex : mesh.faceGroups.back().materialIndex;
}

// Needs the mesh's vertices, normals and faces, which CreateBuffers checks first. It makes exactly
// three Put calls per face, matching the size of the locked buffer. False means memory ran out,
// and the caller then releases the buffer.
bool Model3ds::FillAuthoredRuns(const MeshRecord& mesh, CornerFold& corners,
                                std::int32_t bufferIndex) {
    const std::uint32_t faceCount = mesh.faceCount;
    // Every index outside the list becomes -1, so all such faces fall into one run, drawn white.
    auto material = [&](std::int32_t m) { return Valid(m, materials.size()) ? m : -1; };
    // Faces in runs of one material, each run in face order: a counting
    // sort by the rank of each face's material among the few its groups
    // (and the mesh's own) name.
    const std::size_t groups = mesh.faceGroups.size();
    std::vector<std::int32_t> groupMaterial; // per group, then the faces in none
    std::vector<std::int32_t> keys;          // the distinct materials, ascending
    std::vector<std::uint32_t> rankOf;       // of each entry of groupMaterial in keys
    std::vector<std::uint32_t> start;        // per rank, where its faces begin
    std::vector<std::uint32_t> order;        // faces in drawing order
    std::vector<std::int32_t> faceMaterials;
    std::vector<float> cornerNormals;
    try {
        for (const FaceGroupRecord& group : mesh.faceGroups)
            groupMaterial.push_back(material(group.materialIndex));
        // Faces no group names take the mesh's material: the last group's.
        groupMaterial.push_back(groupMaterial.empty() ? material(mesh.materialIndex)
                                                      : groupMaterial.back());
        // Three groups with materials 5, 2, 5 give groupMaterial 5, 2, 5, 5; keys become 2, 5 and
        // rankOf 1, 0, 1, 1.
        keys = groupMaterial;
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        for (const std::int32_t m : groupMaterial)
            rankOf.push_back(static_cast<std::uint32_t>(
                std::lower_bound(keys.begin(), keys.end(), m) - keys.begin()));
        start.assign(keys.size() + 1, 0);
        order.resize(faceCount);
        faceMaterials.resize(faceCount);
        if (mesh.smoothing)
            ComputeCornerNormals(mesh, cornerNormals);
        // After sorting, each distinct material forms at most one run, so this is the most the
        // mesh can add.
        materialRuns.reserve(materialRuns.size() + keys.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Faces in no group use the extra last entry of rankOf, at index groups. Any other group
    // number must be below that.
    auto rankOfFace = [&](std::uint32_t f) {
        const std::uint16_t group = mesh.faceGroup ? mesh.faceGroup[f] : kNoFaceGroup;
        return rankOf[group == kNoFaceGroup ? groups : group];
    };
    // Counts go one slot up, so that the running sum below turns start[r] into the first position
    // of rank r. Four faces of ranks 1, 0, 1, 1 give counts 0, 1, 3 and then starts 0, 1, 4.
    for (std::uint32_t f = 0; f < faceCount; ++f)
        ++start[rankOfFace(f) + 1];
    for (std::size_t r = 0; r < keys.size(); ++r)
        start[r + 1] += start[r];
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const std::uint32_t rank = rankOfFace(f);
        faceMaterials[f] = keys[rank];
        // Each placement moves its rank's start onward, which keeps equal materials in face order:
        // the four faces above end as 1, 0, 2, 3. Afterwards start no longer holds the beginnings.
        order[start[rank]++] = f;
    }

    const float* positions = mesh.vertices.get();
    const float* uvs = mesh.texCoords.get();
    constexpr float kHuge = std::numeric_limits<float>::infinity();
    // The inner loop advances the position; it takes at least one face, since the first one
    // matches its own material.
    for (std::uint32_t at = 0; at < faceCount;) {
        MaterialRun run;
        run.bufferIndex = bufferIndex;
        run.firstTriangle = static_cast<std::int32_t>(at);
        run.materialIndex = faceMaterials[order[at]];
        const MaterialRecord* material =
            run.materialIndex >= 0 ? &materials[run.materialIndex] : nullptr;
        run.textured = material && material->mapFile[0] != 0 && uvs ? 1 : 0;
        // The box starts inside out, so the first corner sets both limits.
        float low[3] = {kHuge, kHuge, kHuge}, high[3] = {-kHuge, -kHuge, -kHuge};
        for (; at < faceCount && faceMaterials[order[at]] == run.materialIndex; ++at) {
            const std::uint32_t f = order[at];
            for (int k = 0; k < 3; ++k) {
                const std::size_t c = mesh.faces[f * 3 + k];
                const float* p = positions + c * 3;
                // Smoothed normals are stored per face corner, nine floats a face; the mesh's own
                // are per vertex and shared by its faces.
                const float* n =
                    mesh.smoothing ? &cornerNormals[f * 9 + k * 3] : mesh.normals.get() + c * 3;
                VertexPNT vertex = {p[0], p[1], p[2], n[0], n[1], n[2], 0, 0};
                if (run.textured) {
                    float u = uvs[c * 2], v = uvs[c * 2 + 1];
                    TransformMapping(*material, u, v);
                    vertex.u = u;
                    // The flip to Direct3D's downward v must follow the transform, which works
                    // with v upwards. An offset of 0.1 takes 0.25 to 0.35 and then 0.65; flipping
                    // first would give 0.85.
                    vertex.v = 1.0f - v;
                }
                // Corners go in by drawing order, not file order, so triangle number `at` of the
                // buffer is the one firstTriangle counts from.
                corners.Put(c, vertex);
                for (int axis = 0; axis < 3; ++axis) {
                    low[axis] = std::min(low[axis], p[axis]);
                    high[axis] = std::max(high[axis], p[axis]);
                }
            }
        }
        run.triangleCount = static_cast<std::int32_t>(at) - run.firstTriangle;
        // The middle of the run's box in model coordinates, which DrawAuthored uses as its sorting
        // point.
        for (int axis = 0; axis < 3; ++axis)
            run.centre[axis] = (low[axis] + high[axis]) / 2;
        try {
            materialRuns.push_back(run);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

// Transparent may be true only for a run with a valid material, since its transparency is then
// read without a null test. DrawAuthored keeps to this by counting runs without one as opaque.
void Model3ds::DrawRun(const MaterialRun& run, bool useTextures, bool useMaterials,
                       DWORD vertexFormat, bool transparent) {
    const MeshBuffer& buffer = meshBuffers[run.bufferIndex];
    const MaterialRecord* material =
        Valid(run.materialIndex, materials.size()) ? &materials[run.materialIndex] : nullptr;
    // Faces without a material of the file are drawn white.
    const float* rgb = material ? material->diffuse : nullptr;
    const float alpha = transparent ? 1.0f - material->transparency : 1.0f;
    if (useMaterials) {
        D3DMATERIAL8 d3dMaterial =
            rgb ? Material(rgb[0], rgb[1], rgb[2], alpha) : Material(1, 1, 1, 1);
        g_device->SetMaterial(&d3dMaterial);
    }
    const std::int32_t textureIndex = material ? material->textureIndex : -1;
    // LoadTextures makes one texture entry per material, so the materials' count bounds this index
    // too. A map that failed to load has a null texture, and the run falls back to its plain
    // colour.
    const bool haveTexture =
        textures && Valid(textureIndex, materials.size()) && textures[textureIndex].texture;
    // A transparent run takes its alpha from the texture factor, lit or not.
    const DWORD alphaOp = transparent ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    DWORD address = D3DTADDRESS_WRAP;
    if (run.textured && useTextures && haveTexture) {
        g_device->SetTexture(0, textures[textureIndex].texture);
        g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        g_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
        g_device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
        address = Addressing(*material);
        if (address != D3DTADDRESS_WRAP) {
            g_device->SetTextureStageState(0, D3DTSS_ADDRESSU, address);
            g_device->SetTextureStageState(0, D3DTSS_ADDRESSV, address);
        }
    } else if (transparent) {
        // Disabling the colour operation would switch off the whole stage, alpha included, so the
        // diffuse colour is passed through instead.
        g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        g_device->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    } else {
        g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    if (transparent) {
        // Transparency 0.25 gives alpha 0.75, which rounds from 191.25 to 191 and lands in the
        // factor's top byte.
        const auto factor = static_cast<DWORD>(std::lround(alpha * 255.0f));
        g_device->SetRenderState(D3DRS_TEXTUREFACTOR, (factor << 24) | 0xFFFFFF);
        g_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    }
    g_device->SetStreamSource(0, buffer.vertexBuffer, sizeof(VertexPNT));
    g_device->SetVertexShader(vertexFormat);
    const std::int32_t first = run.firstTriangle;
    const std::int32_t total = run.triangleCount;
    std::int32_t drawn = 0;
    // The strict comparison leaves the last batch to the call below: 50000 triangles go as 21000,
    // 21000 and 8000, and exactly 21000 go in that one call.
    while (drawn < total - kBatchTriangles) {
        g_device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * (first + drawn), kBatchTriangles);
        drawn += kBatchTriangles;
    }
    if (total > 0)
        g_device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * (first + drawn), total - drawn);
    g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Stage 0 wraps, as the font and every other run expect.
    if (address != D3DTADDRESS_WRAP) {
        g_device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
        g_device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    }
}

void Model3ds::DrawAuthored(bool useTextures, bool useMaterials, DWORD vertexFormat) {
    auto transparency = [&](const MaterialRun& run) {
        return Valid(run.materialIndex, materials.size())
                   ? materials[run.materialIndex].transparency
                   : 0.0f;
    };
    // The pointers stay good because nothing is added to materialRuns during drawing.
    std::vector<const MaterialRun*> blended;
    for (const MaterialRun& run : materialRuns) {
        const float t = transparency(run);
        if (t <= 0)
            DrawRun(run, useTextures, useMaterials, vertexFormat, false);
        else if (t < 1) // a wholly transparent run is not drawn
            blended.push_back(&run);
    }
    if (!blended.empty()) {
        // Back to front by the runs' centres as the eye sees them.
        D3DMATRIX world = {};
        g_device->GetTransform(D3DTS_WORLD, &world);
        auto depth = [&](const MaterialRun* run) {
            const float* c = run->centre;
            // The z of the centre times the world matrix, in row-vector form; a larger value
            // counts as farther and is drawn earlier.
            return c[0] * world._13 + c[1] * world._23 + c[2] * world._33 + world._43;
        };
        // A stable sort keeps runs of equal depth in their list order, so their blending does not
        // change from frame to frame.
        std::stable_sort(
            blended.begin(), blended.end(),
            [&](const MaterialRun* a, const MaterialRun* b) { return depth(a) > depth(b); });
        g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        g_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        g_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        // Blended runs leave the depth buffer alone, so one cannot hide another drawn after it;
        // the opaque runs have already written theirs.
        g_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        for (const MaterialRun* run : blended)
            DrawRun(*run, useTextures, useMaterials, vertexFormat, true);
        // These are fixed values, not the ones found on entry: a caller that had blending on must
        // set it again.
        g_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        g_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        g_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        g_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        g_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
        g_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    if (useMaterials) {
        // Leaves a white material on the device, so later drawing is not tinted by the last run.
        D3DMATERIAL8 white = Material(1, 1, 1, 1);
        g_device->SetMaterial(&white);
    }
}
