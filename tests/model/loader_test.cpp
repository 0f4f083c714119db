// Reading 3DS files: start failures, the version warning, materials,
// objects, face material groups and the face list.
#include "model_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using LoaderTest = ModelTest;

// Feeds the loader 3DS bytes made in memory and checks the records, message boxes and failure flag
// it leaves behind. Most tests go through the fixture's Load with a whole file, while others
// construct Model3ds from a path, a pipe or a memory buffer. The boxes and g_initFailed are
// globals that outlive a load, so a test that loads in a loop clears the boxes before each case.
// FeedingPipe supplies input that has no size and cannot seek, and Describe turns a model and
// those globals into text, so that two ways of loading can be compared whole.
TEST_F(LoaderTest, MissingFileIsReportedAndLeavesAnEmptyModel) {
    std::string missing = dir.File("nothing-here.3ds");
    model = std::make_unique<Model3ds>(missing.c_str());
    EXPECT_EQ(Boxes(), (std::vector<Box>{{"Error", "Unable to find the file: " + missing + "!"}}));
    EXPECT_EQ(g_initFailed, 1);
    EXPECT_TRUE(model->materials.empty());
    EXPECT_TRUE(model->meshes.empty());
    EXPECT_EQ(model->file, nullptr);
}

TEST_F(LoaderTest, FilesWithoutAPrimaryChunkAreReported) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // A header is six bytes, a 16-bit id and a 32-bit length, so the four and five byte cases end
    // inside it. The last case has a whole header, but with the editor's id. The binary cases pass
    // their size to std::string, because a conversion from the bare literal would stop at the
    // first zero byte.
    const Case cases[] = {
        {"text file", "Hello, this is not a model.\n"},
        {"empty file", ""},
        {"shorter than a header", std::string("MM\x10\x00", 4)},
        {"five bytes", std::string("MM\x06\x00\x00", 5)},
        {"editor chunk first", std::string("==\x06\x00\x00\x00", 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::ClearMessageBoxes();
        g_initFailed = 0;
        Model3ds& m = Load(std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end()));
        EXPECT_EQ(
            Boxes(),
            (std::vector<Box>{{"Error", "Unable to load PRIMARY chuck from file: " + path + "!"}}));
        EXPECT_EQ(g_initFailed, 1);
        EXPECT_TRUE(m.materials.empty());
        EXPECT_TRUE(m.meshes.empty());
    }
}

// A directory, a FIFO and a device cannot be opened as the model (a FIFO
// nobody writes once hung the open for ever); a model the user names may be
// a pipe, never a directory or a device.
TEST_F(LoaderTest, AnythingButARegularFileCannotBeOpened) {
    // Nobody opens the other end of this FIFO, so a blocking open for reading would wait without
    // end.
    const std::string fifo = dir.File("fifo.3ds");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir.File("zero.3ds");
    // Making a device node takes privileges a test run may not have. A link needs none, and
    // opening it reaches the device all the same.
    std::filesystem::create_symlink("/dev/zero", device);
    using platform::InputKind;
    // The two messages tell how far the load came: the first means that the input was refused at
    // the open, the second that it was opened but gave no primary header. Only the FIFO moves from
    // one to the other when the kind changes to Stream.
    const std::string notFound = "Unable to find the file: ";
    const std::string noPrimary = "Unable to load PRIMARY chuck from file: ";
    struct Case {
        std::string path;
        InputKind kind;
        std::string message;
    };
    const Case cases[] = {
        {dir.Path(), InputKind::RegularFile, notFound},
        {fifo, InputKind::RegularFile, notFound},
        {device, InputKind::RegularFile, notFound},
        {dir.Path(), InputKind::Stream, notFound},
        {device, InputKind::Stream, notFound},
        // Opened without waiting for a writer: nobody writes, so it is empty.
        {fifo, InputKind::Stream, noPrimary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.kind == InputKind::Stream ? " as a stream" : ""));
        headless::ClearMessageBoxes();
        g_initFailed = 0;
        model = std::make_unique<Model3ds>(c.path.c_str(), MissingTextures::Fail, c.kind);
        EXPECT_EQ(Boxes(), (std::vector<Box>{{"Error", c.message + c.path + "!"}}));
        EXPECT_EQ(g_initFailed, 1);
        EXPECT_EQ(model->file, nullptr);
    }
}

