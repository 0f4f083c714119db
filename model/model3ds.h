// The model: a 3DS file read into materials and triangle meshes, prepared
// (normals, y-up axes), with one texture per material, uploaded into vertex
// buffers and drawn.
#pragma once

#include "gfx/d3d8.h"
#include "model/texture_path.h"
#include "model/texture_ref.h"
#include "platform/input_file.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CornerFold;

struct ChunkHeader {
    std::uint16_t id = 0;
    std::uint32_t length = 0;
    std::uint32_t bytesRead = 0;
};

// A record's text of at most kCapacity - 1 characters, NUL-terminated, held
// on the heap only when not empty: a file of thousands of empty records
// costs a pointer each, not the whole field. Reads as a C string.
class RecordText {
  public:
    static constexpr std::size_t kCapacity = 255;
    RecordText() = default;
    RecordText(const RecordText& other) { Assign(other.text_.get()); }
    RecordText(RecordText&&) noexcept = default;
    RecordText& operator=(const RecordText& other) {
        if (this != &other)
            Assign(other.text_.get());
        return *this;
    }
    RecordText& operator=(RecordText&&) noexcept = default;
    // Keeps at most kCapacity - 1 characters of `text` (null: empty).
    void Assign(const char* text);
    operator const char*() const { return text_ ? text_.get() : ""; }
    operator std::string_view() const { return static_cast<const char*>(*this); }
    char operator[](std::size_t i) const { return static_cast<const char*>(*this)[i]; }
    friend std::string operator+(const std::string& left, const RecordText& right) {
        return left + static_cast<const char*>(right);
    }

  private:
    std::unique_ptr<char[]> text_;
};

struct MaterialRecord {
    RecordText name;
    RecordText mapFile;
    float diffuse[4] = {};
    std::int32_t textureIndex = 0;
    // Read for drawing a model as its author made it (see drawAsAuthored).
    float transparency = 0;      // 0 opaque ... 1 invisible
    float mapScale[2] = {1, 1};  // u, v of texture map 1
    float mapOffset[2] = {0, 0}; // u, v
    float mapRotation = 0;       // degrees
    std::uint16_t mapTiling = 0; // the map's tiling flags (kMapMirror, kMapNoTile)
};

// Tiling flags of a texture map.
constexpr std::uint16_t kMapMirror = 0x0002;
constexpr std::uint16_t kMapNoTile = 0x0010;

// One face material group of a mesh: the faces it names take its material.
struct FaceGroupRecord {
    std::string material;
    std::int32_t materialIndex = -1; // the first material of that name in the whole file
};
constexpr std::uint16_t kNoFaceGroup = 0xFFFF;

struct MeshRecord {
    std::uint32_t vertexCount = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t texCoordCount = 0;
    std::int32_t materialIndex = 0;
    bool textured = false;
    RecordText name;
    std::unique_ptr<float[]> vertices;      // 3 per vertex
    std::unique_ptr<float[]> normals;       // 3 per vertex
    std::unique_ptr<float[]> texCoords;     // 2 per pair
    std::unique_ptr<std::uint16_t[]> faces; // 3 per face
    // Read for drawing a model as its author made it (see drawAsAuthored).
    std::vector<FaceGroupRecord> faceGroups; // in file order
    std::unique_ptr<std::uint16_t[]>
        faceGroup; // per face: the last group naming it, or kNoFaceGroup
    std::unique_ptr<std::uint32_t[]> smoothing; // per face; null without a smoothing list
};

// The model's vertex: position, normal, texture coordinate (FVF 0x112).
struct VertexPNT {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(VertexPNT) == 32);

struct MeshBuffer {
    IDirect3DVertexBuffer8* vertexBuffer = nullptr;
    std::int32_t textured = 0;
    std::int32_t triangleCount = 0;
    std::int32_t materialIndex = 0;
};

// A range of one mesh's vertex buffer drawn with one material, for a model
// drawn as authored.
struct MaterialRun {
    std::int32_t bufferIndex = 0; // into meshBuffers
    std::int32_t firstTriangle = 0;
    std::int32_t triangleCount = 0;
    std::int32_t materialIndex = -1; // -1: none of the file's materials
    std::int32_t textured = 0;
    float centre[3] = {}; // of the run's bounding box, for sorting the transparent ones
};

