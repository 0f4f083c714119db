// BitmapFont against the recording device and the headless platform.
#include "text/bitmap_font.h"

#include "app/globals.h"
#include "gfx/recording.h"
#include "platform/headless.h"
#include "tests/text/draw_spy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The committed font image: the tests also show that it loads.
const std::string kFontImage = std::string(QUARZEL_SOURCE_DIR) + "/data/font.bmp";

// The font keeps 256 glyphs of four vertices each, so a glyph's quad starts at vertex 4 * glyph
// and the last quad is 1020 to 1023.
constexpr int kVertexCount = 1024;
constexpr DWORD kWhite = 0xFFFFFFFF;

// Copies raw buffer bytes into typed vertices; copying avoids reading a byte array through a
// pointer of another type. Integer division drops a partial vertex at the end, and 24576 bytes
// give 1024 vertices of 24 bytes.
std::vector<VertexPDT> Vertices(const std::vector<BYTE>& bytes) {
    std::vector<VertexPDT> vertices(bytes.size() / sizeof(VertexPDT));
    std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(VertexPDT));
    return vertices;
}

D3DMATRIX Identity() {
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

D3DMATRIX Translation(float x, float y, float z) {
    D3DMATRIX m = Identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Compares bit patterns, not values, so 0 and -0 differ and there is no tolerance. That suits
// matrices that are copied or built from whole numbers; the projection built by Begin is compared
// with a tolerance instead.
bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// Writes each row in parentheses, so a failed matrix comparison shows the position in the last
// group, as in (22.000000, 568.000000, 0.000000, 1.000000).
std::string Describe(const D3DMATRIX& m) {
    std::string text;
    for (const auto& row : m.m) {
        text += "(";
        for (int c = 0; c < 4; ++c) {
            text += std::to_string(row[c]) + (c < 3 ? ", " : ")");
        }
    }
    return text;
}

// Takes the calls in the order they were made. A test that wants one method's calls alone must
// clear the recording just before calling it.
std::vector<std::string> CallTexts() {
    std::vector<std::string> texts;
    for (const auto& call : recording::Calls()) {
        texts.push_back(call.Text());
    }
    return texts;
}

// Gives an object's number as it appears inside the text of recorded calls, so expected call
// strings can be built from live pointers.
std::string Id(const void* object) {
    return std::to_string(recording::ObjectId(object));
}

// Puts a DrawSpy between the font and the recording device: g_device points at the spy, which
// notes the world matrix of each draw and passes the call on to device_. Fonts are locals of the
// test bodies, so they are gone before TearDown releases the device and counts the objects left.
class BitmapFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The resets come before the first object is created, so that the live count and the call
        // list start from nothing in each test.
        headless::Reset();
        recording::Reset();
        ResetGlobals();
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS params = {};
        params.BackBufferWidth = 800;
        params.BackBufferHeight = 600;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.BackBufferCount = 1;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.Windowed = TRUE;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D16;
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_),
                  D3D_OK);
        spy_ = std::make_unique<DrawSpy>(device_);
        // This must be in place before a font is constructed, because the font reaches the device
        // through this global.
        g_device = spy_.get();
    }

    // The test body's locals are already destroyed here. The device may still be null, since
    // TearDown also runs when an assertion in SetUp fails.
    void TearDown() override {
        g_device = nullptr;
        if (device_ != nullptr) {
            device_->Release();
        }
        d3d_->Release();
        // The count is taken after both releases, so it must be 0; inside a test with no font
        // alive it is 2, the Direct3D object and the device.
        EXPECT_EQ(recording::LiveObjects(), 0) << "a font leaves no object behind";
    }

    // Reads the contents through the recording and not through a lock of the buffer, so it adds
    // nothing to the Lock and Unlock counts the tests check.
    std::vector<VertexPDT> BufferVertices(const BitmapFont& font) {
        return Vertices(recording::BufferBytes(font.vertexBuffer));
    }

    IDirect3D8* d3d_ = nullptr;
    IDirect3DDevice8* device_ = nullptr;
    std::unique_ptr<DrawSpy> spy_;
};

// ---- Construction -------------------------------------------------------------

