// Frames per second of the viewer's whole frame on the default model in an
// 800 x 600 window, and in the same run a bare OpenGL loop that draws the
// same triangles with the same states and the same text draws straight into
// a window of its own: the fastest this machine's GL can show that frame.
// The two take turns in short rounds, so that a change in the machine's load
// touches both alike; the medians of the rounds and their ratio are printed
// at the end. Starts its own Xvfb.
#define GL_GLEXT_PROTOTYPES 1

#include "app/globals.h"
#include "app/shell.h"
#include "bench/bench_frame_display.h"
#include "model/model3ds.h"
#include "model/texture_path.h"
#include "viewer/matrix4.h"
#include "viewer/viewer_scene.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kColorBits = 32;
constexpr int kRounds = 7;
constexpr int kFramesPerRound = 200;
constexpr int kWarmUpFrames = 20;
constexpr int kBatchTriangles = 21000; // the model's largest draw

using Clock = std::chrono::steady_clock;

std::vector<double> viewerFps;
std::vector<double> bareFps;
std::vector<double> bareViaFramebufferFps;

// ---- The default model as the viewer uploads it.

struct MeshGeometry {
    std::vector<float> vertices; // x, y, z, nx, ny, nz, u, v per vertex
    int triangles = 0;
    bool hasMaterial = false;
    float diffuse[3] = {1, 1, 1};
    std::string texturePath; // empty when the mesh is drawn untextured
};

std::vector<MeshGeometry> defaultModel;

// Reads data/kelvora.3ds through the program's own loader (its textures
// need the device that exists by now) and keeps what CreateBuffers would
// upload, with the texture files the loader found.
void LoadDefaultModel() {
    Model3ds model("data/kelvora.3ds");
    for (const MeshRecord& mesh : model.meshes) {
        MeshGeometry g;
        g.triangles = static_cast<int>(mesh.faceCount);
        bool textured = mesh.textured && mesh.texCoords;
        if (mesh.materialIndex >= 0 &&
            static_cast<size_t>(mesh.materialIndex) < model.materials.size()) {
            const MaterialRecord& m = model.materials[mesh.materialIndex];
            g.hasMaterial = true;
            std::copy(m.diffuse, m.diffuse + 3, g.diffuse);
            if (textured && m.mapFile[0]) {
                TextureLookup found = FindTextureFile("data/kelvora.3ds", m.mapFile);
                if (found.result == TextureLookup::Result::Found)
                    g.texturePath = found.path;
            }
        }
        for (std::uint32_t f = 0; f < mesh.faceCount; ++f)
            for (int k = 0; k < 3; ++k) {
                std::uint16_t c = mesh.faces[3 * f + k];
                const float* p = &mesh.vertices[3 * c];
                const float* n = &mesh.normals[3 * c];
                float u = textured ? mesh.texCoords[2 * c] : 0;
                float v = textured ? 1 - mesh.texCoords[2 * c + 1] : 0;
                g.vertices.insert(g.vertices.end(), {p[0], p[1], p[2], n[0], n[1], n[2], u, v});
            }
        defaultModel.push_back(std::move(g));
    }
}

// ---- The viewer, as its main loop runs it.

void ViewerFrame() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    g_scene->RenderFrame();
}

// ---- The bare loop.

// Direct3D's row-vector matrices are GL's column-major arrays; only the
// projection's depth range 0 ... 1 becomes GL's -1 ... 1.
Matrix4 DepthToGl(const Matrix4& projection) {
    Matrix4 remap;
    remap.m[2][2] = 2;
    remap.m[3][2] = -1;
    return Matrix4::Multiply(projection, remap);
}

Matrix4 Perspective() {
    Matrix4 p;
    const float s = 1 / std::tan(0.7853982f / 2);
    const float aspect = static_cast<float>(kWidth) / kHeight;
    std::memset(p.m, 0, sizeof p.m);
    p.m[0][0] = s / aspect;
    p.m[1][1] = s;
    p.m[2][2] = 100.0f / 99.9f;
    p.m[2][3] = 1;
    p.m[3][2] = -10.0f / 99.9f;
    return DepthToGl(p);
}

