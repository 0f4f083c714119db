// Time from process start to the first presented frame: the built viewer
// starts in a fresh directory (the repository's data files, a windowed
// 800 x 600 setting) on a private Xvfb with a black root window, and the
// screen is read about every half millisecond until the model shows in the
// middle of the window. Starts its own Xvfb.
#include "bench/bench_frame_display.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The window's client area starts at (20, 30); its middle is the model's.
constexpr int kProbeX = 20 + 400 - 32;
constexpr int kProbeY = 30 + 300 - 32;
constexpr int kProbeSize = 64;
// A corner of the client area that the model never reaches: black in a
// drawn frame, so a window that merely appears in some colour is no frame.
constexpr int kCornerX = 20 + 800 - 24;
constexpr int kCornerY = 30 + 600 - 24;
constexpr int kCornerSize = 16;
constexpr double kTimeoutSeconds = 60;

// The program's working directory: the repository's data files, and a
// settings file that asks no question.
fs::path RunDirectory() {
    fs::path dir = fs::temp_directory_path() / ("quarzel-startup-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "data");
    for (const fs::directory_entry& e : fs::directory_iterator(QUARZEL_SOURCE_DIR "/data"))
        if (e.path().filename() != "init.txt")
            fs::create_symlink(e.path(), dir / "data" / e.path().filename());
    std::ofstream(dir / "data" / "init.txt")
        << "width = 800\nheight = 600\ncolorbit = 32\nfullscreen = n\nlanguage = 0\n";
    return dir;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    benchdisplay::PrivateDisplay display(1024, 768);
    if (!display.X()) {
        state.SkipWithError("no private Xvfb");
        return;
    }
    fs::path dir = RunDirectory();
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        pid_t pid =
            benchdisplay::Spawn({QUARZEL_BINARY}, {"DISPLAY=" + display.Name()}, dir.c_str());
        if (pid <= 0) {
            state.SkipWithError("the viewer could not be started");
            break;
        }
        bool shown = false;
        while (!shown && Clock::now() - start < std::chrono::duration<double>(kTimeoutSeconds)) {
            shown = display.LitPixels(kProbeX, kProbeY, kProbeSize) > kProbeSize * kProbeSize / 8 &&
                    display.LitPixels(kCornerX, kCornerY, kCornerSize) == 0;
            if (!shown)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        benchdisplay::Stop(pid);
        if (!shown) {
            state.SkipWithError("no frame appeared");
            break;
        }
        state.SetIterationTime(seconds);
        // The next start begins on a black screen again.
        Clock::time_point gone = Clock::now();
        while (display.LitPixels(kProbeX, kProbeY, kProbeSize) > 0 &&
               Clock::now() - gone < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fs::remove_all(dir);
}

} // namespace

BENCHMARK(BM_StartupToFirstFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