TEST_F(BitmapFontTest, BuildsTheGlyphQuadsInOneDynamicBuffer) {
    BitmapFont font(kFontImage.c_str());
    EXPECT_EQ(g_initFailed, 0);
    EXPECT_TRUE(headless::MessageBoxes().empty());
    ASSERT_NE(font.texture.texture, nullptr);
    EXPECT_EQ(recording::TextureWidth(font.texture.texture), 256u);
    EXPECT_EQ(recording::TextureHeight(font.texture.texture), 256u);
    EXPECT_TRUE(SameMatrix(font.savedProjection, Identity()));
    EXPECT_TRUE(SameMatrix(font.savedWorld, Identity()));

    ASSERT_NE(font.vertexBuffer, nullptr);
    // 256 glyphs * 4 corners * 24 bytes = 24576.
    EXPECT_EQ(recording::BufferLength(font.vertexBuffer), 24576u);
    // SetColor locks with the discard flag, which Direct3D 8 accepts only for a buffer created as
    // dynamic.
    EXPECT_EQ(recording::BufferUsage(font.vertexBuffer), 0x200u) << "dynamic, not write-only";
    // 0x142 is position, diffuse colour and one set of texture coordinates; Print selects the same
    // format, written there in decimal as 322.
    EXPECT_EQ(recording::BufferFvf(font.vertexBuffer), 0x142u);
    const auto creates = recording::CallsNamed("CreateVertexBuffer");
    ASSERT_EQ(creates.size(), 1u);
    ASSERT_GE(creates[0].args.size(), 4u);
    EXPECT_EQ(creates[0].args[3], 0) << "default pool";
    const auto locks = recording::CallsNamed("Lock");
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].Text(), "Lock(0, 24576, 0)") << "the whole buffer, no flags";
    EXPECT_EQ(recording::CallsNamed("Unlock").size(), 1u);

    const auto vertices = BufferVertices(font);
    ASSERT_EQ(vertices.size(), static_cast<size_t>(kVertexCount));
    // The corners of every quad: lower left, upper left, lower right, upper right.
    const float corners[4][2] = {{0, 0}, {0, 16}, {16, 0}, {16, 16}};
    // Every quad sits at the origin with the same corners, so v % 4 picks the corner: vertex 6 is
    // a lower right one at (16, 0). Only the texture coordinates tell glyphs apart, and Print
    // moves a quad to its place by the world transform.
    for (int v = 0; v < kVertexCount; ++v) {
        SCOPED_TRACE("vertex " + std::to_string(v));
        EXPECT_EQ(vertices[v].x, corners[v % 4][0]);
        EXPECT_EQ(vertices[v].y, corners[v % 4][1]);
        EXPECT_EQ(vertices[v].z, 0);
        EXPECT_EQ(vertices[v].color, kWhite);
    }

    // Each glyph shows its image cell upright (v grows down the image).
    struct Cell {
        // A glyph number is 128 * set + code - 32, so 'A' (65) is 33 in set 0 and 161 in set 1.
        // The image has 16 cells a row: 161 = 10 * 16 + 1 is row 10, column 1.
        int glyph;
        // Fractions of the image, where one cell is 1/16 = 0.0625; row 10 starts at 0.625.
        float left, top;
    };
    const Cell cells[] = {
        {0, 0, 0},               // space of set 0, top-left cell
        {33, 0.0625f, 0.125f},   // 'A' of set 0: column 1, row 2
        {95, 0.9375f, 0.3125f},  // last code of set 0: column 15, row 5
        {161, 0.0625f, 0.625f},  // 'A' of set 1: column 1, row 10
        {255, 0.9375f, 0.9375f}, // bottom-right cell
    };
    for (const auto& cell : cells) {
        SCOPED_TRACE("glyph " + std::to_string(cell.glyph));
        const VertexPDT* quad = &vertices[4 * cell.glyph];
        const float right = cell.left + 0.0625f;
        const float bottom = cell.top + 0.0625f;
        // Listed in the corner order of the quad. Screen y grows upwards while v grows downwards,
        // so the corners at y = 0 take the bottom edge of the cell.
        const float uv[4][2] = {
            {cell.left, bottom}, {cell.left, cell.top}, {right, bottom}, {right, cell.top}};
        for (int corner = 0; corner < 4; ++corner) {
            EXPECT_FLOAT_EQ(quad[corner].u, uv[corner][0]);
            EXPECT_FLOAT_EQ(quad[corner].v, uv[corner][1]);
        }
    }
}

