// The default model: the committed files are the generator's output, and the
// model loads as the viewer needs it, with every texture.
#include "tests/tools/tool_support.h"

#include <cmath>
#include <set>

namespace {

using tooltest::Json;
using tooltest::RunResult;
using tooltest::TempDir;

const std::string kInspect = QUARZEL_INSPECT;
const std::string kMakeSample = QUARZEL_MAKE_SAMPLE;
const std::string kData = QUARZEL_DATA_DIR;
// This list must match exactly what the generator writes: the first test compares it as a set, so
// a file added to or dropped from the generator fails until the list is changed too.
const char* const kSampleFiles[] = {"kelvora.3ds", "rock.bmp", "quartz.png"};

TEST(SampleModel, CommittedFilesEqualTheGeneratorsOutput) {
    TempDir dir;
    RunResult run = tooltest::Run(kMakeSample, {dir.Path()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> written;
    // Run keeps its captures, .stdout and .stderr, in the same folder that the generator fills, so
    // names starting with a dot are left out of the comparison.
    for (const auto& entry : tooltest::fs::directory_iterator(dir.Path()))
        if (entry.path().filename().string()[0] != '.')
            written.insert(entry.path().filename().string());
    EXPECT_EQ(written, std::set<std::string>(std::begin(kSampleFiles), std::end(kSampleFiles)));
    for (const char* name : kSampleFiles) {
        std::string made = tooltest::ReadAll(dir / name);
        std::string committed = tooltest::ReadAll(kData + "/" + name);
        // ReadAll returns an empty string for a file it cannot open, so two missing files would
        // compare equal; this check rules that out.
        EXPECT_FALSE(made.empty()) << name;
        // On a difference, run quarzel-make-sample data and commit the result.
        EXPECT_TRUE(made == committed)
            << name << " differs from the generator's output (" << made.size() << " bytes made, "
            << committed.size() << " committed)";
    }
}

TEST(SampleModel, UsageError) {
    TempDir dir;
    RunResult run = tooltest::Run(kMakeSample, {}, dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage: quarzel-make-sample"), std::string::npos);
}

double Length(const Json& v) {
    double x = v.at(0), y = v.at(1), z = v.at(2);
    return std::sqrt(x * x + y * y + z * z);
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    // Equal sizes are what make b[i] valid in the loop below, which runs over the length of a.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What the viewer needs of its default model: several objects, coloured and
// textured materials, one mesh beyond a draw batch of 21,000 triangles, a
// light or camera, and a size that fits the starting view.
TEST(SampleModel, LoadsWithEveryTextureAndFitsTheView) {
    TempDir dir;
    RunResult run = tooltest::Run(kInspect, {"--json", kData + "/kelvora.3ds"}, dir);
    // The JSON lists the vertices and faces of whole meshes, so the failure message shows just the
    // first 2000 characters.
    ASSERT_EQ(run.exitCode, 0) << run.out.substr(0, 2000);
    Json doc = tooltest::ParseJson(run.out);
    // ParseJson returns null on bad text, and at() on null throws; stopping here keeps the failure
    // readable.
    ASSERT_TRUE(doc.is_object());
    EXPECT_FALSE(doc.at("failed").get<bool>());
    EXPECT_EQ(doc.at("messages").size(), 0u);

    const Json& materials = doc.at("materials");
    ASSERT_EQ(materials.size(), 4u);
    std::set<std::string> imageTypes;
    int coloured = 0;
    for (const Json& m : materials) {
        const Json& d = m.at("diffuse");
        // The sum is compared with 0 before it is added, so a material counts once if its diffuse
        // colour is not black, however bright it is.
        coloured += d.at(0).get<double>() + d.at(1).get<double>() + d.at(2).get<double>() > 0;
        if (m.at("mapFile").get<std::string>().empty())
            continue;
        EXPECT_TRUE(m.at("textureFound").get<bool>()) << m.at("mapFile");
        std::string path = m.at("texturePath");
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as
        // the file name.
        std::string file = path.substr(path.rfind('/') + 1);
        // The model may spell a map differently from the disk: it names QUARTZ.PNG and the file
        // found is quartz.png.
        EXPECT_TRUE(SameIgnoringAsciiCase(file, m.at("mapFile"))) << path;
        imageTypes.insert(file.substr(file.rfind('.')));
    }
    EXPECT_EQ(coloured, 4);
    EXPECT_EQ(imageTypes, (std::set<std::string>{".bmp", ".png"}));

    const Json& meshes = doc.at("meshes");
    ASSERT_EQ(meshes.size(), 6u);
    int large = 0, empty = 0, textured = 0;
    double radius = 0;
    for (const Json& mesh : meshes) {
        SCOPED_TRACE(mesh.at("name"));
        auto vertexCount = static_cast<std::size_t>(mesh.at("vertexCount").get<double>());
        auto faceCount = static_cast<std::size_t>(mesh.at("faceCount").get<double>());
        ASSERT_EQ(mesh.at("vertices").size(), vertexCount);
        ASSERT_EQ(mesh.at("faces").size(), faceCount);
        // A mesh without faces skips the material, normal and radius checks, so its vertices do
        // not count towards the size of the model.
        if (faceCount == 0) {
            ++empty;
            continue;
        }
        // The Rock mesh has 27648 of the 28332 faces, which leaves 684 for the others together, so
        // it alone can pass 21,000.
        large += faceCount > 21000;
        int index = static_cast<int>(mesh.at("materialIndex").get<double>());
        // These bounds must be fatal, because the index is used on the materials below; the limit
        // of 4 is the material count asserted above.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 4);
        if (mesh.at("textured").get<bool>()) {
            ++textured;
            EXPECT_EQ(mesh.at("texCoordCount").get<double>(), static_cast<double>(vertexCount));
            EXPECT_FALSE(materials.at(index).at("mapFile").get<std::string>().empty());
        }
        for (const Json& face : mesh.at("faces"))
            for (const Json& corner : face)
                ASSERT_LT(corner.get<double>(), static_cast<double>(vertexCount));
        // The radius is measured from the origin rather than from the centre of the model, and
        // keeps the largest value over the meshes that have faces.
        for (const Json& v : mesh.at("vertices"))
            radius = std::max(radius, Length(v));
        // Lit from the eye: the normals must be unit vectors.
        for (const Json& n : mesh.at("normals"))
            ASSERT_NEAR(Length(n), 1.0, 1e-5);
    }
    EXPECT_EQ(large, 1);
    EXPECT_EQ(empty, 1); // the light
    EXPECT_EQ(textured, 3);
    // The camera starts 5 units away with a 45 degree field of view.
    EXPECT_GT(radius, 1.2);
    // Half of 45 degrees at 5 units reaches 5 * tan(22.5) = about 2.07 units from the middle, so a
    // radius below 2.0 stays inside it.
    EXPECT_LT(radius, 2.0);
}

TEST(SampleModel, Summary) {
    TempDir dir;
    RunResult run = tooltest::Run(kInspect, {kData + "/kelvora.3ds"}, dir);
    EXPECT_EQ(run.exitCode, 0);
    // The fragments leave out the folder in front of the texture names, since it depends on where
    // the data directory lies.
    for (const char* line : {
             "Total: 4 materials, 6 meshes (3 textured), 15398 vertices, 28332 faces\n",
             "  0 \"Rock\": 13826 vertices, 27648 faces, 13826 mapping coordinates, material 0 "
             "\"Rock\", textured\n",
             "/rock.bmp (found, loaded)\n",
             ", map \"QUARTZ.PNG\": ",
             "/quartz.png (found, loaded)\n",
             "Messages: 0\nResult: loaded\n",
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "in:\n"
                                                         << run.out;
}

} // namespace