Matrix4 TextProjection() {
    Matrix4 p;
    p.m[0][0] = 1.0f / 400;
    p.m[1][1] = 1.0f / 300;
    p.m[2][2] = 0.5f;
    p.m[3][0] = -1;
    p.m[3][1] = -1;
    p.m[3][2] = 0.5f;
    return DepthToGl(p);
}

// An image file as a GL texture with a full mip chain; 0 when unreadable.
GLuint LoadTexture(const std::string& path) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded)
        return 0;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    if (!rgba)
        return 0;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    SDL_FreeSurface(rgba);
    return name;
}

struct BareMesh {
    GLuint buffer = 0;
    GLuint texture = 0;
    int triangles = 0;
    bool hasMaterial = false;
    float diffuse[4] = {1, 1, 1, 1};
};

struct GlyphVertex {
    float x, y, z;
    std::uint8_t rgba[4];
    float u, v;
};

class BareLoop {
  public:
    bool Start() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            return false;
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        // Where the viewer puts its client area.
        window_ = SDL_CreateWindow("bare", 20, 30, kWidth, kHeight,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_)
            return false;
        context_ = SDL_GL_CreateContext(window_);
        if (!context_)
            return false;
        SDL_GL_MakeCurrent(window_, context_);
        SDL_GL_SetSwapInterval(0);
        glViewport(0, 0, kWidth, kHeight);

