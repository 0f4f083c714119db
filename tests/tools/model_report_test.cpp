// quarzel-inspect run on small fixtures made with the chunk writer: what the
// loader reads and prepares, as the JSON shows it, and the exit status.
#include "app/version.h"
#include "tests/tools/tool_support.h"
#include "tools/chunk_writer.h"

#include <cmath>
#include <functional>

namespace {

using chunkwriter::Writer;
using tooltest::Json;
using tooltest::RunResult;
using tooltest::TempDir;

// Each test runs this program on files it has just written and judges only its exit status,
// standard output and standard error, so no loader function is called directly from here.
const std::string kInspect = QUARZEL_INSPECT;

// A failed write is recorded but does not stop the test, since an ASSERT cannot be used in a
// function that returns a value. The path comes back either way, so a later check may fail too.
// The name may carry a folder part, as in the Utf8PathsKept case.
std::string Save(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& b) {
    std::string path = dir / name;
    EXPECT_TRUE(chunkwriter::WriteFile(path, b));
    return path;
}

// A 2 x 2 24-bit BMP, the smallest image the texture step will load.
void SaveTinyBmp(const std::string& path) {
    Writer w;
    w.U8('B');
    w.U8('M');
    // The file size is 54 header bytes (14 of file header and 40 of info header) plus 16 pixel
    // bytes, 70 in all. The U32(54) below is the offset at which the pixels start. A change of
    // image size has to change this sum, the width and height, the image size field and the last
    // Fill together.
    w.U32(54 + 16);
    w.U32(0);
    w.U32(54);
    w.U32(40);
    w.U32(2);
    w.U32(2);
    w.U16(1);
    w.U16(24);
    w.U32(0);
    w.U32(16);
    // These 16 zero bytes complete the 40-byte info header: resolution in x and y, colours used
    // and important colours. Without them the pixels would not start at byte 54.
    w.Fill(16, 0);
    w.Fill(16, 200); // rows of 6 pixel bytes padded to 8
    ASSERT_TRUE(chunkwriter::WriteFile(path, w.Bytes()));
}

// Fixture parts, built member by member (designated initializers that leave
// members out trip -Wmissing-field-initializers).
chunkwriter::MaterialSpec Mat(std::optional<std::string> name,
                              std::optional<chunkwriter::Rgb> diffuse = std::nullopt,
                              std::string mapFile = "", bool linearColorToo = false) {
    chunkwriter::MaterialSpec m;
    m.name = std::move(name);
    m.diffuse = diffuse;
    m.mapFile = std::move(mapFile);
    m.linearColorToo = linearColorToo;
    return m;
}

chunkwriter::MeshSpec Mesh(std::string name, std::vector<chunkwriter::Vec3> vertices,
                           std::vector<chunkwriter::Face> faces,
                           std::vector<chunkwriter::FaceGroup> groups = {},
                           std::vector<chunkwriter::Uv> texCoords = {}) {
    chunkwriter::MeshSpec m;
    m.name = std::move(name);
    m.vertices = std::move(vertices);
    m.faces = std::move(faces);
    m.groups = std::move(groups);
    m.texCoords = std::move(texCoords);
    return m;
}

// One face in the file's z = 0 plane, with its normal along +z, which the output shows as +y. The
// only face has index 0, so any group passed in can list just face 0.
chunkwriter::MeshSpec Triangle(std::string name, std::vector<chunkwriter::FaceGroup> groups = {}) {
    return Mesh(std::move(name), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, std::move(groups));
}

// The list has to match in number, order and exact wording, so an empty list asserts that there
// are no messages at all. The ASSERT on the size leaves only this helper; the calling check goes
// on after it.
void ExpectMessages(const Json& doc, const std::vector<std::pair<std::string, std::string>>& want) {
    const Json& messages = doc.at("messages");
    ASSERT_EQ(messages.size(), want.size()) << "messages";
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(messages.at(i).at("caption"), want[i].first);
        EXPECT_EQ(messages.at(i).at("text"), want[i].second);
    }
}

