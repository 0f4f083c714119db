// Textures, vertex buffers and drawing, on the recording device.
#include "model_fixture.h"
#include "state_spy.h"

#include <cstring>

namespace {

// Tests build a small model, upload it with CreateBuffers and compare what Draw sends to the
// recording device with a fixed list. The call texts give the order of calls and their plain
// arguments, but SetMaterial appears without its values, so DrawSpied also puts a StateSpy in
// front of the device to copy materials and stage state. The upload must come before the draw,
// because Draw works from meshBuffers, not from the mesh data. The third argument of Draw, 0x112,
// is the vertex format: position, normal and one pair of texture coordinates, 32 bytes in all.
class RenderTest : public ModelTest {
  protected:
    // Draws through a spy that sees the state of every draw.
    void DrawSpied(bool useTextures, bool useMaterials) {
        // Draw reaches the device through g_device, so the spy takes that place for this one call
        // and the real device goes back before any expectation runs. The buffers were created on
        // the real device and stay valid, since the spy passes its calls on.
        IDirect3DDevice8* device = g_device;
        spy = std::make_unique<StateSpy>(device);
        g_device = spy.get();
        // Drops the calls recorded by loading and uploading, so that CallTexts begins with the
        // first call of Draw.
        recording::ClearCalls();
        model->Draw(useTextures, useMaterials, 0x112);
        g_device = device;
    }
    std::vector<std::string> CallTexts() const {
        std::vector<std::string> texts;
        for (const recording::Call& call : recording::Calls())
            texts.push_back(call.Text());
        return texts;
    }
    // Outlives DrawSpied so that a test can read the draws and materials afterwards. A second
    // DrawSpied replaces it, and with it the records of the first.
    std::unique_ptr<StateSpy> spy;
};

cw::MeshSpec Repeated(const std::string& name, int faces, std::vector<cw::FaceGroup> groups = {}) {
    cw::MeshSpec mesh = Triangle(name, std::move(groups));
    // Every face uses the same three corners, so the mesh can have 42001 faces with three
    // vertices. Separate corners would need 126003, more than the 16-bit vertex count of a .3ds
    // mesh can hold.
    mesh.faces.assign(faces, cw::Face{0, 1, 2});
    return mesh;
}

std::vector<VertexPNT> Vertices(IDirect3DVertexBuffer8* buffer) {
    const std::vector<BYTE>& bytes = recording::BufferBytes(buffer);
    // The division rounds down, so a partial vertex at the end would be dropped. A buffer of 96
    // bytes gives 96 / 32 = 3 vertices.
    std::vector<VertexPNT> vertices(bytes.size() / sizeof(VertexPNT));
    std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(VertexPNT));
    return vertices;
}

std::vector<float> Colour(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b, c.a};
}

