// Damaged files: cut-off files, lying lengths, counts beyond the data, long
// names, bad face indices and short mapping lists. Each loads what it can
// and shows one warning.
#include "model_fixture.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using DamagedTest = ModelTest;

// A fixture with every kind of chunk the reader acts on.
std::vector<std::uint8_t> SmallModel() {
    // The parts come in the order the tests rely on: the material ahead of the mesh that names it,
    // and the light last, so that a cut in the final bytes spares everything before it.
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "Rock",
                    .diffuse = cw::Rgb{120, 110, 100},
                    .mapFile = "rock.bmp",
                    .linearColorToo = true});
        // Four mapping pairs for four vertices, because a list shorter than the vertex list is not
        // used. The group names "Rock", already read by then, so the mesh links to it and counts
        // as textured.
        w.Object({.name = "Stone",
                  .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}},
                  .faces = {{0, 1, 2}, {1, 3, 2}},
                  .groups = {{"Rock", {0, 1}}},
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}}});
        // A light also gives a mesh record, so a whole load of this model has two meshes, and the
        // second has a name but no faces.
        w.LightObject("Lamp", {1, 2, 3});
    });
}

// What every loaded model must satisfy, damaged or not.
void ExpectSoundRecords(const Model3ds& m) {
    // The ASSERT in this loop returns from this helper alone. The calling test carries on with its
    // own checks, though it is marked as failed.
    for (const MeshRecord& mesh : m.meshes) {
        for (std::uint32_t i = 0; i < mesh.faceCount * 3; ++i)
            ASSERT_LT(mesh.faces[i], mesh.vertexCount);
        // Null means the mesh has no usable mapping. When there is one, each vertex must have its
        // pair, because the faces index both arrays with the same numbers.
        if (mesh.texCoords) {
            EXPECT_GE(mesh.texCoordCount, mesh.vertexCount);
        }
        // Strictly below the capacity, so the terminating NUL fits in the field too.
        EXPECT_LT(std::strlen(mesh.name), RecordText::kCapacity);
    }
    for (const MaterialRecord& material : m.materials) {
        EXPECT_LT(std::strlen(material.name), RecordText::kCapacity);
        EXPECT_LT(std::strlen(material.mapFile), RecordText::kCapacity);
    }
}

// Everything a loaded model holds, as text, to compare two loads.
std::string Summary(const Model3ds& m) {
    // A field added to the records takes part in the comparison of two loads once it is added here
    // as well.
    std::string text;
    auto floats = [&](const float* f, std::size_t n) {
        // The test on f lets a missing array pass as empty text: a mesh cut before its mapping
        // list has no such array.
        for (std::size_t i = 0; f && i < n; ++i)
            text += std::to_string(f[i]) + " ";
    };
    for (const MaterialRecord& material : m.materials) {
        // The bars keep the two names apart. Without them "ab" with "c" and "a" with "bc" would
        // give the same text.
        text += std::string("material ") + material.name + "|" + material.mapFile + "|";
        floats(material.diffuse, 4);
        text += std::to_string(material.textureIndex) + "\n";
    }
    for (const MeshRecord& mesh : m.meshes) {
        text += std::string("mesh ") + mesh.name + " " + std::to_string(mesh.vertexCount) + " " +
                std::to_string(mesh.faceCount) + " " + std::to_string(mesh.texCoordCount) + " " +
                std::to_string(mesh.materialIndex) + " " + std::to_string(mesh.textured) + ": ";
        floats(mesh.vertices.get(), mesh.vertexCount * 3);
        floats(mesh.normals.get(), mesh.vertexCount * 3);
        floats(mesh.texCoords.get(), mesh.texCoordCount * 2);
        for (std::uint32_t i = 0; mesh.faces && i < mesh.faceCount * 3; ++i)
            text += std::to_string(mesh.faces[i]) + " ";
        text += "\n";
    }
    return text;
}