// A pipe that the loader opens by its /dev/fd path, as a user's
// `quarzel-inspect /dev/stdin` does. A thread writes `bytes`, then `extra`
// zero bytes, and closes its end; or stops once nobody reads any more.
class FeedingPipe {
  public:
    // The writing end is handed to the thread and not kept in the object, so the thread alone
    // closes it. That close is what lets a reader see the end of the data. The resize appends the
    // extra zero bytes, as a vector's new elements are zero.
    FeedingPipe(std::vector<std::uint8_t> bytes, std::size_t extra) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe(ends), 0);
        read_ = ends[0];
        writer_ = std::thread([this, write = ends[1], bytes = std::move(bytes), extra]() mutable {
            bytes.resize(bytes.size() + extra);
            for (std::size_t at = 0; at < bytes.size();) {
                // Blocks while the pipe is full, until the loader takes more or the last reading
                // end is closed. In the latter case write() fails, provided SIGPIPE is ignored;
                // with the signal's default action the whole process would end.
                const ssize_t n = ::write(write, bytes.data() + at,
                                          std::min<std::size_t>(4096, bytes.size() - at));
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
                written_ = at;
            }
            close(write);
        });
    }
    // Destroying a std::thread that is still joinable ends the program, so the join has to happen
    // even when a failed ASSERT leaves the test early.
    ~FeedingPipe() { Finish(); }
    // Valid only until Finish(), which sets the descriptor to -1. The loader opens this path for
    // itself, so the end held here stays open after the load and keeps a writer with bytes left
    // over waiting, not failing, until Finish().
    std::string Path() const { return "/dev/fd/" + std::to_string(read_); }
    // Closes the reading end and waits for the writer: the bytes it got rid
    // of, which is what the loader took plus what the pipe holds (64 KiB).
    std::size_t Finish() {
        // The close must come before the join: a writer blocked on a full pipe wakes only when no
        // reader is left, so the other order could wait for ever. Setting the descriptor to -1
        // lets the destructor call this again without closing a number that may by then belong to
        // another file.
        if (read_ >= 0)
            close(read_);
        read_ = -1;
        if (writer_.joinable())
            writer_.join();
        return written_;
    }

  private:
    int read_ = -1;
    std::thread writer_;
    // Set to 0 before the constructor's body starts the thread, and changed by that thread alone
    // from then on. The join in Finish() orders those changes before the read, so it needs no
    // atomic as long as nothing reads it earlier.
    std::size_t written_ = 0;
};

TEST_F(LoaderTest, StreamWithoutASizeIsReadToItsEnd) {
    // A pipe cannot seek: the loader takes what comes through it, here more
    // than its first read.
    cw::MeshSpec mesh = Triangle("T", {{"A", {0}}});
    // At 8 bytes a face the list takes 160,000 bytes, more than the 64 KiB a pipe holds, so the
    // loader has to read while the thread is still writing.
    mesh.faces.assign(20000, cw::Face{2, 1, 0});
    FeedingPipe pipe(cw::Model([&](cw::Writer& w) {
                         w.Material({.name = "A"});
                         w.Object(mesh);
                     }),
                     0);
    model = std::make_unique<Model3ds>(pipe.Path().c_str(), MissingTextures::Fail,
                                       platform::InputKind::Stream);
    pipe.Finish();
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(model->meshes.size(), 1u);
    EXPECT_EQ(model->meshes[0].faceCount, 20000u);
    // Index 59997 is the first corner of the last face, which is 2 in each face written, so the
    // list arrived through to its end.
    EXPECT_EQ(model->meshes[0].faces[3 * 19999], 2);
    EXPECT_EQ(model->meshes[0].materialIndex, 0);
}

