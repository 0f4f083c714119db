// The model's graphics side: one texture per material, one vertex buffer per
// mesh, drawing, and the release of everything.
#include "model/model3ds.h"

#include "model/corner_fold.h"

#include "app/globals.h"
#include "app/user_text.h"
#include "gfx/d3dx8.h"
#include "gfx/vertex_fold.h"
#include "model/texture_path.h"
#include "platform/cp1250.h"
#include "platform/termination.h"

#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr DWORD kVertexFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
// One draw call covers at most this many triangles.
constexpr std::int32_t kBatchTriangles = 21000;

D3DMATERIAL8 MaterialOf(float r, float g, float b) {
    D3DMATERIAL8 material = {};
    material.Diffuse = {r, g, b, 1.0f};
    material.Ambient = {r, g, b, 1.0f};
    return material;
}

// The warning names this many files at most, so that its box stays small.
constexpr std::size_t kMostNamedTextures = 10;

bool IsUtf8(std::string_view text) {
    std::size_t length = 1;
    for (std::size_t at = 0; at < text.size(); at += length) {
        if (!platform::DecodeUtf8(text, at, length))
            return false;
    }
    return true;
}

// One box for all the maps of a model the user chose that cannot be shown,
// each file named once (`paths` holds no name twice), and for those shown
// smaller than their files to stay within the budget.
void WarnMissingTextures(const char* modelPath, const std::vector<std::string>& paths,
                         const std::vector<std::string>& halved) {
    // The model's path and folder are the file system's UTF-8, and so is a
    // name found in the folder; a map's name as the model file holds it is
    // what its DOS and Windows tools wrote, in their code page.
    const std::string_view model = modelPath;
    const std::string_view folder = model.substr(0, model.rfind('/') + 1);
    const auto list = [&](const std::vector<std::string>& files) {
        std::string lines;
        const std::size_t named = std::min(files.size(), kMostNamedTextures);
        for (std::size_t i = 0; i < named; ++i) {
            const std::string_view path = files[i];
            const bool inFolder = path.substr(0, folder.size()) == folder;
            const std::string_view head = inFolder ? folder : std::string_view();
            const std::string_view name = path.substr(head.size());
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
            // about "\n" + a temporary.
            lines += '\n';
            lines += ShownName(head);
            lines += ShownName(IsUtf8(name) ? std::string(name) : platform::Cp1250ToUtf8(name));
        }
        if (files.size() > named)
            lines += "\nand " + std::to_string(files.size() - named) + " more";
        return lines;
    };
    std::string text;
    if (!paths.empty())
        text =
            "Some textures of " + ShownName(model) +
            " could not be loaded; what uses them is drawn in its material's colour:" + list(paths);
    if (!halved.empty()) {
        if (!text.empty())
            text += "\n\n";
        text += "Some textures of " + ShownName(model) +
                " were halved to fit in the texture memory:" + list(halved);
    }
    if (std::vector<LoaderMessage>* sink = LoaderMessageSink())
        sink->push_back({text, "Warning", true});
    else
        MessageBoxUtf8(g_hwnd, text, "Warning", MB_OK);
}

