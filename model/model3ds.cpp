// Reading a 3DS file: the chunk walk that fills materials and meshes.
#include "model/model3ds.h"

#include "app/globals.h"
#include "app/user_text.h"
#include "platform/cp1250.h"
#include "platform/input_file.h"
#include "platform/termination.h"
#include "platform/win32.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

enum : std::uint16_t {
    kPrimary = 0x4D4D,
    kVersion = 0x0002,
    kEditor = 0x3D3D,
    kMaterial = 0xAFFF,
    kMaterialName = 0xA000,
    kDiffuse = 0xA020,
    kTextureMap = 0xA200,
    kMapFile = 0xA300,
    kObject = 0x4000,
    kTriMesh = 0x4100,
    kVertexList = 0x4110,
    kFaceList = 0x4120,
    kFaceMaterial = 0x4130,
    kMapList = 0x4140,
    kSmoothing = 0x4150,
    kTransparency = 0xA050,
    kPercentInt = 0x0030,
    kPercentFloat = 0x0031,
    kMapTiling = 0xA351,
    kMapUScale = 0xA354,
    kMapVScale = 0xA356,
    kMapUOffset = 0xA358,
    kMapVOffset = 0xA35A,
    kMapRotation = 0xA35C,
};

constexpr std::uint32_t kHeaderSize = 6;
// A chunk's length is 32-bit: no primary chunk reaches further.
constexpr std::size_t kMostChunkBytes = 0xFFFFFFFFu;

std::string WithName(const char* format, const std::string& name) {
    std::string text = format;
    text.replace(text.find("%s"), 2, name);
    return text;
}

// The path is the file system's UTF-8; box texts are Windows-1250.
std::string WithPath(const char* format, const char* path) {
    return WithName(format, platform::Utf8ToCp1250(path));
}

thread_local std::vector<LoaderMessage>* t_messageSink = nullptr;

void ShowLoaderMessage(const std::string& text, const char* caption, bool utf8 = false) {
    if (t_messageSink)
        t_messageSink->push_back({text, caption, utf8});
    else if (utf8)
        MessageBoxUtf8(nullptr, text, caption, MB_OK);
    else
        MessageBoxA(nullptr, text.c_str(), caption, MB_OK);
}

// The file's numbers are little-endian.
template <typename T> void FromLittleEndian(T* values, std::size_t count) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::size_t i = 0; i < count; ++i) {
            unsigned char bytes[sizeof(T)];
            std::memcpy(bytes, &values[i], sizeof(T));
            std::reverse(bytes, bytes + sizeof(T));
            std::memcpy(&values[i], bytes, sizeof(T));
        }
    } else {
        (void)values;
        (void)count;
    }
}

} // namespace

void SetLoaderMessageSink(std::vector<LoaderMessage>* sink) {
    t_messageSink = sink;
}

std::vector<LoaderMessage>* LoaderMessageSink() {
    return t_messageSink;
}

void ShowLoaderMessages(const std::vector<LoaderMessage>& messages) {
    for (const LoaderMessage& message : messages)
        ShowLoaderMessage(message.text, message.caption.c_str(), message.utf8);
}

Model3ds::Model3ds(const char* path, MissingTextures missingTextures, platform::InputKind kind,
                   TexturesLater)
    : missingTextures_(missingTextures), texturesLater_(true) {
    Open(path, kind);
}

Model3ds::Model3ds(const char* path, MissingTextures missingTextures, platform::InputKind kind)
    : missingTextures_(missingTextures) {
    Open(path, kind);
}

void Model3ds::Open(const char* path, platform::InputKind kind) {
    file = platform::OpenInputFile(path, kind);
    if (!file) {
        ShowLoaderMessage(WithPath("Unable to find the file: %s!", path), "Error");
        g_initFailed = 1;
        return;
    }
    // The walk reads the stream directly into the records; its size bounds
    // every chunk. A stream without a size (a pipe) is bounded by the
    // primary chunk's length alone, and skipped over by reading it.
    long end = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        end = std::ftell(file);
    seekable_ = end >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (seekable_) {
        size_ = static_cast<std::size_t>(end);
    } else {
        std::clearerr(file);
        size_ = kMostChunkBytes;
    }
    bool read = ReadWithinMemory(path);
    std::fclose(file);
    file = nullptr;
    if (read)
        Prepare(path);
}