// What a texture that cannot be loaded does to the model: a box of its own
// and a failed construction, or one warning for all of them while the model
// is still shown (those meshes drawn in their material's colour).
enum class MissingTextures { Fail, Warn };

// Where a material's map leads, worked out once for decoding ahead and for
// loading: the file found, the first plan whose map is the same file, and
// the image's sides once its header was read (0 before).
struct PlannedTexture {
    std::size_t material = 0;
    TextureLookup lookup;
    std::size_t source = 0; // index into the plan
    UINT width = 0;
    UINT height = 0;
};

// A box of the loader that waits to be shown (see SetLoaderMessageSink).
struct LoaderMessage {
    std::string text;
    std::string caption;
    bool utf8 = false; // a user's file named as the file system has it
    bool operator==(const LoaderMessage&) const = default;
};
// While set, the loader's boxes on this thread go into `sink` in order
// instead of onto the screen; null shows them again.
void SetLoaderMessageSink(std::vector<LoaderMessage>* sink);
// This thread's sink, or null.
std::vector<LoaderMessage>* LoaderMessageSink();
void ShowLoaderMessages(const std::vector<LoaderMessage>& messages);

// Reading and preparing without a device: the maps' images are decoded
// ahead, and LoadTextures is left to the caller once the device exists.
struct TexturesLater {};

class Model3ds {
  public:
    explicit Model3ds(const char* path) : Model3ds(path, MissingTextures::Fail) {}
    // The model file must be a regular file; `kind` Stream also takes a pipe
    // or FIFO, for a path the user named.
    Model3ds(const char* path, MissingTextures missingTextures,
             platform::InputKind kind = platform::InputKind::RegularFile);
    // Loads from bytes already in memory, as if they were the file `path`
    // (which names the file in messages and locates the textures).
    Model3ds(const char* path, const std::uint8_t* data, std::size_t size,
             MissingTextures missingTextures = MissingTextures::Fail);
    Model3ds(const char* path, MissingTextures missingTextures, platform::InputKind kind,
             TexturesLater);
    Model3ds(const Model3ds&) = delete;
    Model3ds& operator=(const Model3ds&) = delete;
    virtual ~Model3ds();

    // Preparation, run by the constructor in this order after reading.
    void ComputeNormals();
    void LoadTextures(const char* modelPath);
    // Decodes the images LoadTextures will load, on any thread.
    void DecodeTextures(const char* modelPath);
    // Whether preparation reached the textures (memory may have run out
    // before), for a model made with TexturesLater.
    bool TexturesDue() const { return texturesDue_; }
    void ConvertAxes();

    // Upload into vertex buffers (frees the mesh data), and drawing.
    bool CreateBuffers();
    void Draw(bool useTextures, bool useMaterials, DWORD vertexFormat);
    void FreeMeshData();

    // The material each face of `mesh` is drawn with when drawn as authored.
    std::int32_t FaceMaterial(const MeshRecord& mesh, std::uint32_t face) const;

    std::unique_ptr<TextureRef[]> textures; // one per material; null without materials
    // Lists that grow without moving what they hold: a file of millions of
    // records never needs them twice over.
    std::deque<MaterialRecord> materials;
    std::deque<MeshRecord> meshes;
    std::vector<MeshBuffer> meshBuffers;
    FILE* file = nullptr;
    // Set before CreateBuffers for a model the user chose: each face takes
    // the material its group names, smoothing groups decide the normals,
    // maps are tiled and transparent materials blended. Otherwise a mesh is
    // drawn with one material and its vertex normals.
    bool drawAsAuthored = false;
    std::vector<MaterialRun> materialRuns; // in drawing order of the opaque ones