// Bytes of a w x h A8R8G8B8 texture with its full mip chain.
std::uint64_t ChainBytes(UINT w, UINT h) {
    std::uint64_t bytes = 0;
    for (;;) {
        bytes += std::uint64_t{w} * h * 4;
        if (w == 1 && h == 1)
            return bytes;
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
}

std::uint64_t TextureBytes(IDirect3DTexture8* texture) {
    D3DSURFACE_DESC desc{};
    if (!texture || FAILED(texture->GetLevelDesc(0, &desc)))
        return 0;
    return ChainBytes(desc.Width, desc.Height);
}

// glibc keeps freed blocks below its mapping threshold (which grows with
// the blocks a model frees) for later allocations, and nothing as large
// follows the upload: models of many small meshes would keep their whole
// mesh data resident.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void Model3ds::PlanTextures(const char* modelPath) {
    if (texturesPlanned_)
        return;
    texturesPlanned_ = true;
    // Materials whose maps lead to the same file share its texture, however
    // the name spells it (a case, "./", a link): the file is known by its
    // device and inode, or by its path when it cannot be asked.
    TextureFinder finder(modelPath);
    // A name that leads nowhere is one source too, tried once.
    std::map<std::pair<dev_t, ino_t>, std::size_t> byFile;
    std::unordered_map<std::string, std::size_t> byPath;
    texturePlan_.clear();
    for (std::size_t i = 0; i < materials.size(); ++i) {
        if (materials[i].mapFile[0] == 0)
            continue;
        PlannedTexture plan;
        plan.material = i;
        plan.source = texturePlan_.size();
        plan.lookup = finder.Find(materials[i].mapFile);
        struct stat status {};
        if (plan.lookup.result == TextureLookup::Result::Found &&
            stat(plan.lookup.path.c_str(), &status) == 0)
            plan.source =
                byFile.try_emplace({status.st_dev, status.st_ino}, plan.source).first->second;
        else
            plan.source = byPath.try_emplace(plan.lookup.path, plan.source).first->second;
        texturePlan_.push_back(std::move(plan));
    }
}

void Model3ds::LoadTextures(const char* modelPath) {
    if (!materials.empty()) {
        textures.reset(new (std::nothrow) TextureRef[materials.size()]);
        if (!textures)
            g_initFailed = 1;
    }
    PlanTextures(modelPath);
    const bool warn = missingTextures_ == MissingTextures::Warn;
    D3DCAPS8 caps{};
    if (warn && g_device)
        g_device->GetDeviceCaps(&caps);
    std::uint64_t used = 0;           // bytes of the textures loaded so far
    std::vector<std::string> missing; // in the materials' order, each once
    std::unordered_set<std::string> missingNamed;
    std::vector<std::string> halved;
    std::vector<bool> failed(texturePlan_.size(), false);
    for (std::size_t p = 0; p < texturePlan_.size() && textures; ++p) {
        if (platform::TerminationRequested()) {
            g_initFailed = 1; // the program is ending: no more loads, nothing to say
            return;
        }
        PlannedTexture& plan = texturePlan_[p];
        const std::size_t i = plan.material;
        const TextureLookup& lookup = plan.lookup;
        const bool refused = lookup.result == TextureLookup::Result::Refused;
        if (plan.source != p) {
            const std::size_t holder = texturePlan_[plan.source].material;
            if (textures[holder].texture) {
                textures[i].ShareFrom(textures[holder]);
                continue;
            }
            // A user's model tries a file once; the bundled one reports it
            // for every material, trying it again.
            if (warn && failed[plan.source]) {
                if (missingNamed.insert(lookup.path).second)
                    missing.push_back(lookup.path);
                continue;
            }
        }
        if (warn) {
            UINT width = 0, height = 0;
            if (!refused && HalvedToBudget(plan, caps, used, &width, &height))
                halved.push_back(lookup.path);
            if (!refused && textures[i].Load(lookup.path.c_str(), width, height)) {
                used += TextureBytes(textures[i].texture);
            } else {
                if (missingNamed.insert(lookup.path).second)
                    missing.push_back(lookup.path);
                failed[p] = true;
            }
        } else if (refused) {
            ShowTextureNotFound(lookup.path.c_str());
            g_initFailed = 1;
        } else if (!textures[i].LoadFromFile(lookup.path.c_str())) {
            g_initFailed = 1;
        }
    }
    if (!missing.empty() || !halved.empty())
        WarnMissingTextures(modelPath, missing, halved);
    for (std::size_t i = 0; i < materials.size(); ++i)
        materials[i].textureIndex = static_cast<std::int32_t>(i);
}

