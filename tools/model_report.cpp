// quarzel-inspect: loads a 3DS file exactly as the viewer does (reading,
// normals, textures, axes; nothing uploaded, no window) and tells what came
// of it, as a short summary or, with --json, as the whole model; one report
// for each file named.
//
// It links the headless platform, whose message boxes are recorded instead
// of shown, and the recording device, on which the texture step decodes the
// images for real: a texture that the viewer could not load fails here too.
#include "app/globals.h"
#include "app/version.h"
#include "gfx/d3d8.h"
#include "gfx/recording.h"
#include "model/model3ds.h"
#include "model/texture_path.h"
#include "platform/cp1250.h"
#include "platform/headless.h"
#include "tools/json_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Parses the command line, then takes each path through one load-and-report cycle whose state sits
// in globals: the recorded message boxes, g_initFailed and the device pair g_d3d and g_device.
// Report resets that state, creates a device, builds the model and has Json or Summary turn it
// into text before the model and then the device are released. Both formats draw on ReportTexture
// and ReportGroups, so they agree on what was loaded and how the faces are shared out. main writes
// each report before the next file is opened and folds the results into the exit status.
constexpr const char* kUsage =
    "usage: quarzel-inspect [--json] [--no-geometry] [--] FILE...\n"
    "Loads each 3DS model FILE as the viewer does and prints a summary,\n"
    "or with --json the materials, meshes and messages as JSON (an array\n"
    "of such objects when more than one FILE is given).\n"
    "  --json         the whole model as JSON\n"
    "  --no-geometry  leave the vertex, normal, mapping and face arrays out\n"
    "  -h, --help     print this and exit\n"
    "  --version      print the version and exit\n"
    "Exit status: 0 every file loaded, 1 a file failed to load, 2 usage error.\n";

// A record's text, from the file's Windows-1250 into UTF-8.
std::string Text(std::string_view field) {
    return platform::Cp1250ToUtf8(field);
}

// Decodes strictly: the lead byte tells how many continuation bytes follow, and the assembled code
// point must lie in the range that length is meant for. Empty text and plain ASCII pass.
bool IsUtf8(std::string_view text) {
    // Both tables are indexed by the number of continuation bytes. The mask keeps the lead byte's
    // payload bits.
    static const unsigned kMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    // For example C0 AF decodes to 0x2F, which is below the 0x80 that a two-byte form must reach,
    // so it is refused.
    static const std::uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000}; // no overlong forms
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0)
            extra = 3;
        else
            return false;
        // Here i is less than the size, so the subtraction cannot wrap. A lone E1 at the end needs
        // two more bytes and has none, so the text is refused before anything past its end is
        // read.
        if (extra > text.size() - i - 1)
            return false;
        std::uint32_t cp = c & kMask[extra];
        for (std::size_t k = 1; k <= extra; ++k) {
            auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) |
            // 0x29 = 0xE9.
            cp = (cp << 6) | (t & 0x3F);
        }
        // Four-byte forms can carry values up to 0x1FFFFF, hence the upper limit. Surrogates are
        // no characters of their own and are refused too.
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Paths and the loader's messages (which hold the path it was given) come
// from the command line and the disk, in the system's UTF-8; a part that came
// from the model file is Windows-1250. Text that is valid UTF-8 is taken as
// it is, anything else as Windows-1250.
std::string PathText(std::string_view text) {
    // Accented Windows-1250 text seldom passes as UTF-8: in "Nen\xE1jden" the E1 announces two
    // continuation bytes, but a plain j follows, so the text is converted.
    return IsUtf8(text) ? std::string(text) : platform::Cp1250ToUtf8(text);
}

// A texture path, or a message holding one, is the model's folder (system
// text) followed by a name from the model file or the disk: each part is
// decoded on its own.
std::string PathText(std::string_view text, std::string_view modelPath) {
    // The slash stays with the folder: "models/a.3ds" gives "models/". Without a slash rfind
    // returns npos, npos + 1 wraps to 0 and the folder is empty.
    std::string_view folder = modelPath.substr(0, modelPath.rfind('/') + 1);
    // Only a folder at the very start of the text is split off; a message that holds the path
    // further in is decoded as a whole.
    if (folder.empty() || text.substr(0, folder.size()) != folder)
        return PathText(text);
    // Decoded together, a UTF-8 folder and a Windows-1250 name would fail the UTF-8 test, and the
    // folder's accented letters would be garbled by the conversion.
    return PathText(folder) + PathText(text.substr(folder.size()));
}

