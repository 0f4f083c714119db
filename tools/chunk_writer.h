// A small writer of 3DS chunk files, for test fixtures, the sample model and
// the fuzz seeds. Chunks nest with Begin/End and get their lengths filled in
// at End; the raw writers and the explicit lengths make damaged files too.
//
//   chunkwriter::Writer w;
//   w.Begin(chunkwriter::kPrimary);
//   w.Version(3);
//   w.Begin(chunkwriter::kEditor);
//   w.Material({.name = "Stone", .diffuse = {200, 190, 180}, .mapFile = "stone.bmp"});
//   w.Object({.name = "Rock", .vertices = {...}, .faces = {...}, .groups = {{"Stone", {0}}}});
//   w.End();
//   w.End();
//   chunkwriter::WriteFile("rock.3ds", w.Bytes());
//
// or, for the usual frame of primary, version and editor chunks:
//
//   auto bytes = chunkwriter::Model([](chunkwriter::Writer& w) { w.Material({...}); });
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The specs below are meant for designated initializers that name only the
// fields a fixture needs; GCC 12 warns about every field left to its default
// even though each has one. The warning stays off for the including file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace chunkwriter {

// Chunk ids of the 3DS format.
constexpr std::uint16_t kPrimary = 0x4D4D;
constexpr std::uint16_t kVersion = 0x0002;
constexpr std::uint16_t kColorFloat = 0x0010;
constexpr std::uint16_t kColor24 = 0x0011;
constexpr std::uint16_t kColorLinear24 = 0x0012;
constexpr std::uint16_t kColorLinearFloat = 0x0013;
constexpr std::uint16_t kPercentInt = 0x0030;
constexpr std::uint16_t kPercentFloat = 0x0031;
constexpr std::uint16_t kEditor = 0x3D3D;
constexpr std::uint16_t kMeshVersion = 0x3D3E;
constexpr std::uint16_t kMasterScale = 0x0100;
constexpr std::uint16_t kObject = 0x4000;
constexpr std::uint16_t kTriMesh = 0x4100;
constexpr std::uint16_t kVertexList = 0x4110;
constexpr std::uint16_t kFaceList = 0x4120;
constexpr std::uint16_t kFaceMaterial = 0x4130;
constexpr std::uint16_t kMapList = 0x4140;
constexpr std::uint16_t kSmoothGroup = 0x4150;
constexpr std::uint16_t kMeshMatrix = 0x4160;
constexpr std::uint16_t kLight = 0x4600;
constexpr std::uint16_t kCamera = 0x4700;
constexpr std::uint16_t kMaterial = 0xAFFF;
constexpr std::uint16_t kMaterialName = 0xA000;
constexpr std::uint16_t kAmbient = 0xA010;
constexpr std::uint16_t kDiffuse = 0xA020;
constexpr std::uint16_t kSpecular = 0xA030;
constexpr std::uint16_t kShininess = 0xA040;
constexpr std::uint16_t kTransparency = 0xA050;
constexpr std::uint16_t kSelfIllum = 0xA084;
constexpr std::uint16_t kTextureMap = 0xA200;
constexpr std::uint16_t kMapFile = 0xA300;
constexpr std::uint16_t kMapTiling = 0xA351;
constexpr std::uint16_t kMapUScale = 0xA354;
constexpr std::uint16_t kMapVScale = 0xA356;
constexpr std::uint16_t kMapUOffset = 0xA358;
constexpr std::uint16_t kMapVOffset = 0xA35A;
constexpr std::uint16_t kMapRotation = 0xA35C;
constexpr std::uint16_t kKeyframer = 0xB000;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Uv {
    float u = 0, v = 0;
};

struct Face {
    std::uint16_t a = 0, b = 0, c = 0;
    std::uint16_t flags = 7; // edge visibility bits, as modelling tools write them
};

// A face material group (0x4130): a material name and the faces it covers.
struct FaceGroup {
    std::string material;
    std::vector<std::uint16_t> faces;
};

// How texture map 1 is laid on: tiling flags, then scale, offset and
// rotation in the map's own chunks.
struct MapTilingSpec {
    std::uint16_t flags = 0;
    float uScale = 1, vScale = 1, uOffset = 0, vOffset = 0;
    std::optional<float> rotation; // degrees
};