// Each length from 0 to the whole file is loaded twice, from memory and then from disk. The two
// loads must agree in records and in message boxes, and the last round, with nothing cut, must
// show no box at all.
TEST_F(DamagedTest, EveryPrefixLoadsWhatItHoldsAndWarnsOnce) {
    const std::vector<std::uint8_t> full = SmallModel();
    // The map has to exist, or the complete model would show a "not found" box and the last round
    // would fail.
    WriteFile("rock.bmp", SolidBmp(2, 2, {120, 110, 100}));
    path = dir.File("model.3ds");
    // Carried from one length to the next: the number of meshes may stay or grow as bytes are
    // added, but not fall.
    std::size_t previousMeshes = 0;
    for (std::size_t length = 0; length <= full.size(); ++length) {
        SCOPED_TRACE(length);
        // The boxes and g_initFailed are global, so what the previous length left there would be
        // counted against this one.
        headless::ClearMessageBoxes();
        g_initFailed = 0;
        // A fresh allocation of exactly this size: a read past it is a
        // sanitizer error.
        std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length ? length : 1]);
        std::memcpy(bytes.get(), full.data(), length);
        // Declared outside the block because they outlive the model in it: the load from disk
        // below is compared with both.
        std::string fromMemory;
        std::vector<Box> memoryBoxes;
        {
            Model3ds m(path.c_str(), length ? bytes.get() : nullptr, length);
            ExpectSoundRecords(m);
            // The summary and the boxes are taken before CreateBuffers and Draw, so they describe
            // the load and nothing that uploading or drawing might add.
            fromMemory = Summary(m);
            memoryBoxes = Boxes();
            std::vector<Box> loaderBoxes;
            for (const Box& box : memoryBoxes) {
                // The filtered list is used for the checks on the loader's own message.
                // memoryBoxes keeps them all, since the load from disk must repeat the "not found"
                // boxes too.
                if (box.caption != kNotFoundCaption) // a cut map name names no file
                    loaderBoxes.push_back(box);
            }
            // Six bytes are one chunk header, a 16-bit id and a 32-bit length. With fewer there is
            // no primary chunk to enter, which is an error and not mere damage.
            if (length < 6) {
                EXPECT_EQ(loaderBoxes, (std::vector<Box>{{"Error", "Unable to load PRIMARY chuck "
                                                                   "from file: " +
                                                                       path + "!"}}));
            } else if (length < full.size()) {
                // From six bytes up the primary header is whole but promises more than follows, so
                // each such cut gives exactly one warning, however many chunks inside it are cut
                // as well.
                EXPECT_EQ(loaderBoxes, (std::vector<Box>{{"Warning", DamagedText(path)}}));
                EXPECT_GE(m.meshes.size(), previousMeshes) << "a longer prefix keeps more";
                previousMeshes = m.meshes.size();
            } else {
                EXPECT_TRUE(memoryBoxes.empty());
                EXPECT_EQ(g_initFailed, 0);
                ASSERT_EQ(m.meshes.size(), 2u);
                EXPECT_EQ(m.meshes[0].faceCount, 2u);
            }
            // Whatever the cut left, down to a model with no meshes, must still upload and draw.
            ASSERT_TRUE(m.CreateBuffers());
            m.Draw(true, true, 0x112);
        }
        // The same bytes as a file read through the stream give the same.
        headless::ClearMessageBoxes();
        // Overwrites the file of the previous length, so the stream ends at the same byte as the
        // memory block did.
        ASSERT_TRUE(
            cw::WriteFile(path, std::vector<std::uint8_t>(full.begin(), full.begin() + length)));
        Model3ds fromFile(path.c_str());
        EXPECT_EQ(Summary(fromFile), fromMemory);
        EXPECT_EQ(Boxes(), memoryBoxes);
    }
}

TEST_F(DamagedTest, TruncatedFileKeepsEveryCompletePart) {
    std::vector<std::uint8_t> full = SmallModel();
    // Cut inside the light object: the material and the stone are whole.
    std::vector<std::uint8_t> cut(full.begin(), full.end() - 10);
    // Without this file a second box, for the missing map, would join the one warning expected
    // below.
    WriteFile("rock.bmp", SolidBmp(2, 2, {1, 1, 1}));
    Model3ds& m = Load(cut);
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Warning", DamagedText(path)}}));
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_STREQ(m.materials[0].name, "Rock");
    // The lamp still counts: its name comes before the cut, and a record is kept with whatever was
    // read into it.
    ASSERT_EQ(m.meshes.size(), 2u);
    EXPECT_EQ(m.meshes[0].faceCount, 2u);
    EXPECT_EQ(m.meshes[0].texCoordCount, 4u);
    EXPECT_TRUE(m.meshes[0].textured);
    EXPECT_STREQ(m.meshes[1].name, "Lamp");
}