// The captions that are not English (the texture step's is Slovak), glossed
// in the summary.
constexpr struct {
    // The captions are kept as raw Windows-1250 bytes. The literal below is split after \xFA
    // because the b that follows is a hex digit and would be read as part of the escape.
    std::string_view caption, english;
} kCaptionGlosses[] = {
    {"Nen\xE1jden\xFD s\xFA"
     "bor",
     "texture not found"},
};

// Compares the raw bytes before any decoding, since the table holds them undecoded. A caption
// without a gloss is just decoded.
std::string Caption(std::string_view caption) {
    for (const auto& gloss : kCaptionGlosses)
        if (caption == gloss.caption)
            return PathText(caption) + " (" + std::string(gloss.english) + ")";
    return PathText(caption);
}

// lookup means something only when hasMap is true. loaded is kept apart from it because a file can
// be found and still not decode.
struct TextureReport {
    bool hasMap = false;
    TextureLookup lookup;
    bool loaded = false;
};

// Repeats the file search to learn which path was meant, but takes loaded from the model itself.
// It must therefore run while the model and its textures are alive.
TextureReport ReportTexture(const Model3ds& model, std::size_t i, const char* modelPath) {
    TextureReport report;
    const MaterialRecord& material = model.materials[i];
    if (material.mapFile[0] == 0)
        return report;
    report.hasMap = true;
    report.lookup = FindTextureFile(modelPath, std::string_view(material.mapFile));
    std::int32_t index = material.textureIndex;
    // The order of the tests matters: the array may be absent and the index negative, and both
    // must be ruled out before the element is read. The bound treats the array as having one slot
    // per material.
    report.loaded = model.textures && index >= 0 &&
                    static_cast<std::size_t>(index) < model.materials.size() &&
                    model.textures[index].texture != nullptr;
    return report;
}

// Writes a flat array as nested triples: six values with a count of 2 become
// [[v0,v1,v2],[v3,v4,v5]]. The count is in triples, not floats.
void AppendTriples(std::string& out, const float* values, std::uint32_t count) {
    out += '[';
    // A null array ends the loop at once and gives [], whatever the count says.
    for (std::uint32_t i = 0; values && i < count; ++i) {
        out += i ? ",[" : "[";
        for (int k = 0; k < 3; ++k) {
            if (k)
                out += ',';
            json::AppendNumber(out, values[3 * i + k]);
        }
        out += ']';
    }
    out += ']';
}

// What a mesh's face groups and smoothing list come to, as it is drawn
// when the user opens the file.
struct GroupReport {
    std::vector<std::uint32_t> faces; // per group: the faces drawn with its material
    std::uint32_t inNone = 0;         // faces no group names (they take the last group's)
    std::size_t masks = 0;            // distinct smoothing masks other than 0
    bool flat = false;                // a face whose mask is 0
};

// Counts faces per group in one pass, then finds the distinct masks by sorting. It relies on each
// faceGroup entry being either kNoFaceGroup or an index into mesh.faceGroups.
GroupReport ReportGroups(const MeshRecord& mesh) {
    GroupReport report;
    report.faces.assign(mesh.faceGroups.size(), 0);
    for (std::uint32_t f = 0; f < mesh.faceCount; ++f) {
        // A mesh without the per-face array has all its faces counted as belonging to no group.
        const std::uint16_t group = mesh.faceGroup ? mesh.faceGroup[f] : kNoFaceGroup;
        if (group == kNoFaceGroup)
            ++report.inNone;
        else
            ++report.faces[group];
    }
    if (mesh.smoothing) {
        // Sorts a copy, because the mesh's own list is matched to the faces by position.
        std::vector<std::uint32_t> masks(mesh.smoothing.get(),
                                         mesh.smoothing.get() + mesh.faceCount);
        // Sorting puts equal masks side by side, as unique needs, and brings a mask of 0 to the
        // front, where the next line looks for it.
        std::sort(masks.begin(), masks.end());
        report.flat = !masks.empty() && masks.front() == 0;
        // Masks 1, 0, 2, 1 sort to 0, 1, 1, 2; unique leaves three, and taking off the 0 gives
        // two.
        report.masks =
            static_cast<std::size_t>(std::unique(masks.begin(), masks.end()) - masks.begin()) -
            (report.flat ? 1 : 0);
    }
    return report;
}

// The no-tile flag wins when the mirror flag is set as well.
const char* Addressing(const MaterialRecord& m) {
    return (m.mapTiling & kMapNoTile) ? "clamp" : (m.mapTiling & kMapMirror) ? "mirror" : "wrap";
}