  private:
    // ---- Chunk readers (each consumes its chunk and counts it in bytesRead).
    void ReadChunkHeader(ChunkHeader& header);
    void ReadMainChunk(ChunkHeader& header);
    void ReadEditorChunk(ChunkHeader& header);
    void ReadMaterial(ChunkHeader& header);
    void ReadTextureMap(ChunkHeader& header, MaterialRecord& material);
    void ReadObject(ChunkHeader& header);
    void ReadTriMesh(ChunkHeader& header, MeshRecord& mesh);
    void ReadVertexList(ChunkHeader& header, MeshRecord& mesh);
    void ReadFaceList(ChunkHeader& header, MeshRecord& mesh);
    void ReadFaceMaterial(ChunkHeader& header, MeshRecord& mesh);
    void ReadMapList(ChunkHeader& header, MeshRecord& mesh);
    void ReadSmoothing(ChunkHeader& header, MeshRecord& mesh);
    void ReadPercentage(ChunkHeader& header, float& fraction);
    bool ReadFloat(ChunkHeader& header, float& value);
    // Face material groups name materials anywhere in the file.
    void ResolveFaceGroups();
    bool ReadFloatList(ChunkHeader& header, std::uint32_t floatsPerEntry,
                       std::unique_ptr<float[]>& array, std::uint32_t& count);
    // Reads a NUL-terminated text of the chunk into `buffer` (at most size - 1
    // characters kept, the rest of a longer text consumed and dropped) and
    // returns the bytes consumed: the text length plus 1.
    std::uint32_t ReadString(ChunkHeader& header, char* buffer, std::size_t size);
    // ReadString into a record's text.
    std::uint32_t ReadText(ChunkHeader& header, RecordText& text);

    // ---- Bounded reading over the file's bytes, from `file` or from memory.
    // Every read stays inside the chunk whose header it is given; a chunk
    // never reaches past its parent or the end of the data (lengths that
    // would are cut when read), so `position_` always equals the chunk's
    // start plus its bytesRead.
    void Open(const char* path, platform::InputKind kind); // the file's constructors
    // The maps' files, looked up once for DecodeTextures and LoadTextures.
    void PlanTextures(const char* modelPath);
    // Whether the planned texture must be made smaller than its file to keep
    // the textures within g_textureBudget, and to what size.
    bool HalvedToBudget(PlannedTexture& plan, const D3DCAPS8& caps, std::uint64_t used, UINT* width,
                        UINT* height);
    bool ReadModel(const char* path);        // steps 3 and 4; false without a primary chunk
    bool ReadWithinMemory(const char* path); // ReadModel; g_initFailed when memory runs out
    // The mesh's corners in runs of one material into `corners` (the runs
    // appended to materialRuns); false when memory ran out.
    bool FillAuthoredRuns(const MeshRecord& mesh, CornerFold& corners, std::int32_t bufferIndex);
    void DrawAuthored(bool useTextures, bool useMaterials, DWORD vertexFormat);
    void DrawRun(const MaterialRun& run, bool useTextures, bool useMaterials, DWORD vertexFormat,
                 bool transparent);
    void Prepare(const char* path); // normals, textures, axes, likewise
    std::uint32_t Remaining(const ChunkHeader& header) const {
        return header.length - header.bytesRead;
    }
    // The next `count` bytes of the data, which the caller made sure exist.
    void Fetch(void* out, std::size_t count);
    void Advance(std::size_t count);
    std::uint32_t ReadBytes(ChunkHeader& header, void* out, std::uint32_t count);
    bool ReadU16(ChunkHeader& header, std::uint16_t& value);
    void SkipRest(ChunkHeader& header);
    // Loop of a chunk with sub-chunks: reads the next sub-chunk's header into
    // `sub`, or returns false when the parent is done or its structure broke.
    bool NextSubChunk(ChunkHeader& parent, ChunkHeader& sub);
    // Read-then-validate for one finished mesh: drops faces that name missing
    // vertices and mapping coordinates that do not cover every vertex.
    void ValidateMesh(MeshRecord& mesh);
    void MarkDamaged() { damaged_ = true; }

    const std::uint8_t* data_ = nullptr; // the bytes when not read from `file`
    std::size_t size_ = 0;               // bytes in the file or in memory
    std::size_t position_ = 0;
    bool damaged_ = false;
    bool stopped_ = false; // a termination signal ended the read
    MissingTextures missingTextures_ = MissingTextures::Fail;
    bool ended_ = false;   // the file delivered fewer bytes than its size promised
    bool seekable_ = true; // false for a pipe, which is skipped over by reading
    bool texturesLater_ = false;
    bool texturesPlanned_ = false;
    std::vector<PlannedTexture> texturePlan_; // one per material with a map, in order
    bool texturesDue_ = false;
    std::unique_ptr<std::uint8_t[]> scratch_; // face entries on their way in
    std::size_t scratchSize_ = 0;
    // Each material name read so far and the index of its first material.
    std::unordered_map<std::string, std::int32_t> materialByName_;
};
