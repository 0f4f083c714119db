// A model drawn as its author made it (a file the user chose): face groups,
// smoothing groups, map tiling and transparency as read, and the runs,
// normals and states they give on the recording device.
#include "model_fixture.h"
#include "tests/common/authored_models.h"
#include "tests/common/device_spy.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>

namespace {

struct Draw {
    UINT startVertex, count;
    std::vector<float> diffuse;
    DWORD colorOp, alphaOp, blend, zWrite, factor, addressU, addressV;
    bool operator==(const Draw&) const = default;
};

void PrintTo(const Draw& d, std::ostream* out) {
    *out << "{" << d.startVertex << ", " << d.count << ", {";
    for (float f : d.diffuse)
        *out << f << " ";
    *out << "}, colorOp " << d.colorOp << ", alphaOp " << d.alphaOp << ", blend " << d.blend
         << ", zWrite " << d.zWrite << ", factor " << std::hex << d.factor << std::dec
         << ", address " << d.addressU << " " << d.addressV << "}";
}

// Each draw with the state it drew with.
class DrawSpy : public PassThroughDevice {
  public:
    using PassThroughDevice::PassThroughDevice;
    std::vector<Draw> draws;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT count) override {
        const D3DCOLORVALUE& c = recording::Material().Diffuse;
        draws.push_back({startVertex,
                         count,
                         {c.r, c.g, c.b, c.a},
                         recording::TextureStageState(0, D3DTSS_COLOROP),
                         recording::TextureStageState(0, D3DTSS_ALPHAOP),
                         recording::RenderState(D3DRS_ALPHABLENDENABLE),
                         recording::RenderState(D3DRS_ZWRITEENABLE),
                         recording::RenderState(D3DRS_TEXTUREFACTOR),
                         recording::TextureStageState(0, D3DTSS_ADDRESSU),
                         recording::TextureStageState(0, D3DTSS_ADDRESSV)});
        return PassThroughDevice::DrawPrimitive(type, startVertex, count);
    }
};

struct RunRow {
    std::int32_t buffer, first, count, material, textured;
    bool operator==(const RunRow&) const = default;
};

void PrintTo(const RunRow& r, std::ostream* out) {
    *out << "{" << r.buffer << ", " << r.first << ", " << r.count << ", " << r.material << ", "
         << r.textured << "}";
}

constexpr DWORD kOff = D3DTOP_DISABLE, kWrap = D3DTADDRESS_WRAP;
// An opaque untextured run leaves the alpha operation as the device has it.
constexpr DWORD kAlphaDefault = D3DTOP_SELECTARG1;
const std::vector<float> kWhite = {1, 1, 1, 1};

class AuthoredTest : public ModelTest {
  protected:
    // Loads and uploads the model as the viewer does a file the user chose.
    void Upload(const std::vector<std::uint8_t>& bytes, bool authored = true) {
        Load(bytes);
        ASSERT_EQ(g_initFailed, 0);
        model->drawAsAuthored = authored;
        ASSERT_TRUE(model->CreateBuffers());
    }
    std::vector<RunRow> Runs() const {
        std::vector<RunRow> runs;
        for (const MaterialRun& r : model->materialRuns)
            runs.push_back(
                {r.bufferIndex, r.firstTriangle, r.triangleCount, r.materialIndex, r.textured});
        return runs;
    }
    std::vector<Draw> Drawn(bool useTextures = true) {
        IDirect3DDevice8* device = g_device;
        DrawSpy spy(device);
        g_device = &spy;
        model->Draw(useTextures, true, 0x112);
        g_device = device;
        return spy.draws;
    }
    std::vector<VertexPNT> Vertices(std::size_t buffer = 0) const {
        const std::vector<BYTE>& bytes =
            recording::BufferBytes(model->meshBuffers.at(buffer).vertexBuffer);
        std::vector<VertexPNT> vertices(bytes.size() / sizeof(VertexPNT));
        std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(VertexPNT));
        return vertices;
    }
};

std::vector<float> Colour(const D3DCOLORVALUE& c) {
    return {c.r, c.g, c.b, c.a};
}

std::vector<float> Diffuse(cw::Rgb c, float alpha = 1) {
    return {c.r * (1.0f / 255), c.g * (1.0f / 255), c.b * (1.0f / 255), alpha};
}