Model3ds::Model3ds(const char* path, const std::uint8_t* data, std::size_t size,
                   MissingTextures missingTextures)
    : missingTextures_(missingTextures) {
    data_ = data;
    size_ = data ? size : 0;
    bool read = ReadWithinMemory(path);
    data_ = nullptr;
    if (read)
        Prepare(path);
}

// A file of small chunks costs far more in records than in bytes (an empty
// material: 6 bytes, over 500 in memory), so any file may exhaust memory.
// Running out is a failed allocation like those of the mesh arrays:
// g_initFailed, and what was read stays.
bool Model3ds::ReadWithinMemory(const char* path) {
    bool read = false;
    try {
        read = ReadModel(path);
    } catch (const std::bad_alloc&) {
        g_initFailed = 1;
    }
    ResolveFaceGroups();
    scratch_.reset();
    scratchSize_ = 0;
    materialByName_ = {};
    return read;
}

bool Model3ds::ReadModel(const char* path) {
    position_ = 0;
    damaged_ = false;
    ended_ = false;
    ChunkHeader header;
    ReadChunkHeader(header);
    // An empty file, one shorter than a header or one that starts with
    // anything else is not a 3DS file.
    if (ended_ || header.bytesRead < kHeaderSize || header.id != kPrimary) {
        ShowLoaderMessage(WithPath("Unable to load PRIMARY chuck from file: %s!", path), "Error");
        g_initFailed = 1;
        return false;
    }
    if (header.length > size_) {
        MarkDamaged(); // cut short: keep what is there
        header.length = static_cast<std::uint32_t>(size_);
    }
    ReadMainChunk(header);
    if (stopped_) {
        g_initFailed = 1;
        return false;
    }
    if (damaged_) {
        constexpr const char* kDamaged =
            "The file %s is damaged: parts of it could not be read and were skipped.";
        // A file the user chose is named as the file system has it.
        if (missingTextures_ == MissingTextures::Warn)
            ShowLoaderMessage(WithName(kDamaged, ShownName(path)), "Warning", true);
        else
            ShowLoaderMessage(WithPath(kDamaged, path), "Warning");
    }
    return true;
}

void Model3ds::Prepare(const char* path) {
    try {
        ComputeNormals();
        texturesDue_ = true;
        if (texturesLater_)
            DecodeTextures(path);
        else
            LoadTextures(path);
        ConvertAxes();
    } catch (const std::bad_alloc&) {
        g_initFailed = 1;
    }
}

// ---- Bounded reading ---------------------------------------------------------

void Model3ds::Fetch(void* out, std::size_t count) {
    if (count == 0)
        return;
    if (data_) {
        std::memcpy(out, data_ + position_, count);
    } else {
        std::size_t got = ended_ ? 0 : std::fread(out, 1, count, file);
        if (got < count) {
            // The file is shorter than it was (or unreadable): what is
            // missing reads as zeros and every chunk level ends.
            std::memset(static_cast<std::uint8_t*>(out) + got, 0, count - got);
            ended_ = true;
            MarkDamaged();
        }
    }
    position_ += count;
}

void Model3ds::Advance(std::size_t count) {
    if (count != 0 && !data_ && !ended_) {
        bool moved = true;
        if (seekable_) {
            moved = std::fseek(file, static_cast<long>(count), SEEK_CUR) == 0;
        } else {
            std::uint8_t skipped[4096];
            for (std::size_t left = count; left != 0 && moved;) {
                const std::size_t n = std::min(left, sizeof skipped);
                moved = std::fread(skipped, 1, n, file) == n;
                left -= n;
            }
        }
        if (!moved) {
            ended_ = true;
            MarkDamaged();
        }
    }
    position_ += count;
}

void Model3ds::ReadChunkHeader(ChunkHeader& header) {
    header = ChunkHeader{};
    std::size_t available = size_ - position_;
    if (available >= 2) {
        Fetch(&header.id, 2);
        FromLittleEndian(&header.id, 1);
        header.bytesRead += 2;
    }
    if (available >= kHeaderSize) {
        Fetch(&header.length, 4);
        FromLittleEndian(&header.length, 1);
        header.bytesRead += 4;
    }
}

std::uint32_t Model3ds::ReadBytes(ChunkHeader& header, void* out, std::uint32_t count) {
    std::uint32_t n = std::min(count, Remaining(header));
    Fetch(out, n);
    header.bytesRead += n;
    return n;
}