// A material chunk. Absent parts are not written; an empty mapFile writes no map.
struct MaterialSpec {
    std::optional<std::string> name;
    std::optional<Rgb> diffuse;                // as a 0x0011 colour in 0xA020
    std::string mapFile;                       // in 0xA200 / 0xA300
    bool linearColorToo = false;               // a 0x0012 colour after the 0x0011 one
    std::optional<std::uint16_t> transparency; // percent, a 0x0030 integer
    std::optional<float> transparencyFloat;    // percent, a 0x0031 float
    std::optional<MapTilingSpec> tiling;       // inside the map chunk
};

// An object chunk with a triangle mesh. An empty vertex, face or mapping
// list is not written unless its `write...` flag asks for it.
struct MeshSpec {
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<Face> faces;
    std::vector<FaceGroup> groups;        // written inside the face list, after the faces
    std::vector<std::uint32_t> smoothing; // a smoothing list (one mask per face), after the groups
    std::vector<Uv> texCoords;
    bool writeEmptyVertices = false;
    bool writeEmptyFaces = false;
    bool writeEmptyTexCoords = false;
};

class Writer {
  public:
    // ---- Raw writers (little-endian).
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void F32(float f) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    // The text and its terminating NUL.
    void Str(std::string_view s) {
        Raw(s);
        U8(0);
    }
    // The bytes as they are, without a NUL.
    void Raw(std::string_view s) {
        // Through resize and memcpy: GCC 12 at -O3 warns falsely
        // (-Wstringop-overflow) on the range insert of a few bytes.
        const std::size_t at = bytes_.size();
        bytes_.resize(at + s.size());
        if (!s.empty())
            std::memcpy(bytes_.data() + at, s.data(), s.size());
    }
    void Raw(const std::vector<std::uint8_t>& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
    }
    void Fill(std::size_t count, std::uint8_t value = 0) {
        bytes_.insert(bytes_.end(), count, value);
    }