// Taking a reference to an array of two lets the compiler reject any other length.
void AppendPair(std::string& out, const float (&pair)[2]) {
    out += '[';
    json::AppendNumber(out, pair[0]);
    out += ',';
    json::AppendNumber(out, pair[1]);
    out += ']';
}

// The fields drawing as authored adds, after a mesh's or material's own.
void AppendMaterialAuthoring(std::string& out, const MaterialRecord& m) {
    // Begins with a comma, so the caller must already have written a field into the object and
    // must not add a comma itself.
    out += ',';
    json::AppendKey(out, "transparency");
    json::AppendNumber(out, m.transparency);
    out += ',';
    json::AppendKey(out, "mapScale");
    AppendPair(out, m.mapScale);
    out += ',';
    json::AppendKey(out, "mapOffset");
    AppendPair(out, m.mapOffset);
    out += ',';
    json::AppendKey(out, "mapRotation");
    json::AppendNumber(out, m.mapRotation);
    out += ',';
    json::AppendKey(out, "mapTiling");
    // The raw flags stand beside the addressing word because Addressing tests just two of them and
    // reports one result.
    json::AppendInt(out, m.mapTiling);
    out += ',';
    json::AppendKey(out, "mapAddressing");
    json::AppendString(out, Addressing(m));
}

// Opens with a comma as AppendMaterialAuthoring does, and leaves the mesh object open for the
// geometry arrays or the closing brace.
void AppendMeshAuthoring(std::string& out, const MeshRecord& mesh) {
    const GroupReport groups = ReportGroups(mesh);
    out += ',';
    json::AppendKey(out, "faceGroups");
    out += '[';
    for (std::size_t g = 0; g < mesh.faceGroups.size(); ++g) {
        out += g ? ",{" : "{";
        json::AppendKey(out, "material");
        // The name is written as the file gave it, so a group whose material does not exist can
        // still be identified.
        json::AppendString(out, platform::Cp1250ToUtf8(mesh.faceGroups[g].material));
        out += ',';
        json::AppendKey(out, "materialIndex");
        json::AppendInt(out, mesh.faceGroups[g].materialIndex);
        out += ',';
        json::AppendKey(out, "faceCount");
        // groups.faces was sized from mesh.faceGroups, so the same index serves both.
        json::AppendInt(out, groups.faces[g]);
        out += '}';
    }
    out += "],";
    json::AppendKey(out, "facesInNoGroup");
    json::AppendInt(out, groups.inNone);
    out += ',';
    json::AppendKey(out, "smoothing");
    // Tells an absent list from one full of zeros: both give 0 masks, but only the second sets
    // flatFaces.
    json::AppendBool(out, mesh.smoothing != nullptr);
    out += ',';
    json::AppendKey(out, "smoothingMasks");
    json::AppendInt(out, static_cast<std::int64_t>(groups.masks));
    out += ',';
    json::AppendKey(out, "flatFaces");
    json::AppendBool(out, groups.flat);
}