TEST_F(BitmapFontTest, FailedConstructionSetsTheFlagAndLeaksNothing) {
    // The constructor loads the image, then creates the buffer, then locks it. Each cause stops it
    // at one of these steps, and the checks show which results of the earlier steps remain.
    enum class Cause { MissingImage, CreateVertexBuffer, Lock };
    struct Case {
        const char* name;
        Cause cause;
        bool boxShown;
        // When only the lock fails the buffer already exists; the font keeps it and its destructor
        // must release it.
        bool bufferCreated;
    };
    const Case cases[] = {
        {"missing image", Cause::MissingImage, true, false},
        {"CreateVertexBuffer fails", Cause::CreateVertexBuffer, false, false},
        {"Lock fails", Cause::Lock, false, true},
    };
    const auto home = std::filesystem::current_path();
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const auto empty =
        std::filesystem::temp_directory_path() / ("quarzel-font-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Message boxes, calls and the flag all outlive a font, so each case clears them or it
        // would see the results of the case before.
        headless::ClearMessageBoxes();
        recording::ClearCalls();
        g_initFailed = 0;
        {
            std::string fileName = kFontImage;
            if (c.cause == Cause::MissingImage) {
                // A start in a directory without data/: the box names the
                // file as the program passed it.
                std::filesystem::current_path(empty);
                fileName = "data/font.bmp";
            } else if (c.cause == Cause::CreateVertexBuffer) {
                recording::FailCall(recording::Fail::CreateVertexBuffer);
            } else {
                recording::FailCall(recording::Fail::VertexBufferLock);
            }
            BitmapFont font(fileName.c_str());
            // Going back comes before the assertions, because a failed ASSERT returns from the
            // test at once and would leave the process in the temporary directory.
            std::filesystem::current_path(home);

            EXPECT_EQ(g_initFailed, 1);
            EXPECT_EQ(font.vertexBuffer != nullptr, c.bufferCreated);
            if (c.boxShown) {
                ASSERT_EQ(headless::MessageBoxes().size(), 1u);
                EXPECT_EQ(headless::MessageBoxes()[0].text, "data/font.bmp");
                // The literal is split because a hex escape takes every hex digit that follows:
                // without the break the b would become part of \xFA.
                EXPECT_EQ(headless::MessageBoxes()[0].caption, "Nen\xE1jden\xFD s\xFA"
                                                               "bor");
                EXPECT_EQ(headless::MessageBoxes()[0].type, MB_OK);
                // Without an image the constructor stops before it asks for a buffer.
                EXPECT_TRUE(recording::CallsNamed("CreateVertexBuffer").empty());
            } else {
                EXPECT_TRUE(headless::MessageBoxes().empty());
            }
        }
        // The inner scope has ended, so the destructor of the half-built font has run and whatever
        // it held must be released.
        EXPECT_EQ(recording::LiveObjects(), 2) << "only the Direct3D object and the device";
    }
    std::filesystem::remove_all(empty);
}

// ---- Printing -----------------------------------------------------------------

