// Time from process start to the first presented frame, and the resident
// memory at that moment, of three programs in a 800 x 600 window: the
// viewer on its default model, the viewer on a generated model of 32
// meshes x 65,000 faces (2.08 M triangles, with textures), and a minimal
// SDL2 + GL program that presents one triangle (the floor every viewer
// pays: process, X connection, GL context). Each starts in a fresh
// directory on a private Xvfb with a black root window; the screen is read
// about every half millisecond until the middle of the window shows the
// frame, and then VmHWM and VmRSS are read from /proc. The three take turns
// in each round, so that a change in the machine's load touches all alike;
// the medians of the rounds are printed at the end with the targets.
// Beside them, twice a round, quarzel --render of the default model at
// 256 x 256 with no display: process start to the file written.
#include "bench/bench_frame_display.h"
#include "bench/grid_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr int kLargeMeshes = 32;
constexpr double kLargeTriangles = double(kLargeMeshes) * gridmodel::kFacesPerMesh;

// The window's client area starts at (20, 30); its middle is the model's.
constexpr int kProbeX = 20 + 400 - 32;
constexpr int kProbeY = 30 + 300 - 32;
constexpr int kProbeSize = 64;
// A corner of the client area that no model reaches: black in a drawn
// frame, so a window that merely appears in some colour is no frame.
constexpr int kCornerX = 20 + 800 - 24;
constexpr int kCornerY = 30 + 600 - 24;
constexpr int kCornerSize = 16;
constexpr double kTimeoutSeconds = 60;

struct Sample {
    double seconds = 0;
    double hwmMiB = 0;
    double rssMiB = 0;
    double cpuSeconds = 0; // user and system time of all threads, for a loaded machine
    // Shader cache entries a start with a cold cache left: the compiled
    // pieces of code its first frames needed.
    double cacheEntries = 0;
};
std::map<std::string, std::vector<Sample>> samples;

benchdisplay::PrivateDisplay* display = nullptr;

// A working directory: the repository's data files and a settings file
// that asks no question; with `largeModel`, the generated model and its
// textures in place of the default ones.
fs::path RunDirectory(const std::string& name, bool largeModel) {
    fs::path dir =
        fs::temp_directory_path() / ("quarzel-startup-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    // The generated model brings its own textures: of the repository's
    // files it takes only the font.
    for (const fs::directory_entry& e : fs::directory_iterator(QUARZEL_SOURCE_DIR "/data"))
        if (e.path().filename() != "init.txt" && (!largeModel || e.path().filename() == "font.bmp"))
            fs::create_symlink(e.path(), dir / "data" / e.path().filename());
    std::ofstream(dir / "data" / "init.txt")
        << "width = 800\nheight = 600\ncolorbit = 32\nfullscreen = n\nlanguage = 0\n";
    if (largeModel) {
        // Layers of grids facing the eye, filling the middle of the window
        // at the camera's starting distance and leaving its corners black.
        std::vector<std::uint8_t> model =
            gridmodel::Model(kLargeMeshes, [](int mesh, int column, int row) {
                float x = -1.5f + 3.0f * column / gridmodel::kColumns;
                float z = -1.0f + 2.0f * row / gridmodel::kRows;
                return chunkwriter::Vec3{x, 0.01f * mesh, z};
            });
        if (!gridmodel::Write((dir / "data").string(), "kelvora.3ds", model))
            return {};
    }
    return dir;
}

// VmHWM and VmRSS of a running process, in MiB.
bool ResidentMemory(pid_t pid, Sample* sample) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    int found = 0;
    for (double kib; status >> key;) {
        if (key == "VmHWM:" && status >> kib) {
            sample->hwmMiB = kib / 1024;
            ++found;
        } else if (key == "VmRSS:" && status >> kib) {
            sample->rssMiB = kib / 1024;
            ++found;
        }
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the name in parentheses: utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(std::min(text.size(), text.rfind(')') + 2)));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12)
            ticks += std::stod(field);
    sample->cpuSeconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    return found == 2;
}