// The model as one JSON object; with `geometry` false without the arrays of
// vertices, normals, mapping coordinates and faces.
std::string Json(const Model3ds& model, const char* modelPath, bool geometry) {
    std::string out = "{";
    json::AppendKey(out, "materials");
    out += '[';
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const MaterialRecord& m = model.materials[i];
        TextureReport texture = ReportTexture(model, i, modelPath);
        out += i ? ",{" : "{";
        json::AppendKey(out, "name");
        json::AppendString(out, Text(m.name));
        out += ',';
        json::AppendKey(out, "diffuse");
        out += '[';
        for (int k = 0; k < 4; ++k) {
            if (k)
                out += ',';
            json::AppendNumber(out, m.diffuse[k]);
        }
        out += "],";
        json::AppendKey(out, "mapFile");
        json::AppendString(out, Text(m.mapFile));
        out += ',';
        json::AppendKey(out, "textureIndex");
        json::AppendInt(out, m.textureIndex);
        out += ',';
        json::AppendKey(out, "texturePath");
        // The path is written for every material with a map, even if no file was found there; it
        // is empty only when there is no map or the lookup gave none.
        json::AppendString(out, texture.hasMap ? PathText(texture.lookup.path, modelPath) : "");
        out += ',';
        json::AppendKey(out, "textureFound");
        // True only if the texture was really created, so an image that exists but does not decode
        // gives false.
        json::AppendBool(out, texture.loaded);
        AppendMaterialAuthoring(out, m);
        out += '}';
    }
    out += "],";
    json::AppendKey(out, "meshes");
    out += '[';
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const MeshRecord& mesh = model.meshes[i];
        out += i ? ",{" : "{";
        json::AppendKey(out, "name");
        json::AppendString(out, Text(mesh.name));
        out += ',';
        json::AppendKey(out, "vertexCount");
        json::AppendInt(out, mesh.vertexCount);
        out += ',';
        json::AppendKey(out, "faceCount");
        json::AppendInt(out, mesh.faceCount);
        out += ',';
        json::AppendKey(out, "texCoordCount");
        json::AppendInt(out, mesh.texCoordCount);
        out += ',';
        json::AppendKey(out, "materialIndex");
        json::AppendInt(out, mesh.materialIndex);
        out += ',';
        json::AppendKey(out, "textured");
        json::AppendBool(out, mesh.textured);
        AppendMeshAuthoring(out, mesh);
        // The mesh object is closed here because the continue skips the closing brace after the
        // faces.
        if (!geometry) {
            out += '}';
            continue;
        }
        out += ',';
        // An absent array (the file had none, or it was refused) is empty.
        json::AppendKey(out, "vertices");
        AppendTriples(out, mesh.vertices.get(), mesh.vertexCount);
        out += ',';
        json::AppendKey(out, "normals");
        // Normals are per vertex, so the vertex count bounds them too.
        AppendTriples(out, mesh.normals.get(), mesh.vertexCount);
        out += ',';
        json::AppendKey(out, "texCoords");
        out += '[';
        // Mapping coordinates lie flat, two floats to each, so entry t starts at 2 * t.
        for (std::uint32_t t = 0; mesh.texCoords && t < mesh.texCoordCount; ++t) {
            out += t ? ",[" : "[";
            json::AppendNumber(out, mesh.texCoords[2 * t]);
            out += ',';
            json::AppendNumber(out, mesh.texCoords[2 * t + 1]);
            out += ']';
        }
        out += "],";
        json::AppendKey(out, "faces");
        out += '[';
        // Three vertex indices per face, also flat: face 2 is at 6, 7 and 8.
        for (std::uint32_t f = 0; mesh.faces && f < mesh.faceCount; ++f) {
            out += f ? ",[" : "[";
            for (int k = 0; k < 3; ++k) {
                if (k)
                    out += ',';
                json::AppendInt(out, mesh.faces[3 * f + k]);
            }
            out += ']';
        }
        out += "]}";
    }
    out += "],";
    json::AppendKey(out, "messages");
    out += '[';
    bool first = true;
    for (const headless::MessageBoxRecord& box : headless::MessageBoxes()) {
        out += first ? "{" : ",{";
        first = false;
        json::AppendKey(out, "caption");
        json::AppendString(out, PathText(box.caption));
        out += ',';
        json::AppendKey(out, "text");
        // Only the text is given the model's path, since it may begin with the model's folder,
        // whose encoding can differ from the name after it.
        json::AppendString(out, PathText(box.text, modelPath));
        out += '}';
    }
    out += "],";
    json::AppendKey(out, "failed");
    // Report clears this flag before loading, so it speaks for this file alone.
    json::AppendBool(out, g_initFailed != 0);
    out += '}';
    return out;
}

// A negative index means the material was not resolved; one past the end is printed as a number,
// so it is never used to read the array.
std::string MaterialName(const Model3ds& model, std::int32_t index) {
    if (index < 0)
        return "none (its material does not exist)";
    if (static_cast<std::size_t>(index) >= model.materials.size())
        return std::to_string(index) + " (no such material)";
    return std::to_string(index) + " \"" + Text(model.materials[index].name) + "\"";
}