bool Model3ds::ReadU16(ChunkHeader& header, std::uint16_t& value) {
    if (Remaining(header) < 2)
        return false;
    ReadBytes(header, &value, 2);
    FromLittleEndian(&value, 1);
    return true;
}

void Model3ds::SkipRest(ChunkHeader& header) {
    Advance(Remaining(header));
    header.bytesRead = header.length;
}

bool Model3ds::NextSubChunk(ChunkHeader& parent, ChunkHeader& sub) {
    if (parent.bytesRead >= parent.length)
        return false;
    // The program is ending: every level stops here, with nothing to say.
    if (platform::TerminationRequested()) {
        stopped_ = true;
        return false;
    }
    std::uint32_t remaining = Remaining(parent);
    if (remaining < kHeaderSize || ended_) {
        MarkDamaged(); // bytes too few for a chunk: this level ends here
        SkipRest(parent);
        return false;
    }
    ReadChunkHeader(sub);
    if (sub.length < kHeaderSize || ended_) {
        // A chunk shorter than its header says nothing about where the next
        // one starts: the rest of this level is lost.
        MarkDamaged();
        parent.bytesRead += sub.bytesRead;
        SkipRest(parent);
        return false;
    }
    if (sub.length > remaining) {
        // Reaching past its parent (a cut-off file, or a lying length): read
        // it as far as its parent goes; it is the last one of this level.
        MarkDamaged();
        sub.length = remaining;
    }
    return true;
}

void RecordText::Assign(const char* text) {
    const std::size_t length = text ? strnlen(text, kCapacity - 1) : 0;
    if (length == 0) {
        text_.reset();
        return;
    }
    text_.reset(new char[length + 1]);
    std::memcpy(text_.get(), text, length);
    text_[length] = 0;
}

std::uint32_t Model3ds::ReadText(ChunkHeader& header, RecordText& text) {
    char buffer[RecordText::kCapacity] = {};
    const std::uint32_t consumed = ReadString(header, buffer, sizeof buffer);
    text.Assign(buffer);
    return consumed;
}

std::uint32_t Model3ds::ReadString(ChunkHeader& header, char* buffer, std::size_t size) {
    const std::uint32_t remaining = Remaining(header);
    std::uint32_t textLength = 0; // bytes before the NUL
    bool terminated = false;
    std::size_t kept = 0;
    if (data_) {
        const auto* start = data_ + position_;
        const void* nul = std::memchr(start, 0, remaining);
        terminated = nul != nullptr;
        textLength = terminated
                         ? static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(nul) - start)
                         : remaining;
        kept = std::min<std::size_t>(textLength, size - 1);
        std::memcpy(buffer, start, kept);
    } else {
        while (textLength < remaining && !ended_) {
            int c = std::getc(file);
            if (c == EOF) {
                ended_ = true; // as if the text ended here
                MarkDamaged();
                break;
            }
            if (c == 0) {
                terminated = true;
                break;
            }
            if (kept < size - 1)
                buffer[kept++] = static_cast<char>(c);
            ++textLength;
        }
        terminated = terminated || (ended_ && textLength < remaining);
    }
    buffer[kept] = 0;
    if (!terminated || kept < textLength)
        MarkDamaged(); // unterminated, or longer than its field: cut
    std::uint32_t consumed = terminated ? textLength + 1 : textLength;
    position_ += consumed;
    header.bytesRead += consumed;
    return consumed;
}

// ---- The chunk readers -------------------------------------------------------

void Model3ds::ReadMainChunk(ChunkHeader& header) {
    ChunkHeader sub;
    while (NextSubChunk(header, sub)) {
        switch (sub.id) {
        case kVersion: {
            std::uint32_t version = 0;
            if (Remaining(sub) < 4) {
                MarkDamaged();
            } else {
                ReadBytes(sub, &version, 4);
                FromLittleEndian(&version, 1);
                if ((version & 0xFFFF) > 3)
                    ShowLoaderMessage("This 3DS file is over version 3 so it may load incorrectly",
                                      "Warning");
            }
            SkipRest(sub);
            break;
        }
        case kEditor:
            ReadEditorChunk(sub);
            break;
        default:
            SkipRest(sub);
            break;
        }
        header.bytesRead += sub.bytesRead;
    }
}