// Mesa's shader cache: a warm one kept per program and filled by a first
// run, or a cold one made empty for every start (as in a sandbox without a
// writable cache).
enum class Cache { Warm, Cold };

fs::path CacheDirectory(const std::string& name) {
    return fs::temp_directory_path() /
           ("quarzel-startup-" + std::to_string(getpid()) + "-cache-" + name);
}

// One start until the frame is on the screen; false when none came.
bool StartOnce(const std::string& name, const std::vector<std::string>& argv, const fs::path& dir,
               Cache cache, Sample* sample) {
    const fs::path cacheDir = CacheDirectory(name);
    if (cache == Cache::Cold)
        fs::remove_all(cacheDir);
    fs::create_directories(cacheDir);
    Clock::time_point start = Clock::now();
    pid_t pid = benchdisplay::Spawn(argv,
                                    {"DISPLAY=" + display->Name(),
                                     "MESA_SHADER_CACHE_DIR=" + cacheDir.string(),
                                     "MESA_GLSL_CACHE_DIR=" + cacheDir.string()},
                                    dir.c_str());
    if (pid <= 0)
        return false;
    bool shown = false;
    while (!shown && Clock::now() - start < std::chrono::duration<double>(kTimeoutSeconds)) {
        shown = display->LitPixels(kProbeX, kProbeY, kProbeSize) > kProbeSize * kProbeSize / 8 &&
                display->LitPixels(kCornerX, kCornerY, kCornerSize) == 0;
        if (!shown)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    sample->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool measured = shown && ResidentMemory(pid, sample);
    benchdisplay::Stop(pid);
    if (cache == Cache::Cold) {
        // Some entries are written as the program ends.
        std::error_code error;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(cacheDir, error))
            if (e.is_regular_file() && e.path().filename() != "index")
                ++sample->cacheEntries;
    }
    // The next start begins on a black screen again.
    Clock::time_point gone = Clock::now();
    while (display->LitPixels(kProbeX, kProbeY, kProbeSize) > 0 &&
           Clock::now() - gone < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return measured;
}

void StartToFirstFrame(benchmark::State& state, const std::string& name,
                       const std::vector<std::string>& argv, const fs::path& dir, Cache cache) {
    for (auto _ : state) {
        Sample sample;
        if (!StartOnce(name, argv, dir, cache, &sample)) {
            state.SkipWithError("no frame appeared");
            break;
        }
        state.SetIterationTime(sample.seconds);
        state.counters["VmHWM_MiB"] = sample.hwmMiB;
        state.counters["VmRSS_MiB"] = sample.rssMiB;
        samples[name].push_back(sample);
    }
}

double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The part of a first frame no viewer avoids beyond the floor: reading the
// model's files with a warm page cache, and one steady frame of the model
// in the viewer's window (bench_frame --steady-frame), medians of 5.
double ReadMilliseconds(const fs::path& dir) {
    std::vector<double> ms;
    for (int i = 0; i < 6; ++i) {
        const Clock::time_point start = Clock::now();
        std::size_t bytes = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(dir / "data")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::vector<char> all((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
            bytes += all.size();
        }
        if (i > 0 && bytes > 0) // the first run warms the page cache
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return MedianOf(ms);
}

double SteadyFrameMilliseconds(const fs::path& dir) {
#ifdef BENCH_FRAME_BINARY
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const std::string command = "cd '" + dir.string() + "' && DISPLAY=" + display->Name() +
                                    " '" BENCH_FRAME_BINARY "' --steady-frame 2>/dev/null";
        FILE* out = popen(command.c_str(), "r");
        double value = 0;
        if (out && std::fscanf(out, "%lf", &value) == 1)
            ms.push_back(value);
        if (out)
            pclose(out);
    }
    return MedianOf(ms);
#else
    (void)dir;
    return 0;
#endif
}

// A program of that name on the PATH.
bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// quarzel --render OUT --size 256x256, without any display, until it has
// ended with the file written.
void StartToFileWritten(benchmark::State& state, const std::string& viewer, const fs::path& dir) {
    const fs::path out = dir / "render.png";
    for (auto _ : state) {
        fs::remove(out);
        Clock::time_point start = Clock::now();
        pid_t pid = benchdisplay::Spawn({viewer, "--render", out.string(), "--size", "256x256"},
                                        {"DISPLAY=", "WAYLAND_DISPLAY="}, dir.c_str());
        // A build without --render would run on: it is stopped at the timeout.
        int status = -1;
        bool ended = false;
        while (pid > 0 && !ended &&
               Clock::now() - start < std::chrono::duration<double>(kTimeoutSeconds)) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (pid > 0 && !ended)
            benchdisplay::Stop(pid);
        Sample sample;
        sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(out)) {
            state.SkipWithError("no image was written");
            break;
        }
        state.SetIterationTime(sample.seconds);
        samples["render_256"].push_back(sample);
    }
}

double Median(const std::string& name, double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : samples[name])
        v.push_back(s.*field);
    return MedianOf(v);
}

} // namespace