bool Model3ds::HalvedToBudget(PlannedTexture& plan, const D3DCAPS8& caps, std::uint64_t used,
                              UINT* width, UINT* height) {
    if (plan.width == 0) {
        D3DXIMAGE_INFO info{};
        if (FAILED(D3DXGetImageInfoFromFileA(plan.lookup.path.c_str(), &info)))
            return false; // the load fails alike
        plan.width = info.Width;
        plan.height = info.Height;
    }
    // As the device will hold it: no side beyond its limit.
    UINT w = caps.MaxTextureWidth ? std::min(plan.width, caps.MaxTextureWidth) : plan.width;
    UINT h = caps.MaxTextureHeight ? std::min(plan.height, caps.MaxTextureHeight) : plan.height;
    const std::uint64_t budget = g_textureBudget;
    if (used + ChainBytes(w, h) <= budget)
        return false;
    while ((w > 1 || h > 1) && used + ChainBytes(w, h) > budget) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
    }
    *width = w;
    *height = h;
    return true;
}

void Model3ds::DecodeTextures(const char* modelPath) {
    PlanTextures(modelPath);
    // What is decoded ahead waits in memory for the device: no more than
    // the budget of the textures it becomes.
    std::uint64_t ahead = 0;
    for (std::size_t p = 0; p < texturePlan_.size(); ++p) {
        PlannedTexture& plan = texturePlan_[p];
        if (plan.source != p || plan.lookup.result != TextureLookup::Result::Found)
            continue;
        D3DXIMAGE_INFO info{};
        if (FAILED(D3DXGetImageInfoFromFileA(plan.lookup.path.c_str(), &info)))
            continue; // refused by its header: nothing to decode
        plan.width = info.Width;
        plan.height = info.Height;
        ahead += std::uint64_t{info.Width} * info.Height * 4;
        if (ahead > g_textureBudget)
            break;
        gfx::DecodeImageAhead(plan.lookup.path.c_str());
    }
}

void CornerFold::Give(IDirect3DVertexBuffer8* buffer) {
    if (indices_)
        gfx::GiveFolded(buffer, reinterpret_cast<std::uint8_t*>(out_), corners_, sizeof(VertexPNT),
                        distinct_, std::move(indices_));
}