void Model3ds::ReadEditorChunk(ChunkHeader& header) {
    ChunkHeader sub;
    while (NextSubChunk(header, sub)) {
        switch (sub.id) {
        case kObject:
            ReadObject(sub);
            break;
        case kMaterial:
            ReadMaterial(sub);
            break;
        default:
            SkipRest(sub);
            break;
        }
        header.bytesRead += sub.bytesRead;
    }
}

void Model3ds::ReadMaterial(ChunkHeader& header) {
    MaterialRecord material;
    ChunkHeader sub;
    while (NextSubChunk(header, sub)) {
        switch (sub.id) {
        case kMaterialName:
            ReadText(sub, material.name);
            SkipRest(sub);
            break;
        case kDiffuse: {
            // The colour is the first sub-chunk; what follows it (a linear
            // colour, say) is left for this walk, which skips it.
            ChunkHeader color;
            if (!NextSubChunk(sub, color))
                break;
            std::uint8_t rgb[3];
            if (ReadBytes(color, rgb, 3) == 3) {
                material.diffuse[0] = rgb[0] * (1.0f / 255);
                material.diffuse[1] = rgb[1] * (1.0f / 255);
                material.diffuse[2] = rgb[2] * (1.0f / 255);
                material.diffuse[3] = 1.0f;
            } else {
                MarkDamaged();
            }
            SkipRest(color);
            sub.bytesRead += color.length;
            break;
        }
        case kTextureMap:
            ReadTextureMap(sub, material);
            break;
        case kMapFile:
            ReadText(sub, material.mapFile);
            SkipRest(sub);
            break;
        case kTransparency:
            ReadPercentage(sub, material.transparency);
            break;
        default:
            SkipRest(sub);
            break;
        }
        header.bytesRead += sub.bytesRead;
    }
    materials.push_back(material);
    // The first material of a name is the one face material groups find.
    materialByName_.emplace(material.name, static_cast<std::int32_t>(materials.size() - 1));
}

void Model3ds::ReadTextureMap(ChunkHeader& header, MaterialRecord& material) {
    ChunkHeader sub;
    while (NextSubChunk(header, sub)) {
        switch (sub.id) {
        case kMapFile:
            ReadText(sub, material.mapFile);
            break;
        case kMapTiling:
            if (!ReadU16(sub, material.mapTiling))
                MarkDamaged();
            break;
        case kMapUScale:
            ReadFloat(sub, material.mapScale[0]);
            break;
        case kMapVScale:
            ReadFloat(sub, material.mapScale[1]);
            break;
        case kMapUOffset:
            ReadFloat(sub, material.mapOffset[0]);
            break;
        case kMapVOffset:
            ReadFloat(sub, material.mapOffset[1]);
            break;
        case kMapRotation:
            ReadFloat(sub, material.mapRotation);
            break;
        default:
            break;
        }
        SkipRest(sub);
        header.bytesRead += sub.bytesRead;
    }
}

// A value that is not a finite number keeps the field's default.
bool Model3ds::ReadFloat(ChunkHeader& header, float& value) {
    float read = 0;
    if (Remaining(header) < 4) {
        MarkDamaged();
        return false;
    }
    ReadBytes(header, &read, 4);
    FromLittleEndian(&read, 1);
    if (!std::isfinite(read))
        return false;
    value = read;
    return true;
}

// A percentage property: its first sub-chunk, an integer or a float
// percentage, as a fraction within 0 ... 1.
void Model3ds::ReadPercentage(ChunkHeader& header, float& fraction) {
    ChunkHeader percent;
    if (NextSubChunk(header, percent)) {
        float value = 0;
        bool read = false;
        if (percent.id == kPercentInt) {
            std::uint16_t whole = 0;
            read = ReadU16(percent, whole);
            value = whole;
        } else if (percent.id == kPercentFloat) {
            read = ReadFloat(percent, value);
        }
        if (read)
            fraction = std::clamp(value / 100.0f, 0.0f, 1.0f);
        SkipRest(percent);
        header.bytesRead += percent.bytesRead;
    }
    SkipRest(header);
}