TEST_F(BitmapFontTest, PrintDrawsOneQuadPerCharacterAtItsCell) {
    struct Draw {
        // Four times the glyph number: 'A' in set 0 is 4 * 33 = 132, and in set 1 it is 4 * 161 =
        // 644.
        UINT startVertex;
        // x is 11 * column and y is 584 - 16 * row, the lower left corner of the quad. Column 2,
        // row 1 gives (22, 568), and row 40 gives -56, which is still drawn. Quads are 16 wide but
        // advance by 11, so neighbours overlap.
        float x, y;
    };
    struct Case {
        const char* name;
        int column, row;
        const char* text;
        int glyphSet;
        std::vector<Draw> draws;
    };
    // In the case with codes outside the set, the text starts at column 1: 'A' is at index 1, so x
    // = 11 * 2 = 22, and 'B' at index 5, so x = 11 * 6 = 66. Its literal is split so that the
    // letters are not read as digits of the hex escapes.
    const Case cases[] = {
        {"two capitals", 2, 1, "AB", 0, {{132, 22, 568}, {136, 33, 568}}},
        {"glyph set 1", 2, 1, "A", 1, {{644, 22, 568}}},
        {"empty text", 5, 5, "", 0, {}},
        {"first and last codes", 0, 0, " \x7F", 0, {{0, 0, 584}, {380, 11, 584}}},
        {"last code of set 1", 0, 0, "\x7F", 1, {{892, 0, 584}}},
        {"digits low on the screen", 70, 36, "60", 0, {{88, 770, 8}, {64, 781, 8}}},
        {"row below the screen", 0, 40, "A", 0, {{132, 0, -56}}},
        // No quad for control codes or bytes from 128: the cell stays empty
        // and the characters after it keep their columns.
        {"codes outside the set",
         1,
         0,
         "\x1F"
         "A\x80\xE1\xFF"
         "B",
         0,
         {{132, 22, 584}, {136, 66, 584}}},
        {"glyph set 2", 0, 0, "AB", 2, {}},
        {"glyph set -1", 0, 0, "AB", -1, {}},
    };
    BitmapFont font(kFontImage.c_str());
    ASSERT_EQ(g_initFailed, 0);
    const std::string buffer = Id(font.vertexBuffer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recording and the spy are cleared together, so that entry i of both lists describes
        // the same draw.
        recording::ClearCalls();
        spy_->ClearDraws();
        font.Print(c.column, c.row, c.text, c.glyphSet);

        const auto calls = CallTexts();
        // Print binds the buffer and the vertex format before it looks at the characters, so even
        // an empty text or an unknown glyph set makes these two calls.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], "SetStreamSource(0, " + buffer + ", 24)");
        EXPECT_EQ(calls[1], "SetVertexShader(322)");
        const auto primitives = recording::CallsNamed("DrawPrimitive");
        ASSERT_EQ(primitives.size(), c.draws.size());
        ASSERT_EQ(spy_->Draws().size(), c.draws.size());
        for (size_t i = 0; i < c.draws.size(); ++i) {
            SCOPED_TRACE("draw " + std::to_string(i));
            // Primitive type 5 is a triangle strip: the four corners of a quad make its 2
            // triangles.
            EXPECT_EQ(primitives[i].Text(),
                      "DrawPrimitive(5, " + std::to_string(c.draws[i].startVertex) + ", 2)");
            const D3DMATRIX expected = Translation(c.draws[i].x, c.draws[i].y, 0);
            EXPECT_TRUE(SameMatrix(spy_->Draws()[i].world, expected))
                << Describe(spy_->Draws()[i].world);
        }
        // Each character is one world transform and one draw, nothing else.
        EXPECT_EQ(calls.size(), 2 + 2 * c.draws.size());
    }
}

// The constructor writes white into the vertices itself, so a font can print without any SetColor
// before it.
TEST_F(BitmapFontTest, UnrecolouredFontDrawsInOpaqueWhite) {
    BitmapFont font(kFontImage.c_str());
    recording::ClearCalls();
    font.Begin();
    font.Print(0, 0, "A", 0);
    font.End();
    // The snapshot holds the buffer as the draw saw it; vertices 132 to 135 are the quad of 'A'.
    const auto drawn = Vertices(recording::DrawSnapshot(0));
    for (int v = 132; v < 136; ++v) {
        EXPECT_EQ(drawn[v].color, kWhite);
    }
}

// ---- Colour -------------------------------------------------------------------