// Groups naming materials before and after the object, a smoothing list,
// a face that names a missing vertex (dropped, with its group and mask),
// tiling and both kinds of percentage: all read beside the records, which
// keep what they always held.
TEST_F(AuthoredTest, LoaderReadsGroupsSmoothingTilingAndOpacityBesideTheRecords) {
    Load(cw::Model([](cw::Writer& w) {
        w.Material({.name = "early", .diffuse = cw::Rgb{10, 20, 30}, .transparency = 30});
        w.Object({.name = "m",
                  .vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                  .faces = {{0, 1, 2}, {0, 1, 9}, {1, 3, 2}, {2, 1, 0}},
                  .groups = {{"early", {0, 2}}, {"late", {3, 1, 70}}},
                  .smoothing = {1, 2, 4, 0}});
        w.Material({.name = "late",
                    .mapFile = "late.bmp",
                    .transparencyFloat = 12.5f,
                    .tiling = cw::MapTilingSpec{.flags = 0x12,
                                                .uScale = 4,
                                                .vScale = 2,
                                                .uOffset = 0.25f,
                                                .vOffset = -0.5f,
                                                .rotation = 90}});
        w.Material({.name = "early", .diffuse = cw::Rgb{1, 2, 3}});
    }));
    WriteFile("late.bmp", SolidBmp(2, 2, {9, 9, 9}));
    ASSERT_EQ(model->meshes.size(), 1u);
    const MeshRecord& mesh = model->meshes[0];
    // The one-pass link: "late" was not read yet.
    EXPECT_EQ(mesh.materialIndex, -1);
    EXPECT_FALSE(mesh.textured);
    EXPECT_EQ(mesh.faceCount, 3u);
    ASSERT_EQ(mesh.faceGroups.size(), 2u);
    EXPECT_EQ(mesh.faceGroups[0].material, "early");
    EXPECT_EQ(mesh.faceGroups[0].materialIndex, 0);
    EXPECT_EQ(mesh.faceGroups[1].material, "late");
    EXPECT_EQ(mesh.faceGroups[1].materialIndex, 1);
    EXPECT_EQ(std::vector<std::uint16_t>(mesh.faceGroup.get(), mesh.faceGroup.get() + 3),
              (std::vector<std::uint16_t>{0, 0, 1}));
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.smoothing.get(), mesh.smoothing.get() + 3),
              (std::vector<std::uint32_t>{1, 4, 0}));
    EXPECT_EQ(model->FaceMaterial(mesh, 0), 0);
    EXPECT_EQ(model->FaceMaterial(mesh, 2), 1);

    ASSERT_EQ(model->materials.size(), 3u);
    const MaterialRecord& early = model->materials[0];
    const MaterialRecord& late = model->materials[1];
    EXPECT_FLOAT_EQ(early.transparency, 0.3f);
    EXPECT_EQ(std::vector<float>(early.diffuse, early.diffuse + 4), Diffuse({10, 20, 30}));
    EXPECT_FLOAT_EQ(late.transparency, 0.125f);
    EXPECT_EQ(std::vector<float>({late.mapScale[0], late.mapScale[1], late.mapOffset[0],
                                  late.mapOffset[1], late.mapRotation}),
              (std::vector<float>{4, 2, 0.25f, -0.5f, 90}));
    EXPECT_EQ(late.mapTiling, 0x12);
    const MaterialRecord plain = model->materials[2];
    EXPECT_EQ(std::vector<float>({plain.transparency, plain.mapScale[0], plain.mapScale[1],
                                  plain.mapOffset[0], plain.mapOffset[1], plain.mapRotation}),
              (std::vector<float>{0, 1, 1, 0, 0, 0}));
}

// Each face takes its group's material, found anywhere in the file; faces
// no group names take the last group's; runs hold one material each.
TEST_F(AuthoredTest, FacesAreDrawnInRunsOfTheirGroupsMaterial) {
    const cw::Rgb red{220, 30, 30}, green{30, 200, 30}, white{255, 255, 255}, black{0, 0, 0};
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<RunRow> runs;
        std::vector<Draw> draws;
    };
    auto opaque = [](UINT start, UINT count, std::vector<float> diffuse) {
        return Draw{start, count, std::move(diffuse), kOff,  kAlphaDefault,
                    0,     1,     0xFFFFFFFF,         kWrap, kWrap};
    };
    const cw::MeshSpec strip = {
        .name = "strip",
        .vertices = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}},
        .faces = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}}};
    auto withGroups = [&](std::vector<cw::FaceGroup> groups) {
        cw::MeshSpec mesh = strip;
        mesh.groups = std::move(groups);
        return mesh;
    };
    const Row rows[] = {
        {"two colours",
         authored::TwoColourMesh(),
         {{0, 0, 2, 0, 0}, {0, 2, 2, 1, 0}},
         {opaque(0, 2, Diffuse(red)), opaque(6, 2, Diffuse(green))}},
        {"black last over a white first group, faces 1 and 3 in none",
         cw::Model([&](cw::Writer& w) {
             w.Material({.name = "white", .diffuse = white});
             w.Material({.name = "black", .diffuse = black});
             w.Object(withGroups({{"white", {0}}, {"black", {2}}}));
         }),
         {{0, 0, 1, 0, 0}, {0, 1, 3, 1, 0}},
         {opaque(0, 1, Diffuse(white)), opaque(3, 3, Diffuse(black))}},
        {"a material after the object, and one that is nowhere",
         cw::Model([&](cw::Writer& w) {
             w.Material({.name = "first", .diffuse = red});
             w.Object(withGroups({{"later", {1, 3}}, {"nowhere", {0}}}));
             w.Material({.name = "later", .diffuse = green});
         }),
         {{0, 0, 2, -1, 0}, {0, 2, 2, 1, 0}},
         {opaque(0, 2, kWhite), opaque(6, 2, Diffuse(green))}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Upload(row.bytes);
        EXPECT_EQ(Runs(), row.runs);
        EXPECT_EQ(Drawn(), row.draws);
        // Everything is back as the frame's other drawing expects it.
        EXPECT_EQ(Colour(recording::Material().Diffuse), kWhite);
        model.reset();
    }
}