bool Model3ds::CreateBuffers() {
    // One entry a mesh, in one allocation: a list that grows by doubling
    // would need millions of empty meshes' entries twice over.
    try {
        meshBuffers.reserve(meshBuffers.size() + meshes.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (const MeshRecord& mesh : meshes) {
        if (platform::TerminationRequested())
            return false;
        const std::uint32_t faceCount = mesh.faceCount;
        MeshBuffer buffer;
        buffer.textured = (mesh.textured && mesh.texCoords) ? 1 : 0;
        buffer.triangleCount = static_cast<std::int32_t>(faceCount);
        buffer.materialIndex = mesh.materialIndex;
        if (faceCount == 0) {
            // Nothing to draw (a light or a camera): no buffer of length 0,
            // which a device may refuse; Draw passes the entry by.
            meshBuffers.push_back(buffer);
            continue;
        }
        // Without positions or normals (memory ran out while preparing) the
        // mesh cannot be built.
        if (!mesh.vertices || !mesh.normals || !mesh.faces)
            return false;

        const UINT length = faceCount * 3 * sizeof(VertexPNT);
        IDirect3DVertexBuffer8* vertexBuffer = nullptr;
        if (FAILED(g_device->CreateVertexBuffer(length, D3DUSAGE_WRITEONLY, kVertexFormat,
                                                D3DPOOL_DEFAULT, &vertexBuffer)))
            return false;
        BYTE* bytes = nullptr;
        if (FAILED(vertexBuffer->Lock(0, length, &bytes, 0))) {
            vertexBuffer->Release(); // not kept anywhere: it would leak
            return false;
        }
        CornerFold corners(reinterpret_cast<VertexPNT*>(bytes), faceCount * 3, mesh.vertexCount);
        if (drawAsAuthored) {
            const bool filled =
                FillAuthoredRuns(mesh, corners, static_cast<std::int32_t>(meshBuffers.size()));
            if (filled)
                corners.Give(vertexBuffer);
            vertexBuffer->Unlock();
            if (!filled) {
                vertexBuffer->Release();
                return false;
            }
            buffer.vertexBuffer = vertexBuffer;
            meshBuffers.push_back(buffer);
            continue;
        }
        const std::uint16_t* corner = mesh.faces.get();
        const float* positions = mesh.vertices.get();
        const float* normals = mesh.normals.get();
        const float* uvs = mesh.texCoords.get();
        for (std::uint32_t i = 0; i < faceCount * 3; ++i, ++corner) {
            const std::size_t c = *corner;
            VertexPNT vertex = {positions[c * 3],
                                positions[c * 3 + 1],
                                positions[c * 3 + 2],
                                normals[c * 3],
                                normals[c * 3 + 1],
                                normals[c * 3 + 2],
                                0,
                                0};
            if (buffer.textured) {
                // 3DS maps have v upwards; Direct3D textures have it downwards.
                vertex.u = uvs[c * 2];
                vertex.v = 1.0f - uvs[c * 2 + 1];
            }
            corners.Put(c, vertex);
        }
        corners.Give(vertexBuffer);
        vertexBuffer->Unlock();
        buffer.vertexBuffer = vertexBuffer;
        meshBuffers.push_back(buffer);
    }
    FreeMeshData();
    ReturnFreedMemory();
    return true;
}

void Model3ds::Draw(bool useTextures, bool useMaterials, DWORD vertexFormat) {
    if (drawAsAuthored) {
        DrawAuthored(useTextures, useMaterials, vertexFormat);
        return;
    }
    for (const MeshBuffer& buffer : meshBuffers) {
        if (buffer.materialIndex >= 0 &&
            static_cast<std::size_t>(buffer.materialIndex) < materials.size()) {
            const MaterialRecord& material = materials[buffer.materialIndex];
            if (useMaterials) {
                D3DMATERIAL8 d3dMaterial =
                    MaterialOf(material.diffuse[0], material.diffuse[1], material.diffuse[2]);
                g_device->SetMaterial(&d3dMaterial);
            }
            // A texture that could not be loaded leaves the material's colour.
            const bool haveTexture =
                textures && material.textureIndex >= 0 &&
                static_cast<std::size_t>(material.textureIndex) < materials.size() &&
                textures[material.textureIndex].texture;
            if (buffer.textured == 1 && useTextures && haveTexture) {
                g_device->SetTexture(0, textures[material.textureIndex].texture);
                g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
                g_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                g_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
                g_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            } else {
                g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
            }
        }
        g_device->SetStreamSource(0, buffer.vertexBuffer, sizeof(VertexPNT));
        g_device->SetVertexShader(vertexFormat);
        // A faceless mesh has no buffer and nothing to draw, but sets the
        // same state as any other: a following mesh without a material of
        // its own is drawn with it.
        const std::int32_t total = buffer.vertexBuffer ? buffer.triangleCount : 0;
        std::int32_t drawn = 0;
        while (drawn < total - kBatchTriangles) {
            g_device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * drawn, kBatchTriangles);
            drawn += kBatchTriangles;
        }
        if (total > 0)
            g_device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * drawn, total - drawn);
        // The texture stays bound; only its stage is switched off.
        g_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
    if (useMaterials) {
        D3DMATERIAL8 white = MaterialOf(1.0f, 1.0f, 1.0f);
        g_device->SetMaterial(&white);
    }
}

void Model3ds::FreeMeshData() {
    for (MeshRecord& mesh : meshes) {
        mesh.faces.reset();
        mesh.normals.reset();
        mesh.texCoords.reset();
        mesh.vertices.reset();
    }
    meshes.clear();
}

Model3ds::~Model3ds() {
    for (MeshBuffer& buffer : meshBuffers) {
        if (buffer.vertexBuffer)
            buffer.vertexBuffer->Release();
    }
    meshBuffers.clear();
    textures.reset();
    FreeMeshData();
    materials.clear();
    std::vector<MeshBuffer>().swap(meshBuffers);
    std::deque<MeshRecord>().swap(meshes);
    std::deque<MaterialRecord>().swap(materials);
}