// A face takes three vertices of its own in the buffer, so the second batch starts at vertex 21000
// * 3 = 63000 and the third at 126000. Type 4 is a triangle list. The cases sit on both sides of
// the limit: 21000 and 42000 faces must not be followed by an empty draw, while one face more adds
// a draw of a single triangle.
TEST_F(RenderTest, DrawsInBatchesOf21000Triangles) {
    struct Case {
        int faces;
        std::vector<std::vector<double>> draws; // type, start vertex, count
    };
    const Case cases[] = {
        {1, {{4, 0, 1}}},
        {21000, {{4, 0, 21000}}},
        {21001, {{4, 0, 21000}, {4, 63000, 1}}},
        {42000, {{4, 0, 21000}, {4, 63000, 21000}}},
        {42001, {{4, 0, 21000}, {4, 63000, 21000}, {4, 126000, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        Load(cw::Model([&](cw::Writer& w) { w.Object(Repeated("Big", c.faces)); }));
        ASSERT_TRUE(model->CreateBuffers());
        recording::ClearCalls();
        model->Draw(true, true, 0x112);
        std::vector<std::vector<double>> draws;
        for (const recording::Call& call : recording::CallsNamed("DrawPrimitive"))
            draws.push_back(call.args);
        EXPECT_EQ(draws, c.draws);
        model.reset();
    }
}

// Loads four one-triangle meshes that differ in what they can draw with: a plain material, a
// material with a map and coordinates, a material name that is not in the file, and a map without
// coordinates. Tests start from a model already uploaded; a failed ASSERT in SetUp keeps the test
// body from running.
class MaterialDrawTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Must exist before Load, which already fetches the textures. The material names it in
        // capitals, so the lookup has to ignore case.
        WriteFile("wall.bmp", SolidBmp(4, 2, {200, 100, 50}));
        cw::MeshSpec mapped = Triangle("Mapped", {{"Wall", {0}}});
        mapped.texCoords = {{0, 0}, {1, 0}, {0.25f, 0.1f}};
        Load(cw::Model([&](cw::Writer& w) {
            w.Material({.name = "Red", .diffuse = cw::Rgb{255, 0, 0}});
            w.Material({.name = "Wall", .diffuse = cw::Rgb{0, 255, 0}, .mapFile = "WALL.BMP"});
            w.Object(Triangle("Plain", {{"Red", {0}}}));
            w.Object(mapped);
            w.Object(Triangle("Lost", {{"Nowhere", {0}}}));
            w.Object(Triangle("MapNoCoords", {{"Wall", {0}}}));
        }));
        ASSERT_TRUE(Boxes().empty());
        ASSERT_EQ(g_initFailed, 0);
        ASSERT_NE(model->textures, nullptr);
        // Textures are indexed by material, not by mesh: Wall is the second material, hence 1.
        wall = model->textures[1].texture;
        ASSERT_NE(wall, nullptr);
        ASSERT_TRUE(model->CreateBuffers());
    }
    IDirect3DTexture8* wall = nullptr;
};

TEST_F(MaterialDrawTest, EachBufferDrawsWithItsMaterialAndTexture) {
    // One entry for each object, in file order, so index 2 is Lost. Its unknown material name
    // becomes -1 instead of failing the load.
    ASSERT_EQ(model->meshBuffers.size(), 4u);
    EXPECT_EQ(model->meshBuffers[1].textured, 1);
    EXPECT_EQ(model->meshBuffers[2].materialIndex, -1);
    EXPECT_EQ(model->meshBuffers[3].textured, 0) << "a map but no mapping coordinates";

    DrawSpied(true, true);
    std::vector<std::string> expected;
    // The calls common to the four meshes: bind the buffer with its 32-byte stride, set format 274
    // (0x112), draw one triangle, then set the colour operation of stage 0 to 1, disabled. That
    // last call keeps a texture from leaking into a following mesh that sets no state.
    auto draw = [&](int i) {
        int id = recording::ObjectId(model->meshBuffers[i].vertexBuffer);
        expected.push_back("SetStreamSource(0, " + std::to_string(id) + ", 32)");
        expected.push_back("SetVertexShader(274)");
        expected.push_back("DrawPrimitive(4, 0, 1)");
        expected.push_back("SetTextureStageState(0, 1, 1)");
    };
    expected.push_back("SetMaterial()");
    expected.push_back("SetTextureStageState(0, 1, 1)");
    draw(0);
    expected.push_back("SetMaterial()");
    expected.push_back("SetTexture(0, " + std::to_string(recording::ObjectId(wall)) + ")");
    // Stage 0 in numbers: state 1, the colour operation, becomes 4 (modulate); its arguments,
    // states 2 and 3, become texture (2) and current colour (1); state 4, the alpha operation,
    // becomes 1 (disabled).
    expected.push_back("SetTextureStageState(0, 1, 4)");
    expected.push_back("SetTextureStageState(0, 2, 2)");
    expected.push_back("SetTextureStageState(0, 3, 1)");
    expected.push_back("SetTextureStageState(0, 4, 1)");
    draw(1);
    draw(2); // material -1: no material or stage state of its own
    expected.push_back("SetMaterial()");
    expected.push_back("SetTextureStageState(0, 1, 1)");
    draw(3);
    expected.push_back("SetMaterial()");
    EXPECT_EQ(CallTexts(), expected);

    ASSERT_EQ(spy->draws.size(), 4u);
    // The file's 0 to 255 channels become 0 to 1 with alpha 1. Only a diffuse colour was given,
    // and it serves as ambient too; specular and emissive stay zero, alpha included.
    const std::vector<float> red = {1, 0, 0, 1}, green = {0, 1, 0, 1}, black = {0, 0, 0, 0};
    EXPECT_EQ(Colour(spy->draws[0].material.Diffuse), red);
    EXPECT_EQ(Colour(spy->draws[0].material.Ambient), red);
    EXPECT_EQ(Colour(spy->draws[0].material.Specular), black);
    EXPECT_EQ(Colour(spy->draws[0].material.Emissive), black);
    EXPECT_EQ(spy->draws[0].material.Power, 0.0f);
    EXPECT_EQ(spy->draws[0].colorOp, D3DTOP_DISABLE);
    EXPECT_EQ(Colour(spy->draws[1].material.Diffuse), green);
    EXPECT_EQ(spy->draws[1].colorOp, D3DTOP_MODULATE);
    EXPECT_EQ(spy->draws[1].colorArg1, D3DTA_TEXTURE);
    EXPECT_EQ(spy->draws[1].colorArg2, D3DTA_CURRENT);
    EXPECT_EQ(spy->draws[1].alphaOp, D3DTOP_DISABLE);
    EXPECT_EQ(spy->draws[1].texture, wall);
    // The lost mesh draws with what the device holds: the previous material,
    // the texture still bound, its stage switched off.
    EXPECT_EQ(Colour(spy->draws[2].material.Diffuse), green);
    EXPECT_EQ(spy->draws[2].colorOp, D3DTOP_DISABLE);
    EXPECT_EQ(spy->draws[2].texture, wall);
    EXPECT_EQ(spy->draws[3].colorOp, D3DTOP_DISABLE);
    // The material is white again at the end.
    ASSERT_EQ(spy->materials.size(), 4u);
    // Meshes 0, 1 and 3 set a material and mesh 2 sets none, so index 3 is the closing white one.
    EXPECT_EQ(Colour(spy->materials[3].Diffuse), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(Colour(spy->materials[3].Ambient), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(Colour(recording::Material().Diffuse), (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(MaterialDrawTest, SwitchesLeaveTexturesOrMaterialsAlone) {
    DrawSpied(false, true);
    EXPECT_TRUE(recording::CallsNamed("SetTexture").empty());
    for (const SpiedDraw& d : spy->draws)
        EXPECT_EQ(d.colorOp, D3DTOP_DISABLE);
    // Still three mesh materials and the closing one: switching textures off does not touch them.
    EXPECT_EQ(spy->materials.size(), 4u);

    DrawSpied(true, false);
    // With materials off, even the closing white material is left out.
    EXPECT_TRUE(spy->materials.empty());
    EXPECT_TRUE(recording::CallsNamed("SetMaterial").empty());
    ASSERT_EQ(spy->draws.size(), 4u);
    EXPECT_EQ(spy->draws[1].colorOp, D3DTOP_MODULATE);
    EXPECT_EQ(spy->draws[1].texture, wall);
}

TEST_F(MaterialDrawTest, VerticesCarryPositionNormalAndFlippedV) {
    EXPECT_TRUE(model->meshes.empty()) << "the mesh data is freed after the upload";
    for (const MeshBuffer& b : model->meshBuffers) {
        EXPECT_EQ(recording::BufferLength(b.vertexBuffer), 96u);
        // The contents are read below from the recording's own bytes, so a write-only buffer is no
        // obstacle.
        EXPECT_EQ(recording::BufferUsage(b.vertexBuffer), D3DUSAGE_WRITEONLY);
        EXPECT_EQ(recording::BufferFvf(b.vertexBuffer), 0x112u);
        EXPECT_EQ(b.triangleCount, 1);
    }
    std::vector<VertexPNT> mapped = Vertices(model->meshBuffers[1].vertexBuffer);
    ASSERT_EQ(mapped.size(), 3u);
    // Corner 1 is (1, 0, 0); the triangle faces +z in the file, +y here.
    EXPECT_EQ((std::vector<float>{mapped[1].x, mapped[1].y, mapped[1].z}),
              (std::vector<float>{1, 0, -0.0f}));
    EXPECT_EQ((std::vector<float>{mapped[1].nx, mapped[1].ny, mapped[1].nz}),
              (std::vector<float>{0, 1, -0.0f}));
    EXPECT_EQ(mapped[1].u, 1.0f);
    // V is stored as 1 - v: corner 1 has v = 0 in the file and 1 here.
    EXPECT_EQ(mapped[1].v, 1.0f);
    EXPECT_EQ(mapped[2].u, 0.25f);
    // Written as the same float subtraction, because the comparison is exact.
    EXPECT_EQ(mapped[2].v, 1.0f - 0.1f);
    std::vector<VertexPNT> plain = Vertices(model->meshBuffers[3].vertexBuffer);
    // A mesh without coordinates gets plain zeros; V is not flipped to 1.
    EXPECT_EQ(plain[2].u, 0.0f);
    EXPECT_EQ(plain[2].v, 0.0f);
}

TEST_F(RenderTest, ModelWithoutMaterialsSetsOnlyTheClosingMaterial) {
    Load(cw::Model([](cw::Writer& w) { w.Object(Triangle("A")); }));
    EXPECT_EQ(model->textures, nullptr);
    ASSERT_TRUE(model->CreateBuffers());
    DrawSpied(true, true);
    int id = recording::ObjectId(model->meshBuffers[0].vertexBuffer);
    EXPECT_EQ(CallTexts(),
              (std::vector<std::string>{"SetStreamSource(0, " + std::to_string(id) + ", 32)",
                                        "SetVertexShader(274)", "DrawPrimitive(4, 0, 1)",
                                        "SetTextureStageState(0, 1, 1)", "SetMaterial()"}));
}

// Cameras and faceless meshes keep their entries in meshBuffers, with a null buffer, so indices
// still follow the objects of the file. Draw runs their state calls, with object id 0 as the
// stream, and skips only DrawPrimitive. That matters to the next mesh: Lost has material -1 and
// takes whatever was set last.
TEST_F(RenderTest, FacelessMeshGetsNoBufferButSetsItsStateInDraw) {
    Load(cw::Model([](cw::Writer& w) {
        w.Material({.name = "Red", .diffuse = cw::Rgb{255, 0, 0}});
        w.CameraObject("Eye", {0, 0, 0}, {1, 1, 1});
        w.Object({.name = "Empty",
                  .vertices = {{0, 0, 0}},
                  .groups = {{"Red", {}}},
                  .writeEmptyFaces = true});
        w.Object(Triangle("Lost", {{"Nowhere", {0}}}));
    }));
    ASSERT_TRUE(model->CreateBuffers());
    ASSERT_EQ(model->meshBuffers.size(), 3u);
    EXPECT_EQ(model->meshBuffers[0].vertexBuffer, nullptr);
    EXPECT_EQ(model->meshBuffers[1].vertexBuffer, nullptr);
    EXPECT_EQ(model->meshBuffers[1].materialIndex, 0);
    EXPECT_EQ(model->meshBuffers[2].materialIndex, -1);
    // The one buffer belongs to Lost.
    EXPECT_EQ(LiveObjectsAdded(), 1);
    for (const recording::Call& call : recording::CallsNamed("CreateVertexBuffer"))
        EXPECT_GT(call.args[0], 0);

    DrawSpied(true, true);
    const std::string lost =
        std::to_string(recording::ObjectId(model->meshBuffers[2].vertexBuffer));
    EXPECT_EQ(CallTexts(),
              (std::vector<std::string>{
                  // The camera: material 0 is the first one.
                  "SetMaterial()", "SetTextureStageState(0, 1, 1)", "SetStreamSource(0, 0, 32)",
                  "SetVertexShader(274)", "SetTextureStageState(0, 1, 1)",
                  // The empty mesh of Red: its state, no draw.
                  "SetMaterial()", "SetTextureStageState(0, 1, 1)", "SetStreamSource(0, 0, 32)",
                  "SetVertexShader(274)", "SetTextureStageState(0, 1, 1)",
                  // The lost mesh draws with Red.
                  "SetStreamSource(0, " + lost + ", 32)", "SetVertexShader(274)",
                  "DrawPrimitive(4, 0, 1)", "SetTextureStageState(0, 1, 1)", "SetMaterial()"}));
    ASSERT_EQ(spy->draws.size(), 1u);
    EXPECT_EQ(Colour(spy->draws[0].material.Diffuse), (std::vector<float>{1, 0, 0, 1}));
}

// The last argument of FailCall lets that many calls succeed first, so skip 1 fails on mesh B.
// Only finished buffers stay in meshBuffers: when the first Lock fails, its buffer has already
// been created and must be released at once, leaving 0 live objects. When the second fails, A's
// buffer stays until the model is destroyed.
TEST_F(RenderTest, UploadFailureReturnsFalseAndLeaksNothing) {
    struct Case {
        const char* name;
        recording::Fail call;
        int skip;
        std::size_t buffersKept;
    };
    const Case cases[] = {
        {"first CreateVertexBuffer", recording::Fail::CreateVertexBuffer, 0, 0},
        {"second CreateVertexBuffer", recording::Fail::CreateVertexBuffer, 1, 1},
        {"first Lock", recording::Fail::VertexBufferLock, 0, 0},
        {"second Lock", recording::Fail::VertexBufferLock, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(cw::Model([](cw::Writer& w) {
            w.Object(Triangle("A"));
            w.Object(Triangle("B"));
        }));
        recording::FailCall(c.call, 1, c.skip);
        EXPECT_FALSE(model->CreateBuffers());
        EXPECT_EQ(model->meshBuffers.size(), c.buffersKept);
        EXPECT_EQ(LiveObjectsAdded(), static_cast<int>(c.buffersKept));
        EXPECT_EQ(model->meshes.size(), 2u) << "the mesh data stays for the destructor";
        EXPECT_TRUE(Boxes().empty());
        model.reset();
        EXPECT_EQ(LiveObjectsAdded(), 0);
    }
}

// One texture per file: materials whose maps lead to the same file share
// it (each name of it was once decoded and uploaded again, 0.7 GB a time
// for a large image); a file that fails is tried, and reported, each time.
TEST_F(RenderTest, TexturesLoadPerFileAndFailuresAreReported) {
    std::filesystem::create_directory(dir.File("models"));
    WriteFile("models/stone.bmp", SolidBmp(2, 2, {9, 9, 9}));
    WriteFile("outside.bmp", SolidBmp(2, 2, {9, 9, 9}));
    const std::string outside = dir.File("outside.bmp");
    Load(cw::Model([&](cw::Writer& w) {
             w.Material({.name = "Stone", .mapFile = "stone.bmp"});
             w.Material({.name = "Plain"});
             w.Material({.name = "Missing", .mapFile = "missing.png"});
             w.Material({.name = "Up", .mapFile = "../outside.bmp"});
             w.Material({.name = "Absolute", .mapFile = outside});
             w.Material({.name = "Again", .mapFile = "STONE.BMP"});
             w.Material({.name = "Missing again", .mapFile = "missing.png"});
             w.Material({.name = "Dos", .mapFile = "C:\\MAPS\\Stone.bmp"});
         }),
         "models/model.3ds");
    const std::string models = dir.File("models/");
    // Boxes come in material order. The path shown is the model's folder with the map name
    // appended as written, even for an absolute name. Plain has no map, so it gets a null texture
    // and no box.
    EXPECT_EQ(Boxes(), (std::vector<Box>{{kNotFoundCaption, models + "missing.png"},
                                         {kNotFoundCaption, models + "../outside.bmp"},
                                         {kNotFoundCaption, models + outside},
                                         {kNotFoundCaption, models + "missing.png"}}));
    EXPECT_EQ(g_initFailed, 1);
    ASSERT_NE(model->textures, nullptr);
    // Materials 5 and 7 reach stone.bmp through another case and a DOS path, so they hold the
    // texture of material 0.
    const int sharing[] = {0, -1, -1, -1, -1, 0, -1, 0}; // whose texture each holds
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(model->materials[i].textureIndex, i);
        EXPECT_EQ(model->textures[i].texture,
                  sharing[i] < 0 ? nullptr : model->textures[sharing[i]].texture);
    }
    EXPECT_EQ(recording::TextureWidth(model->textures[0].texture), 2u);
    // Nothing outside the model's directory was even opened, and stone.bmp
    // once; each holder releases its reference (the fixture checks that
    // nothing is left).
    EXPECT_EQ(recording::CallsNamed("CreateTexture").size(), 1u);
    // One for each of the two later holders; the first owns the reference from creation.
    EXPECT_EQ(recording::CallsNamed("AddRef").size(), 2u);
    EXPECT_EQ(LiveObjectsAdded(), 1);
}

} // namespace