        for (const MeshGeometry& g : defaultModel) {
            BareMesh mesh;
            glGenBuffers(1, &mesh.buffer);
            glBindBuffer(GL_ARRAY_BUFFER, mesh.buffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.vertices.size() * 4),
                         g.vertices.data(), GL_STATIC_DRAW);
            mesh.triangles = g.triangles;
            mesh.hasMaterial = g.hasMaterial;
            std::copy(g.diffuse, g.diffuse + 3, mesh.diffuse);
            if (!g.texturePath.empty())
                mesh.texture = LoadTexture(g.texturePath);
            meshes_.push_back(mesh);
        }

        fontTexture_ = LoadTexture("data/font.bmp");
        std::vector<GlyphVertex> glyphs;
        for (int g = 0; g < 256; ++g) {
            float left = (g % 16) / 16.0f, right = left + 1 / 16.0f;
            float bottom = (g / 16 + 1) / 16.0f, top = bottom - 1 / 16.0f;
            glyphs.push_back({0, 0, 0, {255, 255, 255, 255}, left, bottom});
            glyphs.push_back({0, 16, 0, {255, 255, 255, 255}, left, top});
            glyphs.push_back({16, 0, 0, {255, 255, 255, 255}, right, bottom});
            glyphs.push_back({16, 16, 0, {255, 255, 255, 255}, right, top});
        }
        glGenBuffers(1, &fontBuffer_);
        glBindBuffer(GL_ARRAY_BUFFER, fontBuffer_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(glyphs.size() * sizeof glyphs[0]),
                     glyphs.data(), GL_STATIC_DRAW);

        // The scene's fixed state: depth LESS, no culling, one directional
        // light from the eye with a 0.3 ambient term, no global ambient.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DITHER);
        const float black[4] = {0, 0, 0, 1};
        const float white[4] = {1, 1, 1, 1};
        const float ambient[4] = {0.3f, 0.3f, 0.3f, 1};
        const float towardLight[4] = {0, 0, -1, 0};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, black);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_POSITION, towardLight);
        glEnable(GL_LIGHT0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);

        // An off-screen target like the GL device's back buffer.
        glGenRenderbuffers(2, renderbuffers_);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[0]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers_[1]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  renderbuffers_[0]);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  renderbuffers_[1]);
        bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return complete;
    }

    // Shown, on top of the viewer's window, with its context current.
    void Show() {
        SDL_ShowWindow(window_);
        SDL_RaiseWindow(window_);
        SDL_GL_MakeCurrent(window_, context_);
    }
    void Hide() {
        glFinish();
        SDL_HideWindow(window_);
    }

    // Draws into the window, or into the off-screen target that is then
    // copied into the window, as the GL device presents.
    void Frame(const char* text, bool viaFramebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, viaFramebuffer ? framebuffer_ : 0);
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(&perspective_.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        Matrix4 world = OrbitWorldMatrix(0, 0, 5);
        glLoadMatrixf(&world.m[0][0]);
        glEnable(GL_LIGHTING);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        for (const BareMesh& mesh : meshes_) {
            if (mesh.hasMaterial) {
                glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mesh.diffuse);
                glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mesh.diffuse);
            }
            if (mesh.texture) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, mesh.texture);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            glBindBuffer(GL_ARRAY_BUFFER, mesh.buffer);
            glVertexPointer(3, GL_FLOAT, 32, reinterpret_cast<void*>(0));
            glNormalPointer(GL_FLOAT, 32, reinterpret_cast<void*>(12));
            glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<void*>(24));
            for (int drawn = 0; drawn < mesh.triangles; drawn += kBatchTriangles)
                glDrawArrays(GL_TRIANGLES, 3 * drawn,
                             3 * std::min(kBatchTriangles, mesh.triangles - drawn));
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisable(GL_LIGHTING);

        // The figure: one strip per character, blended as the font blends.
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(&textProjection_.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, fontTexture_);
        glBindBuffer(GL_ARRAY_BUFFER, fontBuffer_);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(GlyphVertex), reinterpret_cast<void*>(0));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(GlyphVertex), reinterpret_cast<void*>(12));
        glTexCoordPointer(2, GL_FLOAT, sizeof(GlyphVertex), reinterpret_cast<void*>(16));
        for (int i = 0; text[i]; ++i) {
            Matrix4 at;
            at.m[3][0] = static_cast<float>(i * 11);
            at.m[3][1] = 584;
            glLoadMatrixf(&at.m[0][0]);
            glDrawArrays(GL_TRIANGLE_STRIP, 4 * (text[i] - 32), 4);
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);

        if (viaFramebuffer) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        }
        SDL_GL_SwapWindow(window_);
    }

    ~BareLoop() {
        if (context_) {
            for (const BareMesh& mesh : meshes_) {
                glDeleteBuffers(1, &mesh.buffer);
                glDeleteTextures(1, &mesh.texture);
            }
            glDeleteBuffers(1, &fontBuffer_);
            glDeleteTextures(1, &fontTexture_);
            glDeleteFramebuffers(1, &framebuffer_);
            glDeleteRenderbuffers(2, renderbuffers_);
            SDL_GL_DeleteContext(context_);
        }
        if (window_)
            SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

  private:
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    std::vector<BareMesh> meshes_;
    GLuint fontTexture_ = 0;
    GLuint fontBuffer_ = 0;
    GLuint framebuffer_ = 0;
    GLuint renderbuffers_[2] = {};
    Matrix4 perspective_ = Perspective();
    Matrix4 textProjection_ = TextProjection();
};

std::unique_ptr<BareLoop> bare;

double Measure(benchmark::State& state, const std::function<void()>& frame) {
    for (int i = 0; i < kWarmUpFrames; ++i)
        frame();
    Clock::time_point start = Clock::now();
    for (auto _ : state)
        frame();
    glFinish();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    return static_cast<double>(state.iterations()) / seconds;
}

void BM_ViewerFrame(benchmark::State& state) {
    // The bare loop's window is hidden between its rounds: the viewer's is
    // the one on the screen.
    viewerFps.push_back(Measure(state, ViewerFrame));
}

// As many characters as the viewer's figure shows at these rates ("123.4").
void BM_BareGlFrame(benchmark::State& state) {
    bare->Show();
    bareFps.push_back(Measure(state, [] { bare->Frame("123.4", false); }));
    bare->Hide();
}