TEST_F(BitmapFontTest, SetColorRecoloursEveryVertex) {
    struct Case {
        float red, green, blue, alpha;
        // Alpha is the top byte, then red, green and blue, each the product with 255 cut to a
        // whole number: 0.9 gives 229.5, so 229 or 0xE5.
        DWORD color;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 1, 0xFF7F7F7F}, // 127.5 truncates to 127
        {0.9f, 0.9f, 1, 1, 0xFFE5E5FF},    // the credit line's pale blue
        {1, 1, 1, 1, 0xFFFFFFFF},
        {0, 0, 0, 0, 0x00000000},
        // Out of range the low 8 bits of the truncated product count:
        // 2 -> 510 -> 0xFE, -1 -> -255 -> 0x01, 1.5 -> 382 -> 0x7E; NaN -> 0.
        {2, -1, 1.5f, std::nanf(""), 0x00FE017E},
        {1e30f, -1e30f, 0.999f, 1, 0xFF0000FE},
    };
    // After a discard lock a driver may hand out the same memory or fresh memory, and the font has
    // to give the same vertices in both cases.
    for (bool keepsAddress : {true, false}) {
        SCOPED_TRACE(keepsAddress ? "discard keeps the address" : "discard moves the buffer");
        recording::SetDiscardKeepsAddress(keepsAddress);
        BitmapFont font(kFontImage.c_str());
        // The quads before any recolouring, the reference for positions and texture coordinates
        // that SetColor must preserve.
        const auto built = BufferVertices(font);
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.color);
            recording::ClearCalls();
            ASSERT_TRUE(font.SetColor(c.red, c.green, c.blue, c.alpha));
            // 8192 is the discard flag. The old contents are given up, so draws already issued
            // keep their vertices, and the new block must be filled over its whole length.
            EXPECT_EQ(recording::CallsNamed("Lock").at(0).Text(), "Lock(0, 24576, 8192)");
            EXPECT_EQ(recording::CallsNamed("Unlock").size(), 1u);
            const auto vertices = BufferVertices(font);
            ASSERT_EQ(vertices.size(), built.size());
            for (size_t v = 0; v < vertices.size(); ++v) {
                // ASSERT ends the test at the first wrong vertex, where EXPECT could print a
                // failure for each of the 1024.
                ASSERT_EQ(vertices[v].color, c.color) << "vertex " << v;
                ASSERT_EQ(vertices[v].x, built[v].x) << "vertex " << v;
                ASSERT_EQ(vertices[v].y, built[v].y) << "vertex " << v;
                ASSERT_EQ(vertices[v].u, built[v].u) << "vertex " << v;
                ASSERT_EQ(vertices[v].v, built[v].v) << "vertex " << v;
            }
        }
    }
}