TEST_F(AuthoredTest, ARunIsDrawnInBatchesOf21000Triangles) {
    cw::MeshSpec mesh = Triangle("big");
    mesh.faces.assign(21002, cw::Face{0, 1, 2});
    mesh.groups = {{"a", {0}}, {"b", {}}};
    Upload(cw::Model([&](cw::Writer& w) {
        w.Material({.name = "a", .diffuse = cw::Rgb{255, 0, 0}});
        w.Material({.name = "b", .diffuse = cw::Rgb{0, 255, 0}});
        w.Object(mesh);
    }));
    std::vector<std::pair<UINT, UINT>> calls;
    for (const Draw& d : Drawn())
        calls.emplace_back(d.startVertex, d.count);
    EXPECT_EQ(calls, (std::vector<std::pair<UINT, UINT>>{{0, 1}, {3, 21000}, {63003, 1}}));
}

std::array<float, 3> Normal(const VertexPNT& v) {
    return {v.nx, v.ny, v.nz};
}

// The cube's sides each have a smoothing bit of their own: every corner
// carries its side's normal, though the sides share their vertices.
TEST_F(AuthoredTest, SmoothingGroupsGiveEachCornerItsFacesNormal) {
    Upload(authored::SmoothingCube());
    const std::vector<VertexPNT> vertices = Vertices();
    ASSERT_EQ(vertices.size(), 36u);
    // Side s in the file's axes, turned into the viewer's (x, z, -y).
    const std::array<float, 3> sides[6] = {{0, -1, 0}, {0, 1, 0},  {0, 0, 1},
                                           {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}};
    for (std::size_t i = 0; i < vertices.size(); ++i)
        EXPECT_EQ(Normal(vertices[i]), sides[i / 6]) << "corner " << i;
}

// Two faces at right angles meeting at an edge, in a table of masks.
TEST_F(AuthoredTest, CornersSumTheFacesThatShareASmoothingBit) {
    const float r = 1 / std::sqrt(2.0f);
    struct Row {
        std::vector<std::uint32_t> masks;
        std::array<float, 3> shared0, shared1; // the first corner of each face, on the edge
    };
    const Row rows[] = {
        {{1, 1}, {r, r, 0}, {r, r, 0}}, {{1, 3}, {r, r, 0}, {r, r, 0}},
        {{1, 2}, {0, 1, 0}, {1, 0, 0}}, {{0, 0}, {0, 1, 0}, {1, 0, 0}},
        {{0, 1}, {0, 1, 0}, {1, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.masks));
        // Face 0 faces up (file z), face 1 along +x; they share vertices 0, 1.
        Upload(cw::Model([&](cw::Writer& w) {
            w.Object({.name = "hinge",
                      .vertices = {{1, 0, 1}, {1, 1, 1}, {0, 0, 1}, {1, 0, 0}},
                      .faces = {{0, 1, 2}, {1, 0, 3}},
                      .smoothing = row.masks});
        }));
        const std::vector<VertexPNT> v = Vertices();
        ASSERT_EQ(v.size(), 6u);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(Normal(v[0])[axis], row.shared0[axis], 1e-6);
            EXPECT_NEAR(Normal(v[3])[axis], row.shared1[axis], 1e-6);
        }
        model.reset();
    }
}

// Without smoothing groups, per-face materials or tiling a file the user
// chose is built exactly as the bundled model is.
TEST_F(AuthoredTest, AMeshWithoutSmoothingKeepsTheVertexNormalsBitForBit) {
    auto bytes = cw::Model([](cw::Writer& w) {
        w.Material({.name = "stone", .diffuse = cw::Rgb{100, 100, 100}, .mapFile = "s.bmp"});
        w.Object({.name = "m",
                  .vertices = {{0, 0, 0}, {1, 0, 0.3f}, {0, 1, 0.7f}, {1, 1, 0.1f}},
                  .faces = {{0, 1, 2}, {1, 3, 2}},
                  .groups = {{"stone", {0, 1}}},
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}, {0.25f, 0.1f}}});
    });
    WriteFile("s.bmp", SolidBmp(2, 2, {9, 9, 9}));
    Upload(bytes, false);
    const std::vector<BYTE> bundled = recording::BufferBytes(model->meshBuffers.at(0).vertexBuffer);
    model.reset();
    Upload(bytes, true);
    EXPECT_EQ(recording::BufferBytes(model->meshBuffers.at(0).vertexBuffer), bundled);
}