// Through a pipe the primary chunk's header is checked first and no more
// than its length is read: 4 MiB more of anything stay in the pipe (they
// were once read whole, up to 4 GB, before the first bytes were looked at).
TEST_F(LoaderTest, StreamIsReadNoFurtherThanItsPrimaryChunk) {
    const std::vector<std::uint8_t> good =
        cw::Model([](cw::Writer& w) { w.Object(Triangle("T")); });
    constexpr std::size_t kMore = 4 << 20;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes; // then kMore zero bytes
        std::size_t meshes;
        bool primaryMessage;
    };
    const Case cases[] = {
        {"a model, then more", good, 1, false},
        {"zeros from the start", {}, 0, true},
    };
    // The reader closes the pipe early; the writer then gets EPIPE, not a signal.
    auto* previous = std::signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::ClearMessageBoxes();
        g_initFailed = 0;
        FeedingPipe pipe(c.bytes, kMore);
        // Taken before Finish() closes the descriptor, because the expected message below needs
        // the same path the loader was given.
        const std::string pipePath = pipe.Path();
        model = std::make_unique<Model3ds>(pipePath.c_str(), MissingTextures::Fail,
                                           platform::InputKind::Stream);
        // The 1 MiB of slack covers what the pipe holds and what the loader may read ahead, and is
        // still far below the 4 MiB on offer. A loader that drained the pipe would let the writer
        // get rid of everything and fail here.
        EXPECT_LT(pipe.Finish(), c.bytes.size() + (1u << 20));
        EXPECT_EQ(model->meshes.size(), c.meshes);
        std::vector<Box> boxes;
        // Zeros that follow a whole primary chunk are no damage and give no box; zeros in place of
        // its header give the primary message.
        if (c.primaryMessage)
            boxes.push_back({"Error", "Unable to load PRIMARY chuck from file: " + pipePath + "!"});
        EXPECT_EQ(Boxes(), boxes);
    }
    // The handler belongs to the whole process, so it is put back for later tests. The loop uses
    // only EXPECT, which carries on after a failure; an ASSERT there would return with the signal
    // still ignored.
    std::signal(SIGPIPE, previous);
}

