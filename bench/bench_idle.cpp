// The processor time an idle viewer takes: started in an 800 x 600 window on
// a private Xvfb, left alone for a few seconds, then its user and system
// time (all threads) over 10 s, in cores. The bundled model runs its loop as
// fast as it can; a model named on the command line is paced and rests,
// unless --no-vsync.
#include "bench/bench_frame_display.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double kSettleSeconds = 3;
constexpr double kMeasuredSeconds = 10;

// utime + stime of the process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15) {
            stime = std::stod(field);
            break;
        }
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double IdleCores(const std::string& display, const std::vector<std::string>& argv,
                 const fs::path& dir) {
    const pid_t pid = benchdisplay::Spawn(argv, {"DISPLAY=" + display}, dir.c_str());
    if (pid <= 0)
        return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
    const double before = CpuSeconds(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasuredSeconds));
    const double after = CpuSeconds(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchdisplay::Stop(pid);
    return before < 0 || after < 0 ? -1 : (after - before) / wall;
}

} // namespace

int main(int argc, char** argv) {
    std::string viewer = QUARZEL_BINARY;
    if (argc > 1 && std::strncmp(argv[1], "--viewer=", 9) == 0)
        viewer = argv[1] + 9;
    benchdisplay::PrivateDisplay display(1024, 768);
    if (!display.X()) {
        std::fprintf(stderr, "bench_idle: Xvfb did not start\n");
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("quarzel-idle-" + std::to_string(getpid()));
    fs::create_directories(dir / "data");
    for (const fs::directory_entry& e : fs::directory_iterator(QUARZEL_SOURCE_DIR "/data"))
        if (e.path().filename() != "init.txt")
            fs::create_symlink(e.path(), dir / "data" / e.path().filename());
    std::ofstream(dir / "data" / "init.txt")
        << "width = 800\nheight = 600\ncolorbit = 32\nfullscreen = n\nlanguage = 0\n";
    const std::string named = (dir / "data" / "kelvora.3ds").string();
    struct Case {
        const char* name;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"bundled", {viewer}},
        {"named", {viewer, named}},
        {"named --no-vsync", {viewer, "--no-vsync", named}},
    };
    std::printf("viewer: %s\nidle processor time over %.0f s, in cores:\n", viewer.c_str(),
                kMeasuredSeconds);
    for (const Case& c : cases) {
        const double cores = IdleCores(display.Name(), c.argv, dir);
        std::printf("  %-18s %5.2f%s\n", c.name, cores,
                    std::strcmp(c.name, "named") == 0 ? "  (target 0.5 or less)" : "");
        std::fflush(stdout);
    }
    fs::remove_all(dir);
    return 0;
}
