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
const char* const kSampleFiles[] = {"kelvora.3ds", "rock.bmp", "quartz.png"};

TEST(SampleModel, CommittedFilesEqualTheGeneratorsOutput) {
    TempDir dir;
    RunResult run = tooltest::Run(kMakeSample, {dir.Path()}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::set<std::string> written;
    for (const auto& entry : tooltest::fs::directory_iterator(dir.Path()))
        if (entry.path().filename().string()[0] != '.')
            written.insert(entry.path().filename().string());
    EXPECT_EQ(written, std::set<std::string>(std::begin(kSampleFiles), std::end(kSampleFiles)));
    for (const char* name : kSampleFiles) {
        std::string made = tooltest::ReadAll(dir / name);
        std::string committed = tooltest::ReadAll(kData + "/" + name);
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

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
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
    ASSERT_EQ(run.exitCode, 0) << run.out.substr(0, 2000);
    Json doc;
    ASSERT_TRUE(tooltest::JsonReader(run.out).Parse(doc));
    EXPECT_FALSE(doc["failed"].boolean);
    EXPECT_EQ(doc["messages"].Size(), 0u);

    const Json& materials = doc["materials"];
    ASSERT_EQ(materials.Size(), 4u);
    std::set<std::string> imageTypes;
    int coloured = 0;
    for (const Json& m : materials.items) {
        coloured += m["diffuse"][0].number + m["diffuse"][1].number + m["diffuse"][2].number > 0;
        if (m["mapFile"].string.empty())
            continue;
        EXPECT_TRUE(m["textureFound"].boolean) << m["mapFile"].string;
        std::string path = m["texturePath"].string;
        std::string file = path.substr(path.rfind('/') + 1);
        EXPECT_TRUE(SameIgnoringAsciiCase(file, m["mapFile"].string)) << path;
        imageTypes.insert(file.substr(file.rfind('.')));
    }
    EXPECT_EQ(coloured, 4);
    EXPECT_EQ(imageTypes, (std::set<std::string>{".bmp", ".png"}));

    const Json& meshes = doc["meshes"];
    ASSERT_EQ(meshes.Size(), 6u);
    int large = 0, empty = 0, textured = 0;
    double radius = 0;
    for (const Json& mesh : meshes.items) {
        SCOPED_TRACE(mesh["name"].string);
        auto vertexCount = static_cast<std::size_t>(mesh["vertexCount"].number);
        auto faceCount = static_cast<std::size_t>(mesh["faceCount"].number);
        ASSERT_EQ(mesh["vertices"].Size(), vertexCount);
        ASSERT_EQ(mesh["faces"].Size(), faceCount);
        if (faceCount == 0) {
            ++empty;
            continue;
        }
        large += faceCount > 21000;
        int index = static_cast<int>(mesh["materialIndex"].number);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 4);
        if (mesh["textured"].boolean) {
            ++textured;
            EXPECT_EQ(mesh["texCoordCount"].number, static_cast<double>(vertexCount));
            EXPECT_FALSE(materials[index]["mapFile"].string.empty());
        }
        for (const Json& face : mesh["faces"].items)
            for (const Json& corner : face.items)
                ASSERT_LT(corner.number, static_cast<double>(vertexCount));
        for (const Json& v : mesh["vertices"].items)
            radius =
                std::max(radius, std::sqrt(v[0].number * v[0].number + v[1].number * v[1].number +
                                           v[2].number * v[2].number));
        // Lit from the eye: the normals must be unit vectors.
        for (const Json& n : mesh["normals"].items) {
            double length = std::sqrt(n[0].number * n[0].number + n[1].number * n[1].number +
                                      n[2].number * n[2].number);
            ASSERT_NEAR(length, 1.0, 1e-5);
        }
    }
    EXPECT_EQ(large, 1);
    EXPECT_EQ(empty, 1); // the light
    EXPECT_EQ(textured, 3);
    // The camera starts 5 units away with a 45 degree field of view.
    EXPECT_GT(radius, 1.2);
    EXPECT_LT(radius, 2.0);
}

TEST(SampleModel, Summary) {
    TempDir dir;
    RunResult run = tooltest::Run(kInspect, {kData + "/kelvora.3ds"}, dir);
    EXPECT_EQ(run.exitCode, 0);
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