// A discard lock at the address of the previous lock finds the quads in
// place and writes only colours; at any other address it writes them whole.
// A position changed behind the font's back shows which happened.
TEST_F(BitmapFontTest, SetColorRewritesQuadsOnlyAtAFreshAddress) {
    struct Case {
        const char* name;
        bool keepsAddress;
        // 5 is the value planted in the buffer, which survives if only colours are written; 16 is
        // the right edge of a quad, which returns if the vertices are written whole.
        float xAfter;
    };
    const Case cases[] = {
        {"same address: colours only", true, 5.0f},
        {"fresh address: everything", false, 16.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recording::SetDiscardKeepsAddress(c.keepsAddress);
        BitmapFont font(kFontImage.c_str());
        ASSERT_EQ(g_initFailed, 0);

        BYTE* data = nullptr;
        // A lock without the discard flag keeps the contents, so this changes one float and leaves
        // the rest of the quads as the constructor wrote them.
        ASSERT_EQ(font.vertexBuffer->Lock(0, 24576, &data, 0), D3D_OK);
        if (c.keepsAddress) {
            // The same-address case means something only if this address is the one the font
            // remembers from its constructor's lock.
            ASSERT_EQ(data, font.lastLock);
        }
        const float moved = 5.0f;
        // x is the first member of a vertex, so the start of vertex 2, byte 48, is its address.
        std::memcpy(data + 2 * sizeof(VertexPDT), &moved, sizeof moved); // x of vertex 2
        font.vertexBuffer->Unlock();

        ASSERT_TRUE(font.SetColor(0.5f, 0.5f, 0.5f, 1));
        const auto vertices = BufferVertices(font);
        EXPECT_EQ(vertices[2].x, c.xAfter);
        EXPECT_EQ(vertices[2].color, 0xFF7F7F7Fu);
        // The last vertex shows that the recolouring reaches the end of the buffer.
        EXPECT_EQ(vertices[kVertexCount - 1].color, 0xFF7F7F7Fu);
        EXPECT_NE(font.lastLock, nullptr);
    }
}

TEST_F(BitmapFontTest, SetColorWhoseLockFailsChangesNothing) {
    BitmapFont font(kFontImage.c_str());
    // Leaves a colour other than the constructor's white, so a failed call that reset the buffer
    // would also be noticed.
    ASSERT_TRUE(font.SetColor(0.9f, 0.9f, 1, 1));
    BYTE* const lastLock = font.lastLock;
    const auto before = recording::BufferBytes(font.vertexBuffer);

    recording::FailCall(recording::Fail::VertexBufferLock);
    EXPECT_FALSE(font.SetColor(0.5f, 0.5f, 0.5f, 1));
    // The remembered address must stay: it decides whether the next successful lock writes colours
    // alone or whole quads.
    EXPECT_EQ(font.lastLock, lastLock);
    EXPECT_EQ(recording::BufferBytes(font.vertexBuffer), before);
    // The calls were not cleared in this test, so the two unlocks are the constructor's and the
    // first SetColor's.
    EXPECT_TRUE(recording::CallsNamed("Unlock").size() == 2u) << "no unlock without a lock";
}

// Colour lives in the shared vertex buffer, not in a device state, so a change between two prints
// could also recolour text already drawn. The discard lock in SetColor prevents that, and the
// snapshots check it draw by draw.
TEST_F(BitmapFontTest, TextPrintedBeforeSetColorKeepsItsColour) {
    for (bool keepsAddress : {true, false}) {
        SCOPED_TRACE(keepsAddress ? "discard keeps the address" : "discard moves the buffer");
        recording::SetDiscardKeepsAddress(keepsAddress);
        BitmapFont font(kFontImage.c_str());
        recording::ClearCalls();
        font.Begin();
        font.Print(0, 0, "A", 0);
        font.SetColor(0.9f, 0.9f, 1, 1);
        font.Print(0, 1, "A", 0);
        font.SetColor(1, 1, 1, 1);
        font.Print(0, 2, "A", 0);
        font.End();

        // Each Print has a single character and so makes a single draw, which lets the draw number
        // index this list.
        const DWORD expected[] = {kWhite, 0xFFE5E5FF, kWhite};
        for (size_t draw = 0; draw < 3; ++draw) {
            const auto seen = Vertices(recording::DrawSnapshot(draw));
            for (int v = 132; v < 136; ++v) {
                EXPECT_EQ(seen[v].color, expected[draw]) << "draw " << draw << ", vertex " << v;
            }
        }
    }
}

// ---- Text state ---------------------------------------------------------------

TEST_F(BitmapFontTest, BeginSetsTheTextStateInOrder) {
    BitmapFont font(kFontImage.c_str());
    recording::ClearCalls();
    font.Begin();
    // The blend gives s * (1 - d) + d * a for texel s, screen d and vertex alpha a. At a = 1 a
    // black texel leaves the scene and a white one gives white. Transform 3 is the projection and
    // 256 the world; both are read before the projection is replaced, or End would have nothing to
    // put back.
    const std::vector<std::string> expected = {
        "SetTexture(0, " + Id(font.texture.texture) + ")",
        "SetTextureStageState(0, 1, 4)", // COLOROP MODULATE
        "SetTextureStageState(0, 2, 2)", // COLORARG1 TEXTURE
        "SetTextureStageState(0, 3, 0)", // COLORARG2 DIFFUSE
        "SetTextureStageState(0, 4, 2)", // ALPHAOP SELECTARG1
        "SetTextureStageState(0, 5, 1)", // ALPHAARG1 CURRENT
        "SetRenderState(27, 1)",         // ALPHABLENDENABLE
        "SetRenderState(19, 10)",        // SRCBLEND INVDESTCOLOR
        "SetRenderState(20, 5)",         // DESTBLEND SRCALPHA
        "SetRenderState(7, 0)",          // ZENABLE FALSE
        "GetTransform(3)",
        "GetTransform(256)",
        "SetTransform(3)",
        "SetRenderState(22, 1)", // CULLMODE NONE
    };
    EXPECT_EQ(CallTexts(), expected);

    // Maps a virtual screen of 800 by 600 with its origin at the lower left: x = 800 gives 800 /
    // 400 - 1 = 1, and y = 600 gives 1. With y growing upwards, the top row of text starts at 600
    // - 16 = 584.
    D3DMATRIX ortho = {};
    ortho._11 = 1.0f / 400;
    ortho._22 = 1.0f / 300;
    ortho._33 = 0.5f;
    ortho._41 = -1;
    ortho._42 = -1;
    ortho._43 = 0.5f;
    ortho._44 = 1;
    const D3DMATRIX projection = recording::Transform(D3DTS_PROJECTION);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The tolerance allows for rounding in the way the matrix elements are calculated.
            EXPECT_NEAR(projection.m[r][c], ortho.m[r][c], 1e-7) << "row " << r << " column " << c;
        }
    }
}