std::string Summary(const Model3ds& model, const char* modelPath) {
    std::string out;
    // snprintf cuts a piece at 511 characters instead of overrunning the buffer. Map names,
    // texture paths and message texts bypass it and are appended whole.
    char line[512];
    std::snprintf(line, sizeof line, "%s\n", modelPath);
    out += line;

    std::snprintf(line, sizeof line, "Materials: %zu\n", model.materials.size());
    out += line;
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const MaterialRecord& m = model.materials[i];
        TextureReport texture = ReportTexture(model, i, modelPath);
        std::snprintf(line, sizeof line, "  %zu \"%s\" diffuse %.3f %.3f %.3f", i,
                      Text(m.name).c_str(), static_cast<double>(m.diffuse[0]),
                      static_cast<double>(m.diffuse[1]), static_cast<double>(m.diffuse[2]));
        out += line;
        if (m.transparency > 0) {
            // The value is a fraction: 0.25 prints as 25% transparent.
            std::snprintf(line, sizeof line, ", %g%% transparent",
                          static_cast<double>(m.transparency * 100));
            out += line;
        }
        if (!texture.hasMap) {
            out += ", no texture map\n";
            continue;
        }
        std::string path = PathText(texture.lookup.path, modelPath);
        out += ", map \"" + Text(m.mapFile) + "\": ";
        // The lookup says where the file is, while loaded says whether the model got a texture
        // from it, so Found has two outcomes.
        switch (texture.lookup.result) {
        case TextureLookup::Result::Found:
            out += path + (texture.loaded ? " (found, loaded)" : " (found, cannot be loaded)");
            break;
        case TextureLookup::Result::NotFound:
            out += "not found (the viewer tries " + path + ")";
            break;
        case TextureLookup::Result::Refused:
            out += "refused, it leads out of the model's folder";
            break;
        }
        // Shown only when something differs from the plain mapping of scale 1, offset 0, no turn
        // and no flags.
        if (m.mapScale[0] != 1 || m.mapScale[1] != 1 || m.mapOffset[0] != 0 ||
            m.mapOffset[1] != 0 || m.mapRotation != 0 || m.mapTiling != 0) {
            std::snprintf(line, sizeof line, "; tiled %g x %g, offset %g %g, turned %g, %s",
                          static_cast<double>(m.mapScale[0]), static_cast<double>(m.mapScale[1]),
                          static_cast<double>(m.mapOffset[0]), static_cast<double>(m.mapOffset[1]),
                          static_cast<double>(m.mapRotation), Addressing(m));
            out += line;
        }
        out += '\n';
    }

    // Summed in 64 bits, wider than the counts of a single mesh, so that many large meshes do not
    // wrap the totals.
    std::uint64_t vertices = 0, faces = 0;
    std::size_t textured = 0;
    std::snprintf(line, sizeof line, "Meshes: %zu\n", model.meshes.size());
    out += line;
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const MeshRecord& mesh = model.meshes[i];
        vertices += mesh.vertexCount;
        faces += mesh.faceCount;
        // Counts a mesh only if it has mapping coordinates as well as a textured material; the
        // conditional covers the whole && expression.
        textured += mesh.textured && mesh.texCoords ? 1 : 0;
        std::snprintf(line, sizeof line,
                      "  %zu \"%s\": %u vertices, %u faces, %u mapping coordinates, material ", i,
                      Text(mesh.name).c_str(), mesh.vertexCount, mesh.faceCount,
                      mesh.texCoordCount);
        out += line;
        out += MaterialName(model, mesh.materialIndex);
        if (mesh.textured)
            out += mesh.texCoords ? ", textured" : ", textured material but no mapping";
        out += '\n';
        const GroupReport groups = ReportGroups(mesh);
        if (!mesh.faceGroups.empty()) {
            out += "    face groups:";
            for (std::size_t g = 0; g < mesh.faceGroups.size(); ++g) {
                const FaceGroupRecord& group = mesh.faceGroups[g];
                // Appended piece by piece: GCC 12 at -O3 warns falsely
                // (-Wrestrict) on a literal + a temporary string.
                out += g ? "; " : " ";
                // With no material to look up, the name stored in the group is the only one to
                // show.
                if (group.materialIndex < 0) {
                    out += '"';
                    out += platform::Cp1250ToUtf8(group.material);
                    out += "\" (no such material)";
                } else {
                    out += MaterialName(model, group.materialIndex);
                }
                out += ", ";
                out += std::to_string(groups.faces[g]);
                out += " faces";
            }
            if (groups.inNone != 0) {
                out += "; ";
                out += std::to_string(groups.inNone);
                out += " faces in none";
            }
            out += '\n';
        }
        if (mesh.smoothing) {
            out += "    smoothing groups: ";
            out += std::to_string(groups.masks);
            out += groups.flat ? " masks, some faces flat\n" : " masks\n";
        }
    }
    std::snprintf(line, sizeof line,
                  "Total: %zu materials, %zu meshes (%zu textured), %llu vertices, %llu faces\n",
                  model.materials.size(), model.meshes.size(), textured,
                  static_cast<unsigned long long>(vertices),
                  static_cast<unsigned long long>(faces));
    out += line;

    const auto& boxes = headless::MessageBoxes();
    std::snprintf(line, sizeof line, "Messages: %zu\n", boxes.size());
    out += line;
    for (const headless::MessageBoxRecord& box : boxes)
        out += "  " + Caption(box.caption) + ": " + PathText(box.text, modelPath) + "\n";
    out += g_initFailed ? "Result: loading failed\n" : "Result: loaded\n";
    return out;
}

