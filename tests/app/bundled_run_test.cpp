// The bundled model's run, call for call: start-up as the program builds it
// and two frames, each device call with its arguments, the materials,
// matrices and light it hands over, and a digest of the vertices each draw
// sees, compared with the listing committed beside this file. Features
// around the default run must leave it exactly as it is.
#include "tests/app/app_fixture.h"

#include "app/globals.h"
#include "gfx/recording.h"
#include "tests/common/device_spy.h"
#include "viewer/viewer_scene.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Floats(const float* values, int count) {
    std::string out;
    char number[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, i ? " %.9g" : "%.9g", static_cast<double>(values[i]));
        out += number;
    }
    return out;
}

std::string Text(const D3DCOLORVALUE& c) {
    const float values[4] = {c.r, c.g, c.b, c.a};
    return Floats(values, 4);
}

// What the call log leaves out: the structures handed over, in call order.
class StructureSpy : public PassThroughDevice {
  public:
    using PassThroughDevice::PassThroughDevice;
    std::vector<std::string> handed;

    HRESULT SetMaterial(const D3DMATERIAL8* m) override {
        handed.push_back("diffuse " + Text(m->Diffuse) + ", ambient " + Text(m->Ambient) +
                         ", specular " + Text(m->Specular) + ", emissive " + Text(m->Emissive) +
                         ", power " + Floats(&m->Power, 1));
        return PassThroughDevice::SetMaterial(m);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
        handed.push_back(Floats(&m->_11, 16));
        return PassThroughDevice::SetTransform(state, m);
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT8* l) override {
        handed.push_back("diffuse " + Text(l->Diffuse) + ", ambient " + Text(l->Ambient) +
                         ", position " + Floats(&l->Position.x, 3) + ", direction " +
                         Floats(&l->Direction.x, 3));
        return PassThroughDevice::SetLight(index, l);
    }
};

std::uint64_t Digest(const std::vector<BYTE>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u; // FNV-1a
    for (BYTE b : bytes)
        hash = (hash ^ b) * 0x100000001b3u;
    return hash;
}

// The log from `first` on, with the spy's structures after the calls that
// handed them. The figure's glyphs (a world matrix and a strip each) depend
// on the frame rate: each run of them is one line.
std::vector<std::string> Listing(std::size_t first, const StructureSpy* spy) {
    const std::vector<recording::Call>& calls = recording::Calls();
    std::vector<std::string> lines;
    std::size_t draws = 0, handed = 0;
    for (std::size_t i = 0; i < first; ++i)
        draws += calls[i].name == "DrawPrimitive";
    for (std::size_t i = first; i < calls.size(); ++i) {
        const recording::Call& call = calls[i];
        const bool glyph = call.name == "DrawPrimitive" && call.args.at(0) == D3DPT_TRIANGLESTRIP;
        std::string line = call.Text() + " on " + std::to_string(call.object);
        if (spy &&
            (call.name == "SetMaterial" || call.name == "SetTransform" || call.name == "SetLight"))
            line += " " + spy->handed.at(handed++);
        if (call.name == "DrawPrimitive") {
            if (!glyph) {
                char digest[32];
                std::snprintf(
                    digest, sizeof digest, " vertices %016llx",
                    static_cast<unsigned long long>(Digest(recording::DrawSnapshot(draws))));
                line += digest;
            }
            ++draws;
        }
        const bool glyphWorld = call.name == "SetTransform" && i + 1 < calls.size() &&
                                calls[i + 1].name == "DrawPrimitive" &&
                                calls[i + 1].args.at(0) == D3DPT_TRIANGLESTRIP;
        if (glyph || glyphWorld) {
            if (lines.empty() || lines.back() != "(glyphs)")
                lines.push_back("(glyphs)");
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

TEST_F(AppTest, BundledRunMakesTheDeviceCallsOfItsListing) {
    ASSERT_EQ(Build(), 1);
    std::vector<std::string> listing = Listing(0, nullptr);
    const std::size_t frameStart = recording::Calls().size();

    IDirect3DDevice8* device = g_device;
    StructureSpy spy(device);
    g_device = &spy;
    g_scene->RenderFrame();
    g_scene->RenderFrame();
    g_device = device;
    listing.push_back("---- two frames");
    for (std::string& line : Listing(frameStart, &spy))
        listing.push_back(std::move(line));
    const std::size_t teardownStart = recording::Calls().size();
    TearDownBuild();
    listing.push_back("---- teardown");
    for (std::string& line : Listing(teardownStart, nullptr))
        listing.push_back(std::move(line));

    std::string actual;
    for (const std::string& line : listing)
        actual += line + "\n";
    const std::string referencePath = QUARZEL_SOURCE_DIR "/tests/app/bundled_run.calls";
    std::ifstream in(referencePath);
    const std::string reference{std::istreambuf_iterator<char>(in), {}};
    if (actual == reference)
        return;
    const std::string actualPath = QUARZEL_BINARY_DIR "/bundled_run.calls";
    std::ofstream(actualPath) << actual;
    std::string difference;
    const std::string command = "diff -u '" + referencePath + "' '" + actualPath + "'";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            difference.append(chunk, n);
        pclose(pipe);
    }
    ADD_FAILURE() << "the bundled run's calls differ from its listing (the actual one is "
                  << actualPath << "):\n"
                  << difference;
}

} // namespace