TEST_F(BitmapFontTest, EndLeavesTextStateAndRestoresTheTransforms) {
    BitmapFont font(kFontImage.c_str());
    // The two matrices differ, so End would fail here if it exchanged projection and world.
    const D3DMATRIX projection = Translation(1, 2, 3);
    const D3DMATRIX world = Translation(4, 5, 6);
    g_device->SetTransform(D3DTS_PROJECTION, &projection);
    g_device->SetTransform(D3DTS_WORLD, &world);
    font.Begin();
    // Printing overwrites the world transform for each character, so the check on it below proves
    // a real restore.
    font.Print(3, 3, "Program: Quarzel", 0);
    recording::ClearCalls();
    font.End();
    // Only the transforms come back from saved values. The other states are set to fixed ones,
    // whatever they were before Begin.
    const std::vector<std::string> expected = {
        "SetTextureStageState(0, 1, 1)", // COLOROP DISABLE
        "SetRenderState(27, 0)",         // ALPHABLENDENABLE
        "SetRenderState(19, 2)",         // SRCBLEND ONE
        "SetRenderState(20, 1)",         // DESTBLEND ZERO
        "SetRenderState(7, 1)",          // ZENABLE TRUE
        "SetTransform(3)",
        "SetTransform(256)",
    };
    EXPECT_EQ(CallTexts(), expected);
    EXPECT_TRUE(SameMatrix(recording::Transform(D3DTS_PROJECTION), projection));
    EXPECT_TRUE(SameMatrix(recording::Transform(D3DTS_WORLD), world));
    // What End leaves as Begin set it.
    EXPECT_EQ(recording::BoundTexture(0), font.texture.texture);
    // Code that draws after End inherits this argument, the font texture and the disabled culling,
    // and must set its own where it needs others.
    EXPECT_EQ(recording::TextureStageState(0, D3DTSS_COLORARG1), D3DTA_TEXTURE);
    EXPECT_EQ(recording::RenderState(D3DRS_CULLMODE), D3DCULL_NONE);
}

TEST_F(BitmapFontTest, EndBeforeAnyBeginSetsIdentityTransforms) {
    BitmapFont font(kFontImage.c_str());
    const D3DMATRIX moved = Translation(7, 8, 9);
    g_device->SetTransform(D3DTS_PROJECTION, &moved);
    g_device->SetTransform(D3DTS_WORLD, &moved);
    // The saved matrices start as identity in the constructor, so an End without a Begin replaces
    // the caller's transforms with identity.
    font.End();
    EXPECT_TRUE(SameMatrix(recording::Transform(D3DTS_PROJECTION), Identity()));
    EXPECT_TRUE(SameMatrix(recording::Transform(D3DTS_WORLD), Identity()));
}

TEST_F(BitmapFontTest, DestructionReleasesTheBufferBeforeTheTexture) {
    int buffer = 0, texture = 0;
    {
        BitmapFont font(kFontImage.c_str());
        // The numbers are taken while the font is alive, because its pointers cannot be used once
        // it is destroyed.
        buffer = recording::ObjectId(font.vertexBuffer);
        texture = recording::ObjectId(font.texture.texture);
        // From here on the recording holds only what the destructor does.
        recording::ClearCalls();
    }
    std::vector<int> released;
    for (const auto& call : recording::CallsNamed("Release")) {
        released.push_back(call.object);
    }
    // Comparing the whole list checks the order and also that each object is released exactly
    // once.
    EXPECT_EQ(released, (std::vector<int>{buffer, texture}));
    EXPECT_EQ(recording::LiveObjects(), 2) << "only the Direct3D object and the device";
}

} // namespace