// A device on the recording backend, so that the texture step loads images
// as it would in the viewer. No window is needed.
bool CreateDevice() {
    return recording::CreateWindowlessDevice(&g_d3d, &g_device);
}

// Copes with either pointer being null, so it also serves after a failed creation. Clearing both
// makes a second call harmless and leaves no stale pointer for the next file.
void ReleaseDevice() {
    if (g_device)
        g_device->Release();
    g_device = nullptr;
    if (g_d3d)
        g_d3d->Release();
    g_d3d = nullptr;
}

struct Options {
    bool asJson = false;
    // Only Json takes this setting; the summary prints no arrays either way.
    bool geometry = true;
    // Points into argv, which lasts as long as main, so nothing is copied.
    std::vector<const char*> paths;
};

// The report of one file, and whether it loaded.
bool Report(const char* path, const Options& options, std::string& out) {
    // Without this and the flag reset below, one file's messages and failure would show up in the
    // next file's report.
    headless::ClearMessageBoxes();
    g_initFailed = 0;
    if (!CreateDevice()) {
        ReleaseDevice();
        std::fprintf(stderr, "quarzel-inspect: cannot create the in-memory device\n");
        // Ends the whole run, not just this file. Reports of earlier files have already been
        // handed to stdout.
        std::exit(1);
    }
    // A path given here may be a pipe: `quarzel-inspect /dev/stdin`.
    auto model =
        std::make_unique<Model3ds>(path, MissingTextures::Fail, platform::InputKind::Stream);
    // The text must be made while the model is alive, since ReportTexture looks at its textures.
    out = options.asJson ? Json(*model, path, options.geometry) : Summary(*model, path);
    const bool loaded = g_initFailed == 0;
    model.reset(); // its textures belong to the device
    ReleaseDevice();
    return loaded;
}

} // namespace

// Handles arguments in order, so --help or --version acts as soon as it is met, even if a bad
// option follows.
int main(int argc, char** argv) {
    Options options;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // A lone "-" is shorter than two characters and counts as a file name. After "--" even
        // "--json" is one.
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            if (arg.empty()) {
                std::fprintf(stderr, "quarzel-inspect: an empty file name\n%s", kUsage);
                return 2;
            }
            options.paths.push_back(argv[i]);
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "--json") {
            options.asJson = true;
        } else if (arg == "--no-geometry") {
            options.geometry = false;
        } else if (arg == "--help" || arg == "-h") {
            // Help that was asked for goes to stdout; usage errors go to stderr.
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("quarzel-inspect " QUARZEL_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "quarzel-inspect: unknown option %s\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (options.paths.empty()) {
        std::fprintf(stderr, "quarzel-inspect: no model file given\n%s", kUsage);
        return 2;
    }

    // Each report is written as soon as it is made, so that a long list
    // shows progress and holds one file's report in memory at a time.
    const bool array = options.asJson && options.paths.size() > 1;
    bool allLoaded = true;
    // For two files A and B as JSON the writes are "[A" and then ",\nB]\n", which together form
    // one valid array.
    std::string out = array ? "[" : "";
    for (std::size_t i = 0; i < options.paths.size(); ++i) {
        std::string report;
        // Report stands left of the && so that it runs for every file; the other way round, the
        // first failure would skip the rest.
        allLoaded = Report(options.paths[i], options, report) && allLoaded;
        // A summary already ends its last line, so the extra newline leaves a blank line between
        // two reports.
        if (i > 0)
            out += array ? ",\n" : "\n";
        out += report;
        // Only the last file closes the output. A single JSON object lacks a final newline and
        // gets one; a summary has its own.
        if (i + 1 == options.paths.size())
            out += array ? "]\n" : options.asJson ? "\n" : "";
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
            std::fprintf(stderr, "quarzel-inspect: cannot write the output\n");
            return 1;
        }
        // Drops what was just written, including the opening bracket, so that the next round
        // starts with its separator.
        out.clear();
    }
    // fwrite may only have filled the buffer, so an error such as a full disk can first appear
    // here. Without the check the tool could report success for lost output.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "quarzel-inspect: cannot write the output\n");
        return 1;
    }
    return allLoaded ? 0 : 1;
}
