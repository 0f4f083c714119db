// The model: a 3DS file read into materials and triangle meshes, prepared
// (normals, y-up axes), with one texture per material, uploaded into vertex
// buffers and drawn.
#pragma once

#include "gfx/d3d8.h"
#include "model/texture_ref.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

struct ChunkHeader {
    std::uint16_t id = 0;
    std::uint32_t length = 0;
    std::uint32_t bytesRead = 0;
};

struct MaterialRecord {
    char name[255] = {};
    char mapFile[255] = {};
    float diffuse[4] = {};
    std::int32_t textureIndex = 0;
};

struct MeshRecord {
    std::uint32_t vertexCount = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t texCoordCount = 0;
    std::int32_t materialIndex = 0;
    bool textured = false;
    char name[255] = {};
    std::unique_ptr<float[]> vertices;         // 3 per vertex
    std::unique_ptr<float[]> normals;          // 3 per vertex
    std::unique_ptr<float[]> texCoords;        // 2 per pair
    std::unique_ptr<std::uint16_t[]> faces;    // 3 per face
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

class Model3ds {
  public:
    explicit Model3ds(const char* path);
    Model3ds(const Model3ds&) = delete;
    Model3ds& operator=(const Model3ds&) = delete;
    virtual ~Model3ds();

    // Preparation, run by the constructor in this order after reading.
    void ComputeNormals();
    void LoadTextures(const char* modelPath);
    void ConvertAxes();

    // Upload into vertex buffers (frees the mesh data), and drawing.
    bool CreateBuffers();
    void Draw(bool useTextures, bool useMaterials, DWORD vertexFormat);
    void FreeMeshData();

    std::unique_ptr<TextureRef[]> textures; // one per material; null without materials
    std::vector<MaterialRecord> materials;
    std::vector<MeshRecord> meshes;
    std::vector<MeshBuffer> meshBuffers;
    FILE* file = nullptr;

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
    std::uint32_t ReadString(char* buffer);
    // ---- Reader-private state (bounds of the chunks being read) goes below.
};