void Model3ds::ReadObject(ChunkHeader& header) {
    MeshRecord mesh;
    ReadText(header, mesh.name);
    ChunkHeader sub;
    while (NextSubChunk(header, sub)) {
        if (sub.id == kTriMesh)
            ReadTriMesh(sub, mesh);
        else
            SkipRest(sub);
        header.bytesRead += sub.bytesRead;
    }
    ValidateMesh(mesh);
    meshes.push_back(std::move(mesh));
}

void Model3ds::ReadTriMesh(ChunkHeader& header, MeshRecord& mesh) {
    ChunkHeader sub;
    while (NextSubChunk(header, sub)) {
        switch (sub.id) {
        case kVertexList:
            ReadVertexList(sub, mesh);
            break;
        case kFaceList:
            ReadFaceList(sub, mesh);
            break;
        case kFaceMaterial:
            ReadFaceMaterial(sub, mesh);
            break;
        case kMapList:
            ReadMapList(sub, mesh);
            break;
        case kSmoothing:
            ReadSmoothing(sub, mesh);
            break;
        default:
            SkipRest(sub);
            break;
        }
        header.bytesRead += sub.bytesRead;
    }
}

// A u16 count, then that many entries of `floatsPerEntry` floats. A count
// beyond the bytes present is cut to the whole entries there. True when the
// chunk holds bytes the list did not consume (it was cut or not read).
bool Model3ds::ReadFloatList(ChunkHeader& header, std::uint32_t floatsPerEntry,
                             std::unique_ptr<float[]>& array, std::uint32_t& count) {
    std::uint16_t stored = 0;
    if (!ReadU16(header, stored)) {
        MarkDamaged();
        SkipRest(header);
        return true;
    }
    const std::uint32_t entryBytes = floatsPerEntry * 4;
    std::uint32_t present = Remaining(header) / entryBytes;
    bool cut = stored > present;
    if (cut) {
        MarkDamaged();
        stored = static_cast<std::uint16_t>(present);
    }
    array.reset(new (std::nothrow) float[std::size_t(stored) * floatsPerEntry]);
    count = 0;
    if (!array) {
        g_initFailed = 1;
        SkipRest(header);
        return true;
    }
    count = stored;
    ReadBytes(header, array.get(), std::uint32_t(stored) * entryBytes);
    FromLittleEndian(array.get(), std::size_t(stored) * floatsPerEntry);
    return cut;
}

void Model3ds::ReadVertexList(ChunkHeader& header, MeshRecord& mesh) {
    // The vertex list consumes its count and vertices only.
    if (ReadFloatList(header, 3, mesh.vertices, mesh.vertexCount))
        SkipRest(header);
}

void Model3ds::ReadFaceList(ChunkHeader& header, MeshRecord& mesh) {
    // What belonged to an earlier face list of the mesh numbers its faces.
    mesh.faceGroups.clear();
    mesh.faceGroup.reset();
    mesh.smoothing.reset();
    std::uint16_t count = 0;
    if (!ReadU16(header, count)) {
        MarkDamaged();
        SkipRest(header);
        return;
    }
    std::uint32_t present = Remaining(header) / 8;
    bool cut = count > present;
    if (cut) {
        MarkDamaged();
        count = static_cast<std::uint16_t>(present);
    }
    mesh.faces.reset(new (std::nothrow) std::uint16_t[std::size_t(count) * 3]);
    mesh.faceCount = 0;
    if (!mesh.faces) {
        g_initFailed = 1;
        SkipRest(header);
        return;
    }
    // Entries are a, b, c and the edge flags, which are dropped.
    const std::size_t entryBytes = std::size_t(count) * 8;
    const std::uint8_t* entry = nullptr;
    if (data_) {
        entry = data_ + position_;
        Advance(entryBytes);
    } else {
        if (scratchSize_ < entryBytes) {
            scratch_.reset(new (std::nothrow) std::uint8_t[entryBytes]);
            scratchSize_ = scratch_ ? entryBytes : 0;
        }
        // An empty list needs no scratch: a null one is no failed allocation.
        if (!scratch_ && entryBytes != 0) {
            mesh.faces.reset();
            g_initFailed = 1;
            SkipRest(header);
            return;
        }
        Fetch(scratch_.get(), entryBytes);
        entry = scratch_.get();
    }
    header.bytesRead += std::uint32_t(entryBytes);
    std::uint16_t* face = mesh.faces.get();
    for (std::uint32_t i = 0; i < count; ++i, entry += 8, face += 3)
        std::memcpy(face, entry, 6);
    FromLittleEndian(mesh.faces.get(), std::size_t(count) * 3);
    mesh.faceCount = count;
    // The face list's own sub-chunks (material groups, smoothing) stay for
    // the triangle-mesh walk; after a cut count there are none.
    if (cut)
        SkipRest(header);
}