// Values are parsed as double and narrowed to float before an exact comparison, so 0.100000001 in
// the text equals 0.1f. Since 0 and -0 compare equal, the sign of a zero is not checked here; the
// exact-text cases do that.
void ExpectVector(const Json& v, std::vector<float> want) {
    ASSERT_EQ(v.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(static_cast<float>(v.at(i).get<double>()), want[i]) << "component " << i;
}

// The literal is split because a hex escape takes in every hex digit that follows: without the
// break, the b of "bor" would become part of \xBA. The same reason splits other literals below
// before an e.
const std::string kNotFoundCaption = "Nen\xC3\xA1jden\xC3\xBD s\xC3\xBA"
                                     "bor"; // "Nenájdený súbor" in UTF-8

// One row of the table that the InspectJson test runs. The test makes a fresh folder, calls make,
// runs the program on the returned path, compares the exit status and then hands the results to
// check.
struct Case {
    const char* name;
    // Writes the fixture into the folder and returns the path to inspect.
    std::function<std::string(const TempDir&)> make;
    // Either 0 or 1 here. The test also requires "failed" in the JSON to be true exactly when this
    // is 1, so a case that gives only a warning has 0.
    int exitCode;
    // Gets the parsed document, the inspected path and the raw output. The raw text is needed
    // where parsing loses something, such as the digits of a number, the sort of escape used or
    // the final line break.
    std::function<void(const Json& doc, const std::string& path, const std::string& out)> check;
};

const Case kCases[] = {
    {"MissingFile", [](const TempDir& d) { return d / "slo\xC5\xBEka-absent.3ds"; }, 1,
     [](const Json& doc, const std::string& path, const std::string&) {
         // Nothing was written at this path. The message must repeat it byte for byte, including
         // the two-byte letter in the name, and the report still has its materials and meshes, as
         // empty arrays.
         ExpectMessages(doc, {{"Error", "Unable to find the file: " + path + "!"}});
         EXPECT_TRUE(doc.at("failed").get<bool>());
         EXPECT_EQ(doc.at("materials").size(), 0u);
         EXPECT_EQ(doc.at("meshes").size(), 0u);
     }},
    // A path in the system's UTF-8 stays as it is in the messages and paths,
    // while a map name from the file is Windows-1250.
    {"Utf8PathsKept",
     [](const TempDir& d) {
         // The model gets a subfolder of its own so that the folder part of the path, too, has a
         // non-ASCII letter. The expected texture path then joins a folder that is already UTF-8
         // to a name decoded from Windows-1250.
         std::string folder = d / "slo\xC5\xBEka"; // "složka"
         tooltest::fs::create_directory(folder);
         return Save(d, "slo\xC5\xBEka/m.3ds", chunkwriter::Model([](Writer& w) {
                         w.Material(Mat("M", std::nullopt,
                                        "\x9A"
                                        "ed\xE1.png")); // "šedá.png"
                     }));
     },
     1,
     [](const Json& doc, const std::string& path, const std::string&) {
         // Keeps the slash at the end, so "/t/m.3ds" gives "/t/" and a file name can be appended
         // directly.
         std::string dir = path.substr(0, path.rfind('/') + 1);
         const std::string name = "\xC5\xA1"
                                  "ed\xC3\xA1.png";
         EXPECT_NE(dir.find("slo\xC5\xBEka/"), std::string::npos);
         EXPECT_EQ(doc.at("materials").at(0).at("mapFile"), name);
         // The image does not exist, yet the path that was tried is still reported, and the
         // message repeats the same path. Decoding the folder a second time would garble its
         // letter and fail here.
         EXPECT_EQ(doc.at("materials").at(0).at("texturePath"), dir + name);
         ExpectMessages(doc, {{kNotFoundCaption, dir + name}});
     }},
    {"TextFile",
     [](const TempDir& d) {
         tooltest::WriteAll(d / "notes.3ds", "These are not the bytes of a model.\n");
         return d / "notes.3ds";
     },
     1,
     [](const Json& doc, const std::string& path, const std::string&) {
         ExpectMessages(doc, {{"Error", "Unable to load PRIMARY chuck from file: " + path + "!"}});
         EXPECT_TRUE(doc.at("failed").get<bool>());
         EXPECT_EQ(doc.at("meshes").size(), 0u);
     }},
    {"ShorterThanAHeader",
     [](const TempDir& d) {
         // Three bytes: the two of the primary chunk's id and one of its four length bytes. The id
         // is right but the header is incomplete, and the outcome is the same message as for a
         // file with the wrong id.
         tooltest::WriteAll(d / "short.3ds", "MM\x10");
         return d / "short.3ds";
     },
     1,
     [](const Json& doc, const std::string& path, const std::string&) {
         ExpectMessages(doc, {{"Error", "Unable to load PRIMARY chuck from file: " + path + "!"}});
     }},
    {"Version4WarnsAndLoads",
     [](const TempDir& d) {
         // The last argument of Model is the version. This case and the next sit on either side of
         // the limit: 4 gives a warning, 3 gives none. The warning leaves "failed" false and the
         // status 0, and the mesh is still read.
         return Save(d, "v4.3ds",
                     chunkwriter::Model([](Writer& w) { w.Object(Triangle("Tri")); }, 4));
     },
     0,
     [](const Json& doc, const std::string&, const std::string&) {
         ExpectMessages(
             doc, {{"Warning", "This 3DS file is over version 3 so it may load incorrectly"}});
         EXPECT_FALSE(doc.at("failed").get<bool>());
         ASSERT_EQ(doc.at("meshes").size(), 1u);
         EXPECT_EQ(doc.at("meshes").at(0).at("faceCount").get<double>(), 1);
     }},
    {"Version3IsQuiet",
     [](const TempDir& d) {
         return Save(d, "v3.3ds",
                     chunkwriter::Model([](Writer& w) { w.Object(Triangle("Tri")); }, 3));
     },
     0, [](const Json& doc, const std::string&, const std::string&) { ExpectMessages(doc, {}); }},
    {"DiffuseColour",
     [](const TempDir& d) {
         return Save(d, "orange.3ds", chunkwriter::Model([](Writer& w) {
                         // The last argument asks for a linear colour beside the ordinary one, and
                         // the result must still be a single diffuse value. The material has
                         // neither a name nor a map.
                         w.Material(Mat(std::nullopt, chunkwriter::Rgb{255, 128, 0}, "", true));
                     }));
     },
     0,
     [](const Json& doc, const std::string&, const std::string& out) {
         ASSERT_EQ(doc.at("materials").size(), 1u);
         const Json& m = doc.at("materials").at(0);
         // The expected value multiplies by the float 1/255 rather than dividing by 255, because
         // the comparison is exact and the two can round differently. The fourth component is 1,
         // though the file gives only three.
         ExpectVector(m.at("diffuse"), {1.0f, 128 * (1.0f / 255), 0.0f, 1.0f});
         // Looks at the text itself: nine significant digits for the fraction, and whole values
         // written as 1 and 0 without a decimal point.
         EXPECT_NE(out.find("\"diffuse\":[1,0.501960814,0,1]"), std::string::npos) << out;
         EXPECT_EQ(m.at("name"), "");
         EXPECT_EQ(m.at("mapFile"), "");
         EXPECT_EQ(m.at("texturePath"), "");
         // No map counts as not found, but it is not a failure: there is no message and the status
         // is 0. Only a map that is named and cannot be loaded makes the file fail.
         EXPECT_FALSE(m.at("textureFound").get<bool>());
         EXPECT_EQ(m.at("textureIndex").get<double>(), 0);
     }},
    {"LinearColourThenName",
     [](const TempDir& d) {
         // Written chunk by chunk so that the name follows the colour. Each End closes the
         // innermost open Begin, so the first End closes the diffuse chunk and the name lands in
         // the material. The reader must pass over the second colour, 99 99 99, and stop exactly
         // where the name begins, or "After" would be lost.
         Writer w;
         w.Begin(chunkwriter::kPrimary);
         w.Begin(chunkwriter::kEditor);
         w.Begin(chunkwriter::kMaterial);
         w.Begin(chunkwriter::kDiffuse);
         w.Color({10, 20, 30}, chunkwriter::kColor24);
         w.Color({99, 99, 99}, chunkwriter::kColorLinear24);
         w.End();
         w.StringChunk(chunkwriter::kMaterialName, "After");
         w.End();
         w.End();
         w.End();
         return Save(d, "linear.3ds", w.Bytes());
     },
     0,
     [](const Json& doc, const std::string&, const std::string&) {
         const Json& m = doc.at("materials").at(0);
         EXPECT_EQ(m.at("name"), "After");
         ExpectVector(m.at("diffuse"),
                      {10 * (1.0f / 255), 20 * (1.0f / 255), 30 * (1.0f / 255), 1});
     }},
    // The whole output of a small model, byte for byte: the positions and
    // normals in y-up axes ((x, y, z) becomes (x, z, -y), so 0 becomes -0).
    {"SingleTriangleExactOutput",
     [](const TempDir& d) {
         return Save(d, "tri.3ds",
                     chunkwriter::Model([](Writer& w) { w.Object(Triangle("Tri")); }));
     },
     0,
     [](const Json&, const std::string&, const std::string& out) {
         // Pins what the parsed checks cannot see: member order, spacing, the -0 values and the
         // closing line break. The vertex (0, 1, 0) becomes (0, 0, -1) and the normal (0, 0, 1)
         // becomes (0, 1, -0). The material index is 0 even though there are no materials. Any new
         // field in the report has to be added here and in the test without geometry.
         EXPECT_EQ(out, "{\"materials\":[],\"meshes\":[{\"name\":\"Tri\",\"vertexCount\":3,"
                        "\"faceCount\":1,\"texCoordCount\":0,\"materialIndex\":0,"
                        "\"textured\":false,\"faceGroups\":[],\"facesInNoGroup\":1,"
                        "\"smoothing\":false,\"smoothingMasks\":0,\"flatFaces\":false,"
                        "\"vertices\":[[0,0,-0],[1,0,-0],[0,0,-1]],"
                        "\"normals\":[[0,1,-0],[0,1,-0],[0,1,-0]],\"texCoords\":[],"
                        "\"faces\":[[0,1,2]]}],\"messages\":[],\"failed\":false}\n");
     }},
    {"AxesAndMappingAsRead",
     [](const TempDir& d) {
         return Save(d, "axes.3ds", chunkwriter::Model([](Writer& w) {
                         // The numbers probe the limits of float: 1e-40 is below the smallest
                         // normal value and 3.4e38 is close to the largest. Mapping coordinates
                         // outside 0 to 1, such as -2 and 7.5, have to pass through without being
                         // wrapped.
                         w.Object(Mesh("P", {{1, 2, 3}, {0.1f, -5, 1e-40f}, {3.4e38f, 0, 0}},
                                       {{0, 1, 2}}, {}, {{0.25f, 0.1f}, {-2, 7.5f}, {1, 0}}));
                     }));
     },
     0,
     [](const Json& doc, const std::string&, const std::string& out) {
         const Json& mesh = doc.at("meshes").at(0);
         ExpectVector(mesh.at("vertices").at(0), {1, 3, -2});
         // Nine digits bring back every float exactly, tiny and huge alike.
         ExpectVector(mesh.at("vertices").at(1), {0.1f, 1e-40f, 5});
         ExpectVector(mesh.at("vertices").at(2), {3.4e38f, 0, 0});
         EXPECT_EQ(mesh.at("texCoordCount").get<double>(), 3);
         // The second coordinate stays 0.1; it is not turned into 0.9 by flipping the image
         // direction.
         ExpectVector(mesh.at("texCoords").at(0), {0.25f, 0.1f});
         ExpectVector(mesh.at("texCoords").at(1), {-2, 7.5f});
         EXPECT_NE(out.find("\"texCoords\":[[0.25,0.100000001],"), std::string::npos) << out;
         // The corner order stays as read. Turning (x, y, z) into (x, z, -y) is a rotation, not a
         // mirroring, so the faces keep their winding.
         ExpectVector(mesh.at("faces").at(0), {0, 1, 2});
     }},
    {"FaceMaterialGroups",
     [](const TempDir& d) {
         SaveTinyBmp(d / "a.bmp");
         return Save(
             d, "groups.3ds", chunkwriter::Model([](Writer& w) {
                 // This object precedes every material in the file, so its group name has nothing
                 // to match while it is read. The materials after it get the indices 0, 1 and 2,
                 // the last two under the same name.
                 w.Object(Triangle("BeforeAnyMaterial", {{"Plain", {0}}}));
                 w.Material(Mat("Textured", chunkwriter::Rgb{1, 2, 3}, "a.bmp"));
                 w.Material(Mat("Plain", chunkwriter::Rgb{4, 5, 6}));
                 w.Material(Mat("Plain", chunkwriter::Rgb{7, 8, 9}));
                 w.Object(Triangle("Plain", {{"Plain", {0}}}));
                 w.Object(Triangle("Unknown", {{"Nothing", {0}}}));
                 w.Object(Triangle("NoGroup"));
                 w.Object(Triangle("TexturedThenPlain", {{"Textured", {0}}, {"Plain", {0}}}));
                 w.Object(Triangle("CaseDiffers", {{"plain", {0}}}));
             }));
     },
     0,
     [](const Json& doc, const std::string& path, const std::string&) {
         struct Want {
             const char* name;
             int materialIndex;
             bool textured;
         };
         // With no materials read yet the index stays 0; once there are some, a name without a
         // match gives -1. Of two materials with one name the first wins, so "Plain" is 1 and not
         // 2. The last group decides the index, but "textured" stays true once any group had a
         // map, hence 1 with true for TexturedThenPlain. Names are compared with regard to case.
         const Want want[] = {{"BeforeAnyMaterial", 0, false}, {"Plain", 1, false},
                              {"Unknown", -1, false},          {"NoGroup", 0, false},
                              {"TexturedThenPlain", 1, true},  {"CaseDiffers", -1, false}};
         ASSERT_EQ(doc.at("meshes").size(), std::size(want));
         for (std::size_t i = 0; i < std::size(want); ++i) {
             const Json& mesh = doc.at("meshes").at(i);
             EXPECT_EQ(mesh.at("name"), want[i].name);
             EXPECT_EQ(mesh.at("materialIndex").get<double>(), want[i].materialIndex)
                 << want[i].name;
             EXPECT_EQ(mesh.at("textured").get<bool>(), want[i].textured) << want[i].name;
         }
         std::string dir = path.substr(0, path.rfind('/') + 1);
         ASSERT_EQ(doc.at("materials").size(), 3u);
         // The texture index is the material's own position, also for materials 1 and 2, which
         // have no map.
         for (std::size_t i = 0; i < 3; ++i)
             EXPECT_EQ(doc.at("materials").at(i).at("textureIndex").get<double>(),
                       static_cast<double>(i));
         EXPECT_EQ(doc.at("materials").at(0).at("texturePath"), dir + "a.bmp");
         EXPECT_TRUE(doc.at("materials").at(0).at("textureFound").get<bool>());
         EXPECT_EQ(doc.at("materials").at(1).at("texturePath"), "");
         // A group that names an unknown material is not reported, and the status stays 0.
         ExpectMessages(doc, {});
     }},
    {"TextureMissing",
     [](const TempDir& d) {
         return Save(d, "nomap.3ds", chunkwriter::Model([](Writer& w) {
                         // Unlike an unknown material name, a missing image makes the whole file
                         // fail, although the material itself is read and listed.
                         w.Material(Mat("M", std::nullopt, "nothere.png"));
                     }));
     },
     1,
     [](const Json& doc, const std::string& path, const std::string&) {
         std::string dir = path.substr(0, path.rfind('/') + 1);
         const Json& m = doc.at("materials").at(0);
         EXPECT_EQ(m.at("texturePath"), dir + "nothere.png");
         EXPECT_FALSE(m.at("textureFound").get<bool>());
         ExpectMessages(doc, {{kNotFoundCaption, dir + "nothere.png"}});
         EXPECT_TRUE(doc.at("failed").get<bool>());
     }},
    {"TextureNotAnImage",
     [](const TempDir& d) {
         // The file exists and starts with the BMP signature but has no usable header. "Found"
         // therefore means that the image loads, not merely that the name exists, and the message
         // is the same as for a missing file.
         tooltest::WriteAll(d / "junk.bmp", "BM but nothing more");
         return Save(d, "junk.3ds", chunkwriter::Model([](Writer& w) {
                         w.Material(Mat("M", std::nullopt, "junk.bmp"));
                     }));
     },
     1,
     [](const Json& doc, const std::string& path, const std::string&) {
         std::string dir = path.substr(0, path.rfind('/') + 1);
         EXPECT_EQ(doc.at("materials").at(0).at("texturePath"), dir + "junk.bmp");
         EXPECT_FALSE(doc.at("materials").at(0).at("textureFound").get<bool>());
         ExpectMessages(doc, {{kNotFoundCaption, dir + "junk.bmp"}});
     }},
    // DOS names in capitals and with a DOS path find the file on disk; a
    // name leading out of the folder is refused like a missing image.
    {"TextureLookup",
     [](const TempDir& d) {
         SaveTinyBmp(d / "wall.bmp");
         return Save(d, "lookup.3ds", chunkwriter::Model([](Writer& w) {
                         w.Material(Mat("Caps", std::nullopt, "WALL.BMP"));
                         w.Material(Mat("Dos", std::nullopt, "C:\\MAPS\\Wall.Bmp"));
                         w.Material(Mat("Up", std::nullopt, "../wall.bmp"));
                     }));
     },
     1,
     [](const Json& doc, const std::string& path, const std::string&) {
         std::string dir = path.substr(0, path.rfind('/') + 1);
         const Json& m = doc.at("materials");
         // The reported path has the spelling found on disk, "wall.bmp", not the "WALL.BMP" of the
         // material. For the DOS name only the last part counts: the drive and folder are dropped
         // and the rest is matched without regard to case.
         EXPECT_EQ(m.at(0).at("texturePath"), dir + "wall.bmp");
         EXPECT_TRUE(m.at(0).at("textureFound").get<bool>());
         EXPECT_EQ(m.at(1).at("texturePath"), dir + "wall.bmp");
         EXPECT_TRUE(m.at(1).at("textureFound").get<bool>());
         EXPECT_FALSE(m.at(2).at("textureFound").get<bool>());
         // Three materials but one message: the two that were found add none, and the refused one
         // is enough to make the status 1.
         ASSERT_EQ(doc.at("messages").size(), 1u);
         EXPECT_EQ(doc.at("messages").at(0).at("caption"), kNotFoundCaption);
         EXPECT_TRUE(doc.at("failed").get<bool>());
     }},
    // Names come from Windows-1250 files; JSON needs UTF-8 and escapes.
    {"NamesDecodedAndEscaped",
     [](const TempDir& d) {
         return Save(d, "names.3ds", chunkwriter::Model([](Writer& w) {
                         // In Windows-1250 the bytes 8A, E8 and E1 are Š, č and á. Each becomes
                         // two bytes in UTF-8.
                         w.Material(Mat("\x8A"
                                        "koda \xE8"
                                        "erven\xE1"));
                         w.Object(Triangle("a\x01\"b\\c\td"));
                     }));
     },
     0,
     [](const Json& doc, const std::string&, const std::string& out) {
         EXPECT_EQ(doc.at("materials").at(0).at("name"), "\xC5\xA0koda \xC4\x8D"
                                                         "erven\xC3\xA1"); // "Škoda červená"
         EXPECT_EQ(doc.at("meshes").at(0).at("name"), "a\x01\"b\\c\td");
         EXPECT_NE(out.find(R"("name":"a\u0001\"b\\c\u0009d")"), std::string::npos) << out;
     }},
    {"LightObjectIsAnEmptyMesh",
     [](const TempDir& d) {
         return Save(d, "light.3ds", chunkwriter::Model([](Writer& w) {
                         // A light and a camera have no geometry, yet each takes a place in the
                         // mesh list and keeps its name, so the positions of later meshes count
                         // them as well.
                         w.LightObject("Lamp", {1, 2, 3});
                         w.CameraObject("Cam", {0, -5, 0}, {0, 0, 0});
                     }));
     },
     0,
     [](const Json& doc, const std::string&, const std::string&) {
         ASSERT_EQ(doc.at("meshes").size(), 2u);
         for (std::size_t i = 0; i < 2; ++i) {
             const Json& mesh = doc.at("meshes").at(i);
             EXPECT_EQ(mesh.at("vertexCount").get<double>(), 0);
             EXPECT_EQ(mesh.at("faceCount").get<double>(), 0);
             EXPECT_EQ(mesh.at("texCoordCount").get<double>(), 0);
             EXPECT_EQ(mesh.at("vertices").size(), 0u);
             EXPECT_EQ(mesh.at("normals").size(), 0u);
             EXPECT_EQ(mesh.at("faces").size(), 0u);
         }
         EXPECT_EQ(doc.at("meshes").at(0).at("name"), "Lamp");
         EXPECT_EQ(doc.at("meshes").at(1).at("name"), "Cam");
     }},
    // JSON has no NaN or infinity: such coordinates are written as null.
    {"NonFiniteNumbersAreNull",
     [](const TempDir& d) {
         return Save(
             d, "nan.3ds", chunkwriter::Model([](Writer& w) {
                 w.Object(Mesh("N", {{NAN, 0, 0}, {0, INFINITY, 0}, {0, 0, 1}}, {{0, 1, 2}}));
             }));
     },
     0,
     [](const Json& doc, const std::string&, const std::string&) {
         const Json& v = doc.at("meshes").at(0).at("vertices");
         EXPECT_TRUE(v.at(0).at(0).is_null());
         // The infinity was the y of the second vertex, so it appears negated as the third
         // component. The first and third checks show the other two moves: x stays first, and the
         // file's z of 1 comes second.
         EXPECT_TRUE(v.at(1).at(2).is_null()); // file y becomes -z
         EXPECT_EQ(v.at(2).at(1).get<double>(), 1);
     }},
    {"DamagedFileWarnsAndKeepsWhatItRead",
     [](const TempDir& d) {
         std::vector<std::uint8_t> bytes =
             chunkwriter::Model([](Writer& w) { w.Object(Triangle("Kept")); });
         // The primary chunk promises more bytes than the file has.
         Writer patch;
         patch.Raw(bytes);
         // Bytes 2 to 5 hold the primary chunk's length, after its two-byte id. A length 100
         // greater than the file makes the chunk run past the end, while the mesh chunks inside it
         // remain intact.
         patch.PatchU32(2, static_cast<std::uint32_t>(bytes.size() + 100));
         return Save(d, "damaged.3ds", patch.Bytes());
     },
     0,
     [](const Json& doc, const std::string& path, const std::string&) {
         ASSERT_EQ(doc.at("messages").size(), 1u);
         EXPECT_EQ(doc.at("messages").at(0).at("caption"), "Warning");
         // Only the path is looked for, so the wording of this warning can change without breaking
         // the case.
         EXPECT_NE(doc.at("messages").at(0).at("text").get<std::string>().find(path),
                   std::string::npos);
         ASSERT_EQ(doc.at("meshes").size(), 1u);
         EXPECT_EQ(doc.at("meshes").at(0).at("faceCount").get<double>(), 1);
     }},
};

// GoogleTest finds this function through the namespace of Case, so it must stay beside the struct.
// Without it a failing parameter would be printed as raw bytes instead of its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class InspectJson : public testing::TestWithParam<Case> {};

TEST_P(InspectJson, Case) {
    const Case& c = GetParam();
    // The folder has to outlive the run, as both the fixture and the images beside it are read
    // while the program is running.
    TempDir dir;
    std::string path = c.make(dir);
    RunResult run = tooltest::Run(kInspect, {"--json", path}, dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.err, "");
    Json doc = tooltest::ParseJson(run.out);
    // Every document has the four members in this order.
    std::vector<std::string> keys;
    // Comparing the keys as a list makes their order count. This relies on Json keeping members in
    // document order; a type that sorts its keys would put "failed" first.
    for (const auto& member : doc.items())
        keys.push_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"materials", "meshes", "messages", "failed"}));
    EXPECT_EQ(doc.at("failed").get<bool>(), c.exitCode == 1);
    c.check(doc, path, run.out);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, InspectJson, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             // The name becomes part of the test's own name, so every case needs a
                             // different one made only of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(InspectUsage, BadArgumentsExitTwoWithAMessage) {
    TempDir dir;
    // Options without a file, an unknown option and an empty file name. In the last row a usable
    // name comes first, yet nothing may be printed for it: the arguments are all checked before
    // any file is reported. Status 2 keeps wrong usage apart from 1, a file that failed to load.
    const std::vector<std::vector<std::string>> bad = {
        {}, {"--json"}, {"--no-geometry"}, {"--bogus", "x.3ds"}, {"a.3ds", ""}};
    for (const auto& args : bad) {
        RunResult run = tooltest::Run(kInspect, args, dir);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("usage: quarzel-inspect"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Help that was asked for goes to standard output with status 0, whereas the same usage text
    // after a mistake goes to standard error.
    RunResult help = tooltest::Run(kInspect, {"--help"}, dir);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: quarzel-inspect"), std::string::npos);
    // The file named after --version was never created, and still the status is 0 and the version
    // is the only output, so the file is not opened.
    RunResult version = tooltest::Run(kInspect, {"--version", "x.3ds"}, dir);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quarzel-inspect " QUARZEL_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// The counts stay, the four arrays go; the rest is as without the option.
TEST(InspectJsonOptions, NoGeometryLeavesOutTheArrays) {
    TempDir dir;
    std::string path =
        Save(dir, "tri.3ds", chunkwriter::Model([](Writer& w) { w.Object(Triangle("Tri")); }));
    RunResult run = tooltest::Run(kInspect, {"--no-geometry", "--json", path}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The same text as in SingleTriangleExactOutput without "vertices", "normals", "texCoords" and
    // "faces", so the two have to be changed together. The mesh object now ends after "flatFaces".
    EXPECT_EQ(run.out, "{\"materials\":[],\"meshes\":[{\"name\":\"Tri\",\"vertexCount\":3,"
                       "\"faceCount\":1,\"texCoordCount\":0,\"materialIndex\":0,"
                       "\"textured\":false,\"faceGroups\":[],\"facesInNoGroup\":1,"
                       "\"smoothing\":false,\"smoothingMasks\":0,\"flatFaces\":false}],"
                       "\"messages\":[],\"failed\":false}\n");
}

// Several files: one report each, in order, each with only its own
// messages; any file that fails makes the status 1.
TEST(InspectJsonOptions, SeveralFilesMakeAnArrayOfReports) {
    TempDir dir;
    std::string missing = dir / "missing.3ds";
    std::string tri =
        Save(dir, "tri.3ds", chunkwriter::Model([](Writer& w) { w.Object(Triangle("Tri")); }));
    // The missing file comes first, so that its message or its failed state would show up in the
    // later reports if anything were carried over. The same model given twice must be reported
    // twice.
    RunResult run = tooltest::Run(kInspect, {"--json", missing, tri, tri}, dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "");
    Json doc = tooltest::ParseJson(run.out);
    ASSERT_TRUE(doc.is_array()) << run.out;
    ASSERT_EQ(doc.size(), 3u);
    ExpectMessages(doc.at(0), {{"Error", "Unable to find the file: " + missing + "!"}});
    EXPECT_TRUE(doc.at(0).at("failed").get<bool>());
    for (std::size_t i : {1, 2}) {
        ExpectMessages(doc.at(i), {});
        EXPECT_FALSE(doc.at(i).at("failed").get<bool>());
        EXPECT_EQ(doc.at(i).at("meshes").at(0).at("name"), "Tri");
    }
    // A single good file after a failed one loads as it would alone.
    RunResult alone = tooltest::Run(kInspect, {"--json", tri}, dir);
    EXPECT_EQ(doc.at(2), tooltest::ParseJson(alone.out));

    RunResult good = tooltest::Run(kInspect, {"--json", tri, tri}, dir);
    EXPECT_EQ(good.exitCode, 0);
    // Each report is what a single run prints, less its final line break: for reports A and B the
    // output is "[A,", a line break, then "B]" and a line break. One file alone gives a plain
    // object, not an array of one.
    EXPECT_EQ(good.out, "[" + alone.out.substr(0, alone.out.size() - 1) + ",\n" +
                            alone.out.substr(0, alone.out.size() - 1) + "]\n");
}

TEST(InspectSummary, SeveralFilesOneReportEachSeparatedByABlankLine) {
    TempDir dir;
    std::string missing = dir / "missing.3ds";
    std::string tri =
        Save(dir, "tri.3ds", chunkwriter::Model([](Writer& w) { w.Object(Triangle("Tri")); }));
    // Here the file that fails comes last, while in the JSON test it comes first; the status is 1
    // in both, so it depends on neither the first nor the last file alone.
    RunResult run = tooltest::Run(kInspect, {tri, missing}, dir);
    EXPECT_EQ(run.exitCode, 1);
    // The whole text is compared, including the blank line between the reports and none after the
    // last. The mesh has index 0 with no materials in the file, so the summary adds "(no such
    // material)" to the number.
    EXPECT_EQ(run.out, tri +
                           "\n"
                           "Materials: 0\n"
                           "Meshes: 1\n"
                           "  0 \"Tri\": 3 vertices, 1 faces, 0 mapping coordinates, material 0 "
                           "(no such material)\n"
                           "Total: 0 materials, 1 meshes (0 textured), 3 vertices, 1 faces\n"
                           "Messages: 0\n"
                           "Result: loaded\n"
                           "\n" +
                           missing +
                           "\n"
                           "Materials: 0\n"
                           "Meshes: 0\n"
                           "Total: 0 materials, 0 meshes (0 textured), 0 vertices, 0 faces\n"
                           "Messages: 1\n"
                           "  Error: Unable to find the file: " +
                           missing +
                           "!\n"
                           "Result: loading failed\n");
}

TEST(InspectUsage, DoubleDashAllowsANameStartingWithADash) {
    TempDir dir;
    chunkwriter::WriteFile(dir / "-odd.3ds",
                           chunkwriter::Model([](Writer& w) { w.Object(Triangle("Tri")); }));
    // The argument starts with a dash only if it is given without its folder, so the program is
    // run in the folder of the fixture. Without "--" the name would be taken for an option.
    RunResult run = tooltest::Run(kInspect, {"--json", "--", "-odd.3ds"}, dir, dir.Path());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"faceCount\":1"), std::string::npos) << run.out;
}

TEST(InspectSummary, NamesMaterialsTexturesMeshesAndMessages) {
    TempDir dir;
    SaveTinyBmp(dir / "stone.bmp");
    std::string path =
        Save(dir, "summary.3ds", chunkwriter::Model([](Writer& w) {
                 w.Material(Mat("Stone", chunkwriter::Rgb{255, 0, 0}, "STONE.BMP"));
                 w.Material(Mat("Gone", std::nullopt, "gone.png"));
                 w.Object(Mesh("Rock", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}},
                               {{"Stone", {0}}}, {{0, 0}, {1, 0}, {0, 1}}));
                 // The light belongs to no group, so it shows the default index 0 and with it the
                 // name "Stone", but it is not called textured: that word needs a group whose
                 // material has a map.
                 w.LightObject("Sun", {0, 0, 5});
             }));
    RunResult run = tooltest::Run(kInspect, {path}, dir);
    EXPECT_EQ(run.exitCode, 1); // gone.png
    const std::string& out = run.out;
    std::string folder = dir.Path() + "/";
    // Each entry is searched for separately, so other lines may stand between them. The line break
    // at the end still fixes how a line finishes: the "Sun" line would not match if ", textured"
    // followed.
    for (const std::string& line : std::vector<std::string>{
             "Materials: 2\n",
             "  0 \"Stone\" diffuse 1.000 0.000 0.000, map \"STONE.BMP\": " + folder +
                 "stone.bmp (found, loaded)\n",
             "  1 \"Gone\" diffuse 0.000 0.000 0.000, map \"gone.png\": not found (the viewer "
             "tries " +
                 folder + "gone.png)\n",
             "Meshes: 2\n",
             "  0 \"Rock\": 3 vertices, 1 faces, 3 mapping coordinates, material 0 \"Stone\", "
             "textured\n",
             "  1 \"Sun\": 0 vertices, 0 faces, 0 mapping coordinates, material 0 \"Stone\"\n",
             "Total: 2 materials, 2 meshes (1 textured), 3 vertices, 1 faces\n",
             "Messages: 1\n  " + kNotFoundCaption + " (texture not found): " + folder +
                 "gone.png\n",
             "Result: loading failed\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << "missing: " << line << "in:\n" << out;
}

// What drawing as authored reads: groups with the faces drawn with each
// (a later material found, a missing one named), smoothing masks, map
// tiling and transparency, in the summary and as JSON fields.
TEST(InspectSummary, TellsFaceGroupsSmoothingTilingAndOpacity) {
    TempDir dir;
    SaveTinyBmp(dir / "tile.bmp");
    chunkwriter::MaterialSpec glass = Mat("Glass", chunkwriter::Rgb{0, 0, 255});
    // Given in percent: the summary shows 40% and the JSON field 0.4.
    glass.transparency = 40;
    chunkwriter::MaterialSpec floor = Mat("Floor", chunkwriter::Rgb{255, 255, 255}, "tile.bmp");
    // The flag value 0x2 comes back as "mirror" in the summary and as the plain number 2 in
    // "mapTiling". The two scales give "tiled 4 x 2".
    floor.tiling = chunkwriter::MapTilingSpec{.flags = 0x2, .uScale = 4, .vScale = 2};
    // Glass has face 0, Floor has faces 1 and 2, and Nowhere has none, which leaves face 3 of the
    // four in no group.
    chunkwriter::MeshSpec mesh = Mesh("M", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                      {{0, 1, 2}, {1, 3, 2}, {0, 2, 1}, {0, 3, 1}},
                                      {{"Glass", {0}}, {"Floor", {1, 2}}, {"Nowhere", {}}});
    // One mask for each face, in face order. The masks that are not zero are 1 and 6, so two are
    // counted: the repeated 1 counts once, and 6 counts once although it has two bits set. The 0
    // on face 2 is what makes "some faces flat".
    mesh.smoothing = {1, 1, 0, 6};
    std::string path = Save(dir, "groups.3ds", chunkwriter::Model([&](Writer& w) {
                                w.Material(glass);
                                // Floor is written after the mesh on purpose. The face groups
                                // still find it, as index 1, but the mesh's single material was
                                // settled while the mesh was being read, and so the summary says
                                // "material none".
                                w.Object(mesh);
                                w.Material(floor);
                            }));
    RunResult run = tooltest::Run(kInspect, {path}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& line : std::vector<std::string>{
             "  0 \"Glass\" diffuse 0.000 0.000 1.000, 40% transparent, no texture map\n",
             "  1 \"Floor\" diffuse 1.000 1.000 1.000, map \"tile.bmp\": " + dir.Path() +
                 "/tile.bmp (found, loaded); tiled 4 x 2, offset 0 0, turned 0, mirror\n",
             "  0 \"M\": 4 vertices, 4 faces, 0 mapping coordinates, material none (its material "
             "does not exist)\n"
             "    face groups: 0 \"Glass\", 1 faces; 1 \"Floor\", 2 faces; \"Nowhere\" (no such "
             "material), 0 faces; 1 faces in none\n"
             "    smoothing groups: 2 masks, some faces flat\n",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "in:\n"
                                                         << run.out;

    RunResult json = tooltest::Run(kInspect, {"--json", "--no-geometry", path}, dir);
    const Json doc = tooltest::ParseJson(json.out);
    const Json& m = doc.at("meshes").at(0);
    // The whole array is compared, so the groups must keep the order of the file, and the group
    // without faces or material must stay in the list with index -1 and count 0.
    EXPECT_EQ(m.at("faceGroups"),
              tooltest::ParseJson("[{\"material\":\"Glass\",\"materialIndex\":0,\"faceCount\":1},"
                                  "{\"material\":\"Floor\",\"materialIndex\":1,\"faceCount\":2},"
                                  "{\"material\":\"Nowhere\",\"materialIndex\":-1,"
                                  "\"faceCount\":0}]"));
    EXPECT_EQ(m.at("facesInNoGroup"), 1);
    EXPECT_EQ(m.at("smoothing"), true);
    EXPECT_EQ(m.at("smoothingMasks"), 2);
    EXPECT_EQ(m.at("flatFaces"), true);
    const Json& f = doc.at("materials").at(1);
    ExpectVector(f.at("mapScale"), {4, 2});
    ExpectVector(f.at("mapOffset"), {0, 0});
    EXPECT_EQ(f.at("mapTiling"), 2);
    EXPECT_EQ(f.at("mapAddressing"), "mirror");
    // Compared with a tolerance because 0.4 has no exact binary form: the nearest float differs
    // from the double by about 6e-9.
    EXPECT_NEAR(doc.at("materials").at(0).at("transparency").get<double>(), 0.4, 1e-6);
}

} // namespace