// One kind of damage: bytes builds the file when its turn comes, and check looks at the records
// that came out of it. An ASSERT that fails in check ends that check, not the table.
struct DamageCase {
    const char* name;
    std::function<std::vector<std::uint8_t>()> bytes;
    std::function<void(const Model3ds&)> check;
};

std::string Long(char c, int n) {
    return std::string(n, c);
}

TEST_F(DamagedTest, DamageIsCutToWhatIsPresent) {
    const DamageCase cases[] = {
        {"vertex count beyond the data",
         [] {
             return cw::Model([](cw::Writer& w) {
                 w.Begin(cw::kObject);
                 w.Str("V");
                 w.Begin(cw::kTriMesh);
                 w.Begin(cw::kVertexList);
                 // The count claims 60000 vertices, but ten floats follow: three vertices of three
                 // floats and one float over, which is dropped. The chunk's own length is right,
                 // so the face list after it is found.
                 w.U16(60000);
                 for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 9.f})
                     w.F32(f);
                 w.End();
                 w.FaceList({{0, 1, 2}});
                 w.End();
                 w.End();
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.meshes.size(), 1u);
             EXPECT_EQ(m.meshes[0].vertexCount, 3u);
             EXPECT_EQ(m.meshes[0].faceCount, 1u) << "the face list after it is still read";
         }},
        {"face and mapping counts beyond the data",
         [] {
             return cw::Model([](cw::Writer& w) {
                 w.Begin(cw::kObject);
                 w.Str("F");
                 w.Begin(cw::kTriMesh);
                 w.VertexList({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
                 w.Begin(cw::kFaceList);
                 w.U16(0xFFFF);
                 // A face takes four values, three indices and a flags word. Nine values make the
                 // faces 0 1 2 and 2 1 0, each with flags 7, and the lone 5 is no face.
                 for (std::uint16_t v : {0, 1, 2, 7, 2, 1, 0, 7, 5})
                     w.U16(v);
                 w.End();
                 w.Begin(cw::kMapList);
                 w.U16(500);
                 // Six floats are three pairs against the 500 claimed. Three is also the vertex
                 // count, so the shortened list is still long enough to be kept.
                 for (float f : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f})
                     w.F32(f);
                 w.End();
                 w.End();
                 w.End();
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.meshes.size(), 1u);
             EXPECT_EQ(m.meshes[0].faceCount, 2u);
             EXPECT_EQ(m.meshes[0].texCoordCount, 3u);
         }},
        {"a chunk longer than its parent",
         [] {
             cw::Writer w;
             w.Begin(cw::kPrimary);
             w.Begin(cw::kEditor);
             w.Material({.name = "First"});
             w.Begin(cw::kMaterial);
             w.StringChunk(cw::kMaterialName, "Second");
             // The length written here runs past the end of the editor chunk. The name inside is
             // whole, so the second material is kept under it.
             w.End(1000);
             w.End();
             w.End();
             return w.Bytes();
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.materials.size(), 2u);
             EXPECT_STREQ(m.materials[1].name, "Second");
         }},
        {"a chunk shorter than its header ends its level",
         [] {
             return cw::Model([](cw::Writer& w) {
                 w.Material({.name = "Kept"});
                 // A length of 2 cannot even cover the six bytes of the header, so there is no
                 // telling where the next chunk starts. Reading this level stops, and "Lost" is
                 // not found.
                 w.Header(cw::kMaterial, 2);
                 w.Material({.name = "Lost"});
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.materials.size(), 1u);
             EXPECT_STREQ(m.materials[0].name, "Kept");
         }},
        {"a zero length in a mesh ends the mesh, not the file",
         [] {
             return cw::Model([](cw::Writer& w) {
                 w.Begin(cw::kObject);
                 w.Str("Broken");
                 w.Begin(cw::kTriMesh);
                 w.VertexList({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
                 w.Header(cw::kFaceList, 0);
                 // Filler that must not be taken for chunks. The reader leaves the mesh by the
                 // mesh's own length, which is right, and so arrives at "Next".
                 w.Fill(20, 0xAB);
                 w.End();
                 w.End();
                 w.Object(Triangle("Next"));
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.meshes.size(), 2u);
             EXPECT_EQ(m.meshes[0].vertexCount, 3u);
             EXPECT_EQ(m.meshes[0].faceCount, 0u);
             EXPECT_EQ(m.meshes[1].faceCount, 1u);
         }},
        {"primary length beyond the file",
         [] {
             std::vector<std::uint8_t> bytes =
                 cw::Model([](cw::Writer& w) { w.Object(Triangle("T")); });
             // The length follows the two-byte id, low byte first, so these are its two low bytes.
             // It becomes at least 65535, far more than one triangle needs.
             bytes[2] = 0xFF;
             bytes[3] = 0xFF;
             return bytes;
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.meshes.size(), 1u);
             EXPECT_EQ(m.meshes[0].faceCount, 1u);
         }},
        {"names longer than their fields are cut",
         [] {
             return cw::Model([](cw::Writer& w) {
                 w.Material({.name = Long('m', 300), .mapFile = Long('f', 400)});
                 // 255 characters is just one more than is kept, which would show a limit that is
                 // off by one.
                 w.Object(Triangle(Long('o', 255), {{Long('m', 300), {0}}}));
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.materials.size(), 1u);
             EXPECT_EQ(std::string(m.materials[0].name), Long('m', 254));
             EXPECT_EQ(std::string(m.materials[0].mapFile), Long('f', 254));
             ASSERT_EQ(m.meshes.size(), 1u);
             EXPECT_EQ(std::string(m.meshes[0].name), Long('o', 254));
             EXPECT_EQ(m.meshes[0].faceCount, 1u) << "the mesh after the long name is read";
             // 255 kept characters of the group never equal 254 of the material.
             EXPECT_EQ(m.meshes[0].materialIndex, -1);
         }},
        {"a name without its NUL",
         [] {
             return cw::Model([](cw::Writer& w) {
                 w.Begin(cw::kObject);
                 // No NUL is written, so the end of the object chunk has to end the name. Reading
                 // on would swallow the header of "After".
                 w.Raw("Unterminated");
                 w.End();
                 w.Object(Triangle("After"));
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.meshes.size(), 2u);
             EXPECT_STREQ(m.meshes[0].name, "Unterminated");
             EXPECT_STREQ(m.meshes[1].name, "After");
         }},
        {"faces naming missing vertices are dropped",
         [] {
             return cw::Model([](cw::Writer& w) {
                 // Valid indices are 0 to 2. The first face misses by one and the third entirely;
                 // the second and fourth move up and keep their order.
                 w.Object({.name = "Bad",
                           .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                           .faces = {{0, 1, 3}, {0, 1, 2}, {9, 9, 9}, {2, 1, 0}}});
                 // With no vertices at all, even index 0 names a missing one, so no face is left.
                 w.Object({.name = "FacesOnly", .faces = {{0, 1, 2}}});
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.meshes.size(), 2u);
             ASSERT_EQ(m.meshes[0].faceCount, 2u);
             EXPECT_EQ(
                 std::vector<std::uint16_t>(m.meshes[0].faces.get(), m.meshes[0].faces.get() + 6),
                 (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 0}));
             EXPECT_EQ(m.meshes[1].faceCount, 0u);
         }},
        {"mapping coordinates for fewer vertices are not used",
         [] {
             return cw::Model([](cw::Writer& w) {
                 w.Material({.name = "Mapped", .mapFile = "rock.bmp"});
                 cw::MeshSpec mesh = Triangle("Short", {{"Mapped", {0}}});
                 // Two pairs for three vertices: the list is dropped whole, not padded. The mesh
                 // stays textured, since that follows from its material's map, so textured does
                 // not promise that texCoords is set.
                 mesh.texCoords = {{0, 0}, {1, 0}};
                 w.Object(mesh);
             });
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.meshes.size(), 1u);
             EXPECT_EQ(m.meshes[0].texCoords, nullptr);
             EXPECT_EQ(m.meshes[0].texCoordCount, 0u);
             EXPECT_TRUE(m.meshes[0].textured);
         }},
        {"a colour with too few bytes and a short version",
         [] {
             cw::Writer w;
             w.Begin(cw::kPrimary);
             w.Begin(cw::kVersion);
             w.U16(9);
             w.End();
             w.Begin(cw::kEditor);
             w.Begin(cw::kMaterial);
             w.StringChunk(cw::kMaterialName, "Grey");
             w.Begin(cw::kDiffuse);
             w.Begin(cw::kColor24);
             // Two of the three bytes a colour needs. A colour that is read sets the fourth
             // diffuse value to 1, so the 0 checked below shows that none was taken.
             w.U8(7);
             w.U8(8);
             w.End();
             w.End();
             w.End();
             w.End();
             w.End();
             return w.Bytes();
         },
         [](const Model3ds& m) {
             ASSERT_EQ(m.materials.size(), 1u);
             EXPECT_STREQ(m.materials[0].name, "Grey");
             EXPECT_EQ(m.materials[0].diffuse[3], 0.0f) << "no colour taken";
         }},
    };
    // Written once for the whole table: a map that is not there would add a box of its own to the
    // single warning each case expects.
    WriteFile("rock.bmp", SolidBmp(2, 2, {1, 1, 1}));
    WriteFile(Long('f', 254), SolidBmp(2, 2, {1, 1, 1})); // the cut map name
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        headless::ClearMessageBoxes();
        g_initFailed = 0;
        Model3ds& m = Load(c.bytes());
        EXPECT_EQ(Boxes(), (std::vector<Box>{{"Warning", DamagedText(path)}}));
        // Damage is only warned about; g_initFailed stays clear, so the model remains usable.
        EXPECT_EQ(g_initFailed, 0);
        ExpectSoundRecords(m);
        c.check(m);
        EXPECT_TRUE(m.CreateBuffers());
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro of its own.
#define QUARZEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The test sits in a nested #if because a preprocessor
// without __has_feature could not parse the call, even behind a defined() on the same line.
#define QUARZEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

#ifndef QUARZEL_ADDRESS_SANITIZER
// The address space this process uses now, from /proc/self/statm.
std::size_t AddressSpaceInUse() {
    std::size_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The first number in statm is the total program size in pages. If it cannot be read the
        // result is 0.
        if (std::fscanf(statm, "%zu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}
#endif

// Files of tiny chunks that cost a hundred times their size in records:
// under an address-space limit the loader runs out of memory while reading.
// It once died of an uncaught std::bad_alloc (status 134); now it ends with
// g_initFailed and keeps what it read.
TEST_F(DamagedTest, RunningOutOfMemoryWhileReadingFailsTheModelAndKeepsWhatWasRead) {
#ifdef QUARZEL_ADDRESS_SANITIZER
    GTEST_SKIP() << "the address sanitizer's shadow memory needs more than any limit leaves";
#else
    constexpr int kChunks = 4000000; // about 300 MB of records under a 64 MiB limit
    struct Case {
        const char* name;
        std::function<void(cw::Writer&)> chunk;
    };
    const Case cases[] = {
        {"empty materials", [](cw::Writer& w) { w.Material({}); }},
        {"empty objects",
         [](cw::Writer& w) {
             w.Begin(cw::kObject);
             w.Str("");
             w.End();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        path = dir.File("many.3ds");
        // The parent writes the file before any limit is set, so the memory this takes does not
        // come out of the child's allowance.
        ASSERT_TRUE(cw::WriteFile(path, cw::Model([&](cw::Writer& w) {
                                      for (int i = 0; i < kChunks; ++i)
                                          c.chunk(w);
                                  })));
        // Output still buffered at the fork would be copied into the child and could then appear
        // twice.
        std::fflush(nullptr);
        // The limit applies to a whole process, so the load runs in a child and the test program
        // itself keeps its memory.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child starts with the address space it inherits, so the limit is that plus 64
            // MiB (64 << 20 bytes). Only the soft limit is lowered; the second value is the hard
            // one.
            const rlimit limit = {AddressSpaceInUse() + (64u << 20), RLIM_INFINITY};
            // Status 3 sets a limit that could not be applied apart from a failure of the loader.
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(3);
            try {
                g_initFailed = 0;
                Model3ds m(path.c_str());
                const std::size_t read = m.materials.size() + m.meshes.size();
                // Success needs g_initFailed at 1 and a count above 0 but below kChunks: something
                // was kept, and the memory did run out midway. _exit ends the child here, without
                // destructors or the rest of the test run.
                _exit(g_initFailed != 1 ? 1 : (read == 0 || read >= kChunks) ? 2 : 0);
            } catch (...) {
                _exit(4); // gtest would catch it and run on in the child
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An abort or a crash ends the child by a signal, which leaves no exit status to read, so
        // this is checked first.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // 1: no g_initFailed; 2: nothing kept, or the limit was never reached;
        // 4: an exception got out of the loader.
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
#endif
}

} // namespace