void Model3ds::ReadFaceMaterial(ChunkHeader& header, MeshRecord& mesh) {
    char name[256] = {};
    ReadString(header, name, sizeof name);
    // The first material of that name, or -1; no material read yet leaves
    // the index as it was.
    if (!materials.empty()) {
        const auto found = materialByName_.find(name);
        mesh.materialIndex = found == materialByName_.end() ? -1 : found->second;
        if (found != materialByName_.end() && materials[found->second].mapFile[0] != 0)
            mesh.textured = true;
    }
    // The faces of the group, for drawing each face with its own material.
    // The material is looked up once the whole file is read.
    std::uint16_t count = 0;
    if (mesh.faceGroups.size() < kNoFaceGroup && ReadU16(header, count)) {
        const auto group = static_cast<std::uint16_t>(mesh.faceGroups.size());
        mesh.faceGroups.push_back({name, -1});
        if (count > Remaining(header) / 2) {
            MarkDamaged();
            count = static_cast<std::uint16_t>(Remaining(header) / 2);
        }
        if (count != 0 && !mesh.faceGroup && mesh.faceCount != 0) {
            mesh.faceGroup.reset(new std::uint16_t[mesh.faceCount]);
            std::fill_n(mesh.faceGroup.get(), mesh.faceCount, kNoFaceGroup);
        }
        for (std::uint16_t i = 0; i < count; ++i) {
            std::uint16_t face = 0;
            ReadU16(header, face);
            if (face < mesh.faceCount)
                mesh.faceGroup[face] = group;
        }
    }
    SkipRest(header);
}

void Model3ds::ReadSmoothing(ChunkHeader& header, MeshRecord& mesh) {
    // One mask per face of the face list before it.
    if (mesh.faceCount != 0 && !mesh.smoothing) {
        const std::uint32_t present = std::min(mesh.faceCount, Remaining(header) / 4);
        if (present < mesh.faceCount)
            MarkDamaged();
        mesh.smoothing.reset(new std::uint32_t[mesh.faceCount]());
        ReadBytes(header, mesh.smoothing.get(), present * 4);
        FromLittleEndian(mesh.smoothing.get(), present);
    }
    SkipRest(header);
}

void Model3ds::ResolveFaceGroups() {
    for (MeshRecord& mesh : meshes) {
        for (FaceGroupRecord& group : mesh.faceGroups) {
            const auto found = materialByName_.find(group.material);
            group.materialIndex = found == materialByName_.end() ? -1 : found->second;
        }
    }
}

void Model3ds::ReadMapList(ChunkHeader& header, MeshRecord& mesh) {
    ReadFloatList(header, 2, mesh.texCoords, mesh.texCoordCount);
    SkipRest(header);
}

void Model3ds::ValidateMesh(MeshRecord& mesh) {
    // Normals and the upload index vertices by these numbers.
    if (mesh.faces) {
        std::uint16_t* faces = mesh.faces.get();
        std::uint32_t kept = 0;
        for (std::uint32_t i = 0; i < mesh.faceCount; ++i) {
            const std::uint16_t* f = faces + i * 3;
            if (f[0] < mesh.vertexCount && f[1] < mesh.vertexCount && f[2] < mesh.vertexCount) {
                if (kept != i) {
                    std::memmove(faces + kept * 3, f, 3 * sizeof *f);
                    if (mesh.faceGroup)
                        mesh.faceGroup[kept] = mesh.faceGroup[i];
                    if (mesh.smoothing)
                        mesh.smoothing[kept] = mesh.smoothing[i];
                }
                ++kept;
            }
        }
        if (kept != mesh.faceCount) {
            MarkDamaged();
            mesh.faceCount = kept;
        }
    }
    // Pair i belongs to vertex i: a shorter list cannot map the mesh.
    if (mesh.texCoords && mesh.texCoordCount < mesh.vertexCount) {
        MarkDamaged();
        mesh.texCoords.reset();
        mesh.texCoordCount = 0;
    }
}