TEST_F(LoaderTest, VersionAboveThreeWarnsOnceAndLoadsOn) {
    struct Case {
        std::uint32_t version;
        bool warns;
    };
    // Only the low 16 bits count.
    const Case cases[] = {{3, false}, {4, true}, {0x00010003, false}, {0xFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        headless::ClearMessageBoxes();
        Model3ds& m = Load(cw::Model([](cw::Writer& w) { w.Object(Triangle("Tri")); }, c.version));
        std::vector<Box> expected;
        if (c.warns)
            expected.push_back(
                {"Warning", "This 3DS file is over version 3 so it may load incorrectly"});
        EXPECT_EQ(Boxes(), expected);
        ASSERT_EQ(m.meshes.size(), 1u);
        EXPECT_EQ(m.meshes[0].faceCount, 1u);
        // The version box is a warning only: the mesh is there and the failure flag stays clear.
        EXPECT_EQ(g_initFailed, 0);
    }
}

TEST_F(LoaderTest, PrimaryChunkWithoutRoomForSubChunksGivesAnEmptyModelSilently) {
    // Trailing bytes after the primary chunk's length are not part of it.
    cw::Writer w;
    // A length of 6 covers the header and nothing more, so the editor chunk that follows lies
    // outside the primary one. Header() writes the length it is given and has no matching End(),
    // unlike Begin().
    w.Header(cw::kPrimary, 6);
    w.Begin(cw::kEditor);
    w.Material({.name = "Ignored"});
    w.End();
    Model3ds& m = Load(w.Bytes());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(g_initFailed, 0);
    EXPECT_TRUE(m.materials.empty());
}

TEST_F(LoaderTest, MaterialsTakeNameDiffuseAndFirstMap) {
    Model3ds& m = Load(cw::Model([](cw::Writer& w) {
        // 0: no sub-chunks at all.
        w.Material({});
        // 1: a 24-bit colour then a different linear one; the map after it
        // is still read. Other colours and percentages change nothing.
        w.Begin(cw::kMaterial);
        w.StringChunk(cw::kMaterialName, "Orange");
        w.ColorProperty(cw::kAmbient, {10, 20, 30});
        // Two colours in one diffuse chunk: the 24-bit one must win although the linear one comes
        // later. Material 2 shows the other rule, that of two whole diffuse chunks the later one
        // wins.
        w.Begin(cw::kDiffuse);
        w.Color({255, 128, 0}, cw::kColor24);
        w.Color({1, 2, 3}, cw::kColorLinear24);
        w.End();
        w.ColorProperty(cw::kSpecular, {40, 50, 60});
        w.PercentProperty(cw::kShininess, 70);
        w.PercentProperty(cw::kSelfIllum, 80);
        w.TextureMap("orange.bmp");
        w.End();
        // 2: a later diffuse chunk wins; a map file directly in the material.
        w.Begin(cw::kMaterial);
        w.ColorProperty(cw::kDiffuse, {0, 0, 255});
        w.ColorProperty(cw::kDiffuse, {0, 255, 0});
        w.StringChunk(cw::kMapFile, "direct.png");
        w.StringChunk(cw::kMaterialName, "Green");
        w.End();
        // 3: a 0x0012 colour alone still gives its first three bytes.
        w.Begin(cw::kMaterial);
        w.StringChunk(cw::kMaterialName, "Linear");
        w.ColorProperty(cw::kDiffuse, {51, 102, 153}, cw::kColorLinear24);
        w.End();
    }));
    ASSERT_EQ(m.materials.size(), 4u);
    const MaterialRecord& empty = m.materials[0];
    EXPECT_STREQ(empty.name, "");
    EXPECT_STREQ(empty.mapFile, "");
    // With no diffuse chunk all four components stay 0, alpha included. A colour that was read
    // sets alpha to 1, as the next materials show, so alpha tells the two apart.
    EXPECT_EQ(std::vector<float>(empty.diffuse, empty.diffuse + 4),
              (std::vector<float>{0, 0, 0, 0}));

    const MaterialRecord& orange = m.materials[1];
    EXPECT_STREQ(orange.name, "Orange");
    EXPECT_STREQ(orange.mapFile, "orange.bmp");
    EXPECT_EQ(orange.diffuse[0], 1.0f);
    // Compared exactly, which ties the loader to multiplying by the reciprocal: dividing 128 by
    // 255 can round differently in the last bit.
    EXPECT_EQ(orange.diffuse[1], 128 * (1.0f / 255));
    EXPECT_NEAR(orange.diffuse[1], 0.502f, 0.0005f);
    EXPECT_EQ(orange.diffuse[2], 0.0f);
    EXPECT_EQ(orange.diffuse[3], 1.0f);

    const MaterialRecord& green = m.materials[2];
    EXPECT_STREQ(green.name, "Green");
    EXPECT_STREQ(green.mapFile, "direct.png");
    EXPECT_EQ(std::vector<float>(green.diffuse, green.diffuse + 4),
              (std::vector<float>{0, 1, 0, 1}));

    const MaterialRecord& linear = m.materials[3];
    EXPECT_EQ(linear.diffuse[0], 51 * (1.0f / 255));
    EXPECT_EQ(linear.diffuse[2], 153 * (1.0f / 255));

    // Both maps are missing from the directory: one box each, and the
    // texture index is every material's own.
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kNotFoundCaption, dir.File("orange.bmp")},
                                         {kNotFoundCaption, dir.File("direct.png")}}));
    for (std::size_t i = 0; i < m.materials.size(); ++i)
        EXPECT_EQ(m.materials[i].textureIndex, static_cast<std::int32_t>(i));
}