// The map's scale, offset and rotation move the mapping coordinates; its
// flags choose wrapping, mirroring or clamping for the run.
TEST_F(AuthoredTest, TilingTransformsTheMappingAndChoosesTheAddressing) {
    struct Row {
        std::uint16_t flags;
        std::optional<float> rotation;
        std::array<float, 2> uv; // of the corner mapped (1, 1)
        DWORD address;
    };
    const Row rows[] = {
        {0, {}, {4.25f, 1 - 1.5f}, D3DTADDRESS_WRAP},
        {kMapMirror, {}, {4.25f, 1 - 1.5f}, D3DTADDRESS_MIRROR},
        {kMapNoTile, {}, {4.25f, 1 - 1.5f}, D3DTADDRESS_CLAMP},
        // (4, 2) turned by 90 degrees is (-2, 4).
        {0, 90.0f, {-1.75f, 1 - 3.5f}, D3DTADDRESS_WRAP},
    };
    WriteFile("checker.bmp", SolidBmp(2, 2, {9, 9, 9}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        Upload(cw::Model([&](cw::Writer& w) {
            w.Material({.name = "floor",
                        .diffuse = cw::Rgb{255, 255, 255},
                        .mapFile = "checker.bmp",
                        .tiling = cw::MapTilingSpec{.flags = row.flags,
                                                    .uScale = 4,
                                                    .vScale = 2,
                                                    .uOffset = 0.25f,
                                                    .vOffset = -0.5f,
                                                    .rotation = row.rotation}});
            w.Object({.name = "m",
                      .vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}},
                      .faces = {{0, 1, 2}},
                      .groups = {{"floor", {0}}},
                      .texCoords = {{0, 0}, {1, 0}, {1, 1}}});
        }));
        const std::vector<VertexPNT> v = Vertices();
        ASSERT_EQ(v.size(), 3u);
        EXPECT_NEAR(v[2].u, row.uv[0], 1e-5);
        EXPECT_NEAR(v[2].v, row.uv[1], 1e-5);
        const std::vector<Draw> draws = Drawn();
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].addressU, row.address);
        EXPECT_EQ(draws[0].addressV, row.address);
        EXPECT_EQ(recording::TextureStageState(0, D3DTSS_ADDRESSU), kWrap);
        model.reset();
    }
}

// Opaque runs first; then the transparent ones back to front, blended with
// depth writes off and their alpha as the texture factor; a wholly
// transparent one not at all.
TEST_F(AuthoredTest, TransparentRunsFollowTheOpaqueOnesBackToFront) {
    const cw::Rgb red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    // File y is depth: +y is nearer the eye once turned into the viewer's axes.
    auto square = [](const std::string& name, float y, const std::string& material) {
        return cw::MeshSpec{.name = name,
                            .vertices = {{0, y, 0}, {1, y, 0}, {1, y, 1}},
                            .faces = {{0, 1, 2}},
                            .groups = {{material, {0}}}};
    };
    Upload(cw::Model([&](cw::Writer& w) {
        w.Material({.name = "near glass", .diffuse = blue, .transparency = 50});
        w.Material({.name = "far glass", .diffuse = green, .transparencyFloat = 75});
        w.Material({.name = "wall", .diffuse = red});
        w.Material({.name = "air", .diffuse = red, .transparency = 100});
        w.Object(square("near", 5, "near glass"));
        w.Object(square("air", 0, "air"));
        w.Object(square("far", -5, "far glass"));
        w.Object(square("wall", -9, "wall"));
    }));
    const DWORD select = D3DTOP_SELECTARG1;
    EXPECT_EQ(Drawn(),
              (std::vector<Draw>{
                  {0, 1, Diffuse(red), kOff, kAlphaDefault, 0, 1, 0xFFFFFFFF, kWrap, kWrap},
                  {0, 1, Diffuse(green, 0.25f), select, select, 1, 0, 0x40FFFFFF, kWrap, kWrap},
                  {0, 1, Diffuse(blue, 0.5f), select, select, 1, 0, 0x80FFFFFF, kWrap, kWrap},
              }));
    EXPECT_EQ(recording::RenderState(D3DRS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(recording::RenderState(D3DRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(recording::RenderState(D3DRS_TEXTUREFACTOR), 0xFFFFFFFFu);
}

} // namespace