int main(int argc, char** argv) {
    // --viewer=PATH measures another build of the viewer, to compare two;
    // --peer f3d measures f3d on the large model beside it.
    std::string viewer = QUARZEL_BINARY;
    std::string peerName;
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--viewer=", 0) == 0)
            viewer = arg.substr(std::strlen("--viewer="));
        else if (arg == "--peer" && i + 1 < argc)
            peerName = argv[++i];
        else
            rest.push_back(argv[i]);
    }
    argc = static_cast<int>(rest.size());
    argv = rest.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("viewer: %s\n", viewer.c_str());
    benchdisplay::PrivateDisplay privateDisplay(1024, 768);
    if (!privateDisplay.X()) {
        std::fprintf(stderr, "bench_startup: Xvfb did not start\n");
        return 1;
    }
    display = &privateDisplay;
    const fs::path defaultDir = RunDirectory("default", false);
    const fs::path largeDir = RunDirectory("large", true);
    if (defaultDir.empty() || largeDir.empty()) {
        std::fprintf(stderr, "bench_startup: the run directories could not be written\n");
        return 1;
    }
    struct Program {
        std::string name;
        std::vector<std::string> argv;
        fs::path dir;
        Cache cache = Cache::Warm;
    };
    std::vector<Program> programs = {
        {"floor", {BENCH_FLOOR_BINARY}, defaultDir},
        {"default_model", {viewer}, defaultDir},
        {"large_model", {viewer}, largeDir},
        {"floor_cold", {BENCH_FLOOR_BINARY}, defaultDir, Cache::Cold},
        {"default_cold", {viewer}, defaultDir, Cache::Cold},
        {"large_cold", {viewer}, largeDir, Cache::Cold},
    };
    // --peer f3d: the same large model in f3d, when it is installed, on the
    // black the frame is told by (f3d's own background is grey).
    const bool peer = peerName == "f3d" && Installed("f3d");
    if (peer)
        programs.push_back({"f3d_large",
                            {"f3d", "--resolution=800,600", "--position=20,30", "--bg-color=0,0,0",
                             (largeDir / "data" / "kelvora.3ds").string()},
                            largeDir});
    // The warm caches are filled first.
    for (const Program& p : programs) {
        Sample ignored;
        if (p.cache == Cache::Warm)
            StartOnce(p.name, p.argv, p.dir, p.cache, &ignored);
    }
    for (int round = 0; round < kRounds; ++round) {
        for (const Program& p : programs) {
            benchmark::RegisterBenchmark(
                ("BM_StartToFirstFrame/" + p.name + "/round:" + std::to_string(round)).c_str(),
                [p](benchmark::State& state) {
                    StartToFirstFrame(state, p.name, p.argv, p.dir, p.cache);
                })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark(
            ("BM_StartToFileWritten/render_256/round:" + std::to_string(round)).c_str(),
            [&viewer, &defaultDir](benchmark::State& state) {
                StartToFileWritten(state, viewer, defaultDir);
            })
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    const double readMs = ReadMilliseconds(largeDir);
    const double steadyMs = SteadyFrameMilliseconds(largeDir);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(defaultDir);
    fs::remove_all(largeDir);
    for (const Program& p : programs)
        fs::remove_all(CacheDirectory(p.name));

    std::printf("\nmedians of %d rounds: start to first frame, VmHWM, VmRSS, processor time\n",
                kRounds);
    for (const Program& p : programs)
        std::printf("  %-14s %7.1f ms %8.1f MiB %8.1f MiB %7.0f ms\n", p.name.c_str(),
                    Median(p.name, &Sample::seconds) * 1e3, Median(p.name, &Sample::hwmMiB),
                    Median(p.name, &Sample::rssMiB), Median(p.name, &Sample::cpuSeconds) * 1e3);
    const double floorMs = Median("floor", &Sample::seconds) * 1e3;
    const double floorRss = Median("floor", &Sample::rssMiB);
    const double floorHwm = Median("floor", &Sample::hwmMiB);
    const double largeRss = Median("large_model", &Sample::rssMiB);
    const double largeHwm = Median("large_model", &Sample::hwmMiB);
    if (floorMs > 0 && largeRss > 0) {
        const double mib = 1024.0 * 1024.0;
        std::printf("large model, %.2f M triangles: %.1f B/triangle resident above the floor "
                    "(peak %.1f); %.0f MiB resident (target 100 B and 300 MiB or less)\n",
                    kLargeTriangles / 1e6, (largeRss - floorRss) * mib / kLargeTriangles,
                    (largeHwm - floorHwm) * mib / kLargeTriangles, largeRss);
        const double largeMs = Median("large_model", &Sample::seconds) * 1e3;
        const double least = floorMs + readMs + steadyMs;
        std::printf("large model first frame: %.1f ms; floor + warm read (%.1f) + one steady "
                    "frame (%.1f) = %.1f ms: %.2f x (target 1.2 or less)\n",
                    largeMs, readMs, steadyMs, least, least > 0 ? largeMs / least : 0);
        const double peerMs = Median("f3d_large", &Sample::seconds) * 1e3;
        if (peer && peerMs > 0)
            std::printf("--peer f3d: %.1f ms to its first frame of the large model; the viewer's "
                        "is %.2f x (target 0.25 or less)\n",
                        peerMs, largeMs / peerMs);
        else if (peer)
            std::printf("--peer f3d: no frame of f3d was seen\n");
        else
            std::printf("--peer f3d: %s\n",
                        peerName == "f3d" ? "f3d is not installed" : "not asked for");
        std::printf("default model first frame: %.2f x the floor's (target 1.1 or less)\n",
                    Median("default_model", &Sample::seconds) * 1e3 / floorMs);
        const double floorPenalty = (Median("floor_cold", &Sample::seconds) - floorMs / 1e3) * 1e3;
        for (const char* name : {"default", "large"}) {
            const std::string warm =
                std::string(name) == "default" ? "default_model" : "large_model";
            const double penalty = (Median(std::string(name) + "_cold", &Sample::seconds) -
                                    Median(warm, &Sample::seconds)) *
                                   1e3;
            std::printf("%s model, cold shader cache: +%.1f ms against the floor's +%.1f ms: "
                        "%.2f x (target 2 or less); %.0f cache entries written against the "
                        "floor's %.0f\n",
                        name, penalty, floorPenalty, floorPenalty > 0 ? penalty / floorPenalty : 0,
                        Median(std::string(name) + "_cold", &Sample::cacheEntries),
                        Median("floor_cold", &Sample::cacheEntries));
        }
    }
    std::printf("--render 256 x 256, median of %zu: %.1f ms to the file written, beside the "
                "viewer's %.1f ms to its first frame (target 150 or less, and no more than "
                "the viewer's)\n",
                samples["render_256"].size(), Median("render_256", &Sample::seconds) * 1e3,
                Median("default_model", &Sample::seconds) * 1e3);
    return 0;
}