// The same through an off-screen target: what the device's way of
// presenting costs by itself.
void BM_BareGlFrameViaFramebuffer(benchmark::State& state) {
    bare->Show();
    bareViaFramebufferFps.push_back(Measure(state, [] { bare->Frame("123.4", true); }));
    bare->Hide();
}

double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// --steady-frame: the viewer as started in the working directory (on the
// DISPLAY given), its median frame once warm and then its first frame, in
// milliseconds on standard output; for bench_startup's floor of a first
// frame.
int SteadyFrame() {
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    ResetGlobals();
    g_colorBits = kColorBits;
    if (!CreateWindowDeviceAndScene("Quarzel", kWidth, kHeight, kColorBits, 0))
        return 1;
    constexpr int kWarm = 3;
    constexpr int kTimed = 7;
    std::vector<double> ms;
    double first = 0;
    for (int i = 0; i < kWarm + kTimed; ++i) {
        const Clock::time_point start = Clock::now();
        ViewerFrame();
        glFinish();
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i == 0)
            first = took;
        if (i >= kWarm)
            ms.push_back(took);
    }
    std::printf("%.1f %.1f\n", Median(ms), first);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--steady-frame") == 0)
        return SteadyFrame();
    benchmark::Initialize(&argc, argv);
    // The program reads data/ below its working directory.
    if (chdir(QUARZEL_SOURCE_DIR) != 0) {
        std::perror(QUARZEL_SOURCE_DIR);
        return 1;
    }
    benchdisplay::PrivateDisplay display(1280, 1024);
    if (!display.X()) {
        std::fprintf(stderr, "bench_frame: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display.Name().c_str(), 1);
    // As the program's own entry point sets SDL up around WinMain.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_frame: %s\n", SDL_GetError());
        return 1;
    }

    ResetGlobals();
    g_colorBits = kColorBits;
    g_vsync = 0;
    if (!CreateWindowDeviceAndScene("Quarzel", kWidth, kHeight, kColorBits, 0)) {
        std::fprintf(stderr, "bench_frame: the viewer did not start\n");
        return 1;
    }
    LoadDefaultModel();
    bare = std::make_unique<BareLoop>();
    if (!bare->Start()) {
        std::fprintf(stderr, "bench_frame: no OpenGL window for the bare loop\n");
        return 1;
    }
    int triangles = 0;
    for (const MeshGeometry& g : defaultModel)
        triangles += g.triangles;
    std::printf("default model: %zu meshes, %d triangles, 800 x 600\n", defaultModel.size(),
                triangles);

    for (int round = 0; round < kRounds; ++round) {
        std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("BM_BareGlFrame" + suffix).c_str(), BM_BareGlFrame)
            ->Iterations(kFramesPerRound)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_BareGlFrameViaFramebuffer" + suffix).c_str(),
                                     BM_BareGlFrameViaFramebuffer)
            ->Iterations(kFramesPerRound)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ViewerFrame" + suffix).c_str(), BM_ViewerFrame)
            ->Iterations(kFramesPerRound)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    bare.reset();
    delete g_scene;
    g_scene = nullptr;
    DestroyWindowAndDevice();
    SDL_Quit();

    double viewer = Median(viewerFps);
    double bareLoop = Median(bareFps);
    double viaFramebuffer = Median(bareViaFramebufferFps);
    if (viewer > 0 && bareLoop > 0 && viaFramebuffer > 0) {
        std::printf("viewer frame: %.1f fps, bare OpenGL loop: %.1f fps, ratio %.3f (target 0.9)\n",
                    viewer, bareLoop, viewer / bareLoop);
        std::printf("bare loop through an off-screen target and a copy, as the device presents: "
                    "%.1f fps, viewer ratio to it %.3f\n",
                    viaFramebuffer, viewer / viaFramebuffer);
    }
    return 0;
}