TEST_F(LoaderTest, ObjectsWithoutATriangleMeshStillAddAMesh) {
    Model3ds& m = Load(cw::Model([](cw::Writer& w) {
        w.LightObject("Sun", {1, 2, 3});
        w.Object(Triangle("Tri"));
        w.CameraObject("Eye", {0, -10, 0}, {0, 0, 0});
        w.Begin(cw::kObject); // a name and nothing else
        w.Str("Bare");
        w.End();
    }));
    // Each object chunk adds one record in file order, whatever it holds, so the light, the camera
    // and the bare name take up indices as well and the triangle is mesh 1.
    ASSERT_EQ(m.meshes.size(), 4u);
    const char* names[] = {"Sun", "Tri", "Eye", "Bare"};
    for (int i = 0; i < 4; ++i) {
        const MeshRecord& mesh = m.meshes[i];
        EXPECT_STREQ(mesh.name, names[i]);
        if (i == 1)
            continue;
        EXPECT_EQ(mesh.vertexCount, 0u);
        EXPECT_EQ(mesh.faceCount, 0u);
        EXPECT_EQ(mesh.texCoordCount, 0u);
        // 0 is also what a mesh without any material group holds, so it does not prove a link to
        // material 0. A group whose name is not among the materials read gives -1.
        EXPECT_EQ(mesh.materialIndex, 0);
        EXPECT_FALSE(mesh.textured);
        EXPECT_EQ(mesh.vertices, nullptr);
        EXPECT_EQ(mesh.faces, nullptr);
        EXPECT_EQ(mesh.texCoords, nullptr);
        EXPECT_NE(mesh.normals, nullptr) << "an empty normals array";
    }
    EXPECT_TRUE(Boxes().empty());
}