    // ---- Chunks.
    // Writes a header whose length End fills in.
    void Begin(std::uint16_t id) {
        open_.push_back(bytes_.size());
        U16(id);
        U32(0);
    }
    // Closes the innermost chunk with its true length.
    void End() {
        assert(!open_.empty());
        std::size_t start = open_.back();
        End(static_cast<std::uint32_t>(bytes_.size() - start));
    }
    // Closes the innermost chunk but writes `length` as its length (damaged files).
    void End(std::uint32_t length) {
        assert(!open_.empty());
        std::size_t start = open_.back();
        open_.pop_back();
        PatchU32(start + 2, length);
    }
    // A header with a given length and nothing else (damaged files, or data
    // written by hand after it).
    void Header(std::uint16_t id, std::uint32_t length) {
        U16(id);
        U32(length);
    }
    // A whole chunk: header, then whatever `body` writes.
    void Chunk(std::uint16_t id, const std::function<void()>& body) {
        Begin(id);
        body();
        End();
    }
    void PatchU32(std::size_t offset, std::uint32_t v) {
        assert(offset + 4 <= bytes_.size());
        for (int i = 0; i < 4; ++i)
            bytes_[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::size_t Size() const { return bytes_.size(); }
    int OpenChunks() const { return static_cast<int>(open_.size()); }
    const std::vector<std::uint8_t>& Bytes() const {
        assert(open_.empty());
        return bytes_;
    }

    // ---- The common chunks.
    void Version(std::uint32_t version) {
        Begin(kVersion);
        U32(version);
        End();
    }
    void StringChunk(std::uint16_t id, std::string_view text) {
        Begin(id);
        Str(text);
        End();
    }
    // A colour property (0xA010, 0xA020, ...) holding one 24-bit colour sub-chunk.
    void ColorProperty(std::uint16_t id, Rgb c, std::uint16_t colorId = kColor24) {
        Begin(id);
        Color(c, colorId);
        End();
    }
    void Color(Rgb c, std::uint16_t colorId = kColor24) {
        Begin(colorId);
        U8(c.r);
        U8(c.g);
        U8(c.b);
        End();
    }
    // A percentage property (0xA040, ...) with a 0x0030 integer sub-chunk.
    void PercentProperty(std::uint16_t id, std::uint16_t percent) {
        Begin(id);
        Begin(kPercentInt);
        U16(percent);
        End();
        End();
    }
    void TextureMap(std::string_view mapFile, const std::optional<MapTilingSpec>& tiling = {}) {
        Begin(kTextureMap);
        Begin(kPercentInt); // map strength, which tools write before the name
        U16(100);
        End();
        StringChunk(kMapFile, mapFile);
        if (tiling) {
            Begin(kMapTiling);
            U16(tiling->flags);
            End();
            const std::pair<std::uint16_t, float> values[] = {{kMapUScale, tiling->uScale},
                                                              {kMapVScale, tiling->vScale},
                                                              {kMapUOffset, tiling->uOffset},
                                                              {kMapVOffset, tiling->vOffset}};
            for (const auto& [id, value] : values)
                FloatChunk(id, value);
            if (tiling->rotation)
                FloatChunk(kMapRotation, *tiling->rotation);
        }
        End();
    }
    void FloatChunk(std::uint16_t id, float value) {
        Begin(id);
        F32(value);
        End();
    }
    void Material(const MaterialSpec& m) {
        Begin(kMaterial);
        if (m.name)
            StringChunk(kMaterialName, *m.name);
        if (m.diffuse) {
            Begin(kDiffuse);
            Color(*m.diffuse, kColor24);
            if (m.linearColorToo)
                Color(*m.diffuse, kColorLinear24);
            End();
        }
        if (m.transparency)
            PercentProperty(kTransparency, *m.transparency);
        if (m.transparencyFloat) {
            Begin(kTransparency);
            FloatChunk(kPercentFloat, *m.transparencyFloat);
            End();
        }
        if (!m.mapFile.empty())
            TextureMap(m.mapFile, m.tiling);
        End();
    }
    void VertexList(const std::vector<Vec3>& vertices) {
        Begin(kVertexList);
        U16(static_cast<std::uint16_t>(vertices.size()));
        for (const Vec3& v : vertices) {
            F32(v.x);
            F32(v.y);
            F32(v.z);
        }
        End();
    }
    // The face list with its face material groups as sub-chunks.
    void FaceList(const std::vector<Face>& faces, const std::vector<FaceGroup>& groups = {},
                  const std::vector<std::uint32_t>& smoothing = {}) {
        Begin(kFaceList);
        U16(static_cast<std::uint16_t>(faces.size()));
        for (const Face& f : faces) {
            U16(f.a);
            U16(f.b);
            U16(f.c);
            U16(f.flags);
        }
        for (const FaceGroup& g : groups)
            FaceMaterial(g);
        if (!smoothing.empty()) {
            Begin(kSmoothGroup);
            for (std::uint32_t mask : smoothing)
                U32(mask);
            End();
        }
        End();
    }
    void FaceMaterial(const FaceGroup& g) {
        Begin(kFaceMaterial);
        Str(g.material);
        U16(static_cast<std::uint16_t>(g.faces.size()));
        for (std::uint16_t f : g.faces)
            U16(f);
        End();
    }
    void MapList(const std::vector<Uv>& uvs) {
        Begin(kMapList);
        U16(static_cast<std::uint16_t>(uvs.size()));
        for (const Uv& t : uvs) {
            F32(t.u);
            F32(t.v);
        }
        End();
    }
    // An object chunk holding one triangle mesh.
    void Object(const MeshSpec& m) {
        Begin(kObject);
        Str(m.name);
        Begin(kTriMesh);
        if (!m.vertices.empty() || m.writeEmptyVertices)
            VertexList(m.vertices);
        if (!m.faces.empty() || !m.groups.empty() || m.writeEmptyFaces)
            FaceList(m.faces, m.groups, m.smoothing);
        if (!m.texCoords.empty() || m.writeEmptyTexCoords)
            MapList(m.texCoords);
        End();
        End();
    }
    // An object chunk holding a light (0x4600: position) or a camera (0x4700:
    // position, target, roll, lens) instead of a mesh.
    void LightObject(std::string_view name, Vec3 position) {
        Begin(kObject);
        Str(name);
        Begin(kLight);
        F32(position.x);
        F32(position.y);
        F32(position.z);
        Color({255, 255, 255});
        End();
        End();
    }
    void CameraObject(std::string_view name, Vec3 position, Vec3 target) {
        Begin(kObject);
        Str(name);
        Begin(kCamera);
        for (float f :
             {position.x, position.y, position.z, target.x, target.y, target.z, 0.0f, 45.0f})
            F32(f);
        End();
        End();
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> open_;
};

// The usual frame: primary chunk, version chunk, editor chunk holding what
// `editor` writes.
inline std::vector<std::uint8_t> Model(const std::function<void(Writer&)>& editor,
                                       std::uint32_t version = 3) {
    Writer w;
    w.Begin(kPrimary);
    w.Version(version);
    w.Begin(kEditor);
    editor(w);
    w.End();
    w.End();
    return w.Bytes();
}

// Writes the bytes to a file; false when it cannot be written completely.
inline bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace chunkwriter