// Each group overwrites materialIndex in file order: with the index of the first material of that
// name read so far, or with -1 if there are materials but none fits. textured works differently: a
// group whose material has a map sets it, and no later group clears it. So callers can meet an
// index of -1 together with textured true, as in the last case.
TEST_F(LoaderTest, FaceMaterialGroupsLinkTheMeshToAPrecedingMaterial) {
    struct Case {
        const char* name;
        std::function<void(cw::Writer&)> editor;
        std::int32_t materialIndex;
        bool textured;
    };
    // The lambdas in the table capture these two by reference and run only in the loop below, so
    // both must live as long as the table.
    const cw::MaterialSpec plainA{.name = "A", .diffuse = cw::Rgb{255, 0, 0}};
    const cw::MaterialSpec mappedB{.name = "B", .mapFile = "b.bmp"};
    const Case cases[] = {
        {"no group",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Object(Triangle("T"));
         },
         0, false},
        {"group of a missing material",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Object(Triangle("T", {{"Nope", {0}}}));
         },
         -1, false},
        {"group of a later material",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Object(Triangle("T", {{"B", {0}}}));
             w.Material(mappedB);
         },
         -1, false},
        {"group with no material before the object",
         [&](cw::Writer& w) {
             // The material list is still empty when the group is read, and the index then stays
             // 0; with one unrelated material before the object, as in the case above, it would be
             // -1.
             w.Object(Triangle("T", {{"B", {0}}}));
             w.Material(mappedB);
         },
         0, false},
        {"match is exact and case-sensitive",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Object(Triangle("T", {{"a", {0}}}));
         },
         -1, false},
        {"second material",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Material(mappedB);
             w.Object(Triangle("T", {{"B", {0}}}));
         },
         1, true},
        {"two materials of one name: the first",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Material(mappedB);
             // This namesake has no map, so textured being true shows as well that material 1 was
             // taken and not this one.
             w.Material({.name = "B"});
             w.Object(Triangle("T", {{"B", {0}}}));
         },
         1, true},
        {"textured then untextured group: the last, still textured",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Material(mappedB);
             // Group B sets index 1 and textured, then group A sets the index back to 0 and leaves
             // textured as it was.
             w.Object(Triangle("T", {{"B", {0}}, {"A", {0}}}));
         },
         0, true},
        {"unnamed material and a group naming none",
         [&](cw::Writer& w) {
             w.Material(plainA);
             w.Material({});
             w.Material(mappedB);
             w.Material({});
             // An empty name is matched like any other. The unnamed materials are 1 and 3, and the
             // first of them is taken.
             w.Object(Triangle("T", {{"", {0}}}));
         },
         1, false},
        {"matched then missing group",
         [&](cw::Writer& w) {
             w.Material(mappedB);
             w.Object(Triangle("T", {{"B", {0}}, {"Nope", {0}}}));
         },
         -1, true},
    };
    // The map has to exist beside the model: a missing one brings up a box, and each case expects
    // none.
    WriteFile("b.bmp", SolidBmp(2, 2, {1, 2, 3}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::ClearMessageBoxes();
        Model3ds& m = Load(cw::Model(c.editor));
        ASSERT_EQ(m.meshes.size(), 1u);
        EXPECT_EQ(m.meshes[0].materialIndex, c.materialIndex);
        EXPECT_EQ(m.meshes[0].textured, c.textured);
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(LoaderTest, MeshArraysAreReadAndFaceFlagsDropped) {
    Model3ds& m = Load(cw::Model([](cw::Writer& w) {
        w.Begin(cw::kObject);
        w.Str("Quad");
        w.Begin(cw::kTriMesh);
        w.Begin(cw::kMeshMatrix); // skipped
        w.Fill(48);
        w.End();
        w.VertexList({{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0}});
        // Face list with its sub-chunks: a smoothing group (skipped) before
        // the material group, as tools write them in any order.
        w.Begin(cw::kFaceList);
        w.U16(2);
        // Two faces of four words each, the fourth being the flags. The values 0xFFFF and 0x1234
        // are no corner of this mesh, so a reader that kept the flags or stepped by three words
        // would show them among the six indices expected below.
        for (std::uint16_t v : {0, 1, 2, 0xFFFF, 0, 2, 3, 0x1234})
            w.U16(v);
        w.Begin(cw::kSmoothGroup);
        w.U32(1);
        w.U32(1);
        w.End();
        w.FaceMaterial({"M", {0, 1}});
        w.End();
        w.MapList({{0, 0}, {1, 0}, {1, 1}, {0.25f, 0.1f}});
        w.End();
        w.End();
        w.Material({.name = "M"});
        // Writes a face list with a count of 0. That still gives the mesh a faces array, whereas
        // an object without a mesh keeps a null pointer, so faceCount and not the pointer tells
        // whether there are faces.
        w.Object({.name = "NoFaces", .vertices = {{1, 1, 1}}, .writeEmptyFaces = true});
    }));
    EXPECT_TRUE(Boxes().empty());
    ASSERT_EQ(m.meshes.size(), 2u);
    const MeshRecord& quad = m.meshes[0];
    EXPECT_STREQ(quad.name, "Quad");
    ASSERT_EQ(quad.vertexCount, 4u);
    ASSERT_EQ(quad.faceCount, 2u);
    ASSERT_EQ(quad.texCoordCount, 4u);
    EXPECT_EQ(std::vector<std::uint16_t>(quad.faces.get(), quad.faces.get() + 6),
              (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(std::vector<float>(quad.texCoords.get(), quad.texCoords.get() + 8),
              (std::vector<float>{0, 0, 1, 0, 1, 1, 0.25f, 0.1f}));
    // The material comes after the object: no link.
    EXPECT_EQ(quad.materialIndex, 0);
    // Positions in the viewer's axes: (x, y, z) became (x, z, -y).
    EXPECT_EQ(std::vector<float>(quad.vertices.get(), quad.vertices.get() + 12),
              (std::vector<float>{0, 0, -0.0f, 2, 0, -0.0f, 2, 0, -3, 0, 0, -3}));

    const MeshRecord& noFaces = m.meshes[1];
    EXPECT_EQ(noFaces.faceCount, 0u);
    EXPECT_NE(noFaces.faces, nullptr) << "an empty faces array";
    EXPECT_EQ(noFaces.vertexCount, 1u);
}

// Every field of the model, arrays included, as text to compare whole.
std::string Describe(const Model3ds& m) {
    std::ostringstream out;
    // The flag and the boxes come from the globals and not from m, so this must be called after
    // the load it describes and before another load or a reset changes them.
    out << "failed " << g_initFailed << "\n";
    for (const MaterialRecord& r : m.materials) {
        out << "material '" << r.name << "' map '" << r.mapFile << "' diffuse";
        for (float c : r.diffuse)
            out << ' ' << c;
        out << " texture " << r.textureIndex << "\n";
    }
    for (const MeshRecord& r : m.meshes) {
        // The array pointers are printed only as present or absent, since their addresses differ
        // from one load to the next.
        out << "mesh '" << r.name << "' vertices " << r.vertexCount << " faces " << r.faceCount
            << " pairs " << r.texCoordCount << " material " << r.materialIndex << " textured "
            << r.textured << " arrays " << (r.vertices != nullptr) << (r.normals != nullptr)
            << (r.texCoords != nullptr) << (r.faces != nullptr) << ":";
        // The pointer is tested in the loop's condition, so an absent array prints nothing.
        for (std::uint32_t i = 0; r.faces && i < 3 * r.faceCount; ++i)
            out << ' ' << r.faces[i];
        for (std::uint32_t i = 0; r.vertices && i < 3 * r.vertexCount; ++i)
            out << ' ' << r.vertices[i] << '/' << (r.normals ? r.normals[i] : 0.0f);
        out << "\n";
    }
    for (const Box& box : Boxes())
        out << "box " << box.caption << ": " << box.text << "\n";
    return out.str();
}

TEST_F(LoaderTest, FaceListsLoadAlikeFromTheFileAndFromMemory) {
    // Each shape is the first face list of its file, so nothing read before
    // it has prepared the reader.
    struct Case {
        const char* name;
        std::function<void(cw::Writer&)> faceList;
        std::uint32_t faceCount;
        std::int32_t materialIndex;
        bool damaged;
    };
    // Names material 1 but lists no faces. The link is expected all the same, even in a face list
    // that has no faces itself.
    const cw::FaceGroup group = {"B", {}};
    const Case cases[] = {
        {"0 faces", [](cw::Writer& w) { w.FaceList({}); }, 0, 0, false},
        {"0 faces with a group", [&](cw::Writer& w) { w.FaceList({}, {group}); }, 0, 1, false},
        {"1 face with a group",
         [&](cw::Writer& w) {
             w.FaceList({{2, 1, 0}}, {group});
         },
         1, 1, false},
        {"count cut to the one face present",
         [](cw::Writer& w) {
             w.Begin(cw::kFaceList);
             // Claims three faces, 24 bytes, where the chunk holds the 8 bytes of one. The loader
             // keeps the face that is there and warns of damage, and the load does not count as
             // failed.
             w.U16(3);
             for (std::uint16_t v : {0, 1, 2, 7})
                 w.U16(v);
             w.End();
         },
         1, 0, true},
        {"count without entries",
         [](cw::Writer& w) {
             w.Begin(cw::kFaceList);
             w.U16(2);
             w.End();
         },
         0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = cw::Model([&](cw::Writer& w) {
            w.Material({.name = "A", .diffuse = cw::Rgb{1, 2, 3}});
            w.Material({.name = "B", .diffuse = cw::Rgb{4, 5, 6}});
            w.Begin(cw::kObject);
            w.Str("First");
            w.Begin(cw::kTriMesh);
            w.VertexList({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
            c.faceList(w);
            w.End();
            w.End();
            w.Object(Triangle("Second", {{"A", {0}}}));
        });
        // Not ResetGlobals: that drops the fixture's device, which then leaks.
        g_initFailed = 0;
        headless::ClearMessageBoxes();
        Load(bytes);
        // Must be taken before the reset below, as the text includes the boxes and the flag of
        // this first load.
        const std::string fromFile = Describe(*model);
        g_initFailed = 0;
        headless::ClearMessageBoxes();
        // Gets the same path as the file load, because the damage box quotes it and the two
        // descriptions must match to the letter.
        const Model3ds fromMemory(path.c_str(), bytes.data(), bytes.size());
        EXPECT_EQ(Describe(fromMemory), fromFile);

        EXPECT_EQ(g_initFailed, 0);
        const std::vector<Box> damage = {{"Warning", DamagedText(path)}};
        // Only the memory load's boxes are left here. Those of the file load are covered by the
        // comparison of the two texts.
        EXPECT_EQ(Boxes(), c.damaged ? damage : std::vector<Box>());
        ASSERT_EQ(fromMemory.meshes.size(), 2u);
        EXPECT_EQ(fromMemory.meshes[0].faceCount, c.faceCount);
        EXPECT_NE(fromMemory.meshes[0].faces, nullptr);
        EXPECT_EQ(fromMemory.meshes[0].materialIndex, c.materialIndex);
        // The object after the damaged list must come out whole, which shows that reading goes on
        // at the end of the bad chunk and not where its count would have led.
        EXPECT_EQ(fromMemory.meshes[1].faceCount, 1u);
        EXPECT_EQ(fromMemory.meshes[1].materialIndex, 0);
    }
}

} // namespace
