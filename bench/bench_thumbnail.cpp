// What a file manager pays per thumbnail: the Exec line of the installed
// thumbnailer entry, run as the thumbnail services run it (%o the PNG, %s
// the size, %i the model's URI), with no display. For the bundled model and
// a generated one of 32 meshes x 65,000 faces (2.08 M triangles), at 128
// (normal) and 256 (large): process start to exit with the file written,
// and the process's peak resident memory (ru_maxrss). Medians are printed
// at the end.
//
// --viewer=PATH measures another build; --entry=PATH another entry file
// (e.g. an older one, for a before-and-after with its own command line).
#include "bench/grid_model.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Turns the thumbnailer entry's command line into child processes and times them. The words of the
// Exec line become an argument list per model and size, and each registered benchmark forks one
// child, waits for it and stores a Sample under the case's name. The samples map is the only link
// between the benchmarks and the summary, so the medians are read after the run has filled it.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An odd number, so the median is one of the measured runs when none fails.
constexpr int kRounds = 5;
constexpr int kLargeMeshes = 32;

struct Sample {
    double seconds = 0;
    double peakMiB = 0;
};
// Keyed by model and size, such as large_256; only runs that wrote their file are added.
std::map<std::string, std::vector<Sample>> samples;

// The entry's Exec line split at spaces (it holds no quotes).
std::vector<std::string> ExecLine(const fs::path& entry) {
    std::ifstream in(entry);
    for (std::string line; std::getline(in, line);) {
        // The match is at the start of the line, so a TryExec= line is passed over; the first
        // Exec= line wins.
        if (!line.starts_with("Exec="))
            continue;
        std::istringstream words(line.substr(5));
        std::vector<std::string> argv;
        for (std::string word; words >> word;)
            argv.push_back(word);
        return argv;
    }
    // Also the result for a file that can't be opened; main stops on an empty list.
    return {};
}

// Replaces codes anywhere inside a word, so with size 128 a word --size=%s would become
// --size=128. Both %i and %u give the URI.
std::string Substitute(std::string word, const std::string& out, int size, const std::string& uri) {
    const std::pair<std::string, std::string> codes[] = {
        {"%o", out}, {"%s", std::to_string(size)}, {"%i", uri}, {"%u", uri}};
    for (const auto& [code, value] : codes)
        for (std::size_t at; (at = word.find(code)) != std::string::npos;)
            word.replace(at, code.size(), value);
    return word;
}

// Runs argv to its end with no display; false unless it exited 0.
bool RunToEnd(const std::vector<std::string>& argv, Sample* sample) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    // The names are compared with their equals sign, so other variables that merely begin with
    // DISPLAY are kept.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY="))
            envStrings.push_back(entry);
    }
    // The pointers are taken only once envStrings is complete: a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> env;
    for (std::string& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);
    // Taken before fork, so creating the process and loading the program count as well.
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stderr);
        // execve does not search PATH, so the first word has to be a path to the program.
        execve(args[0], args.data(), env.data());
        // Reached only when execve fails. _exit leaves without flushing the stdio buffers copied
        // from the parent, and 127 makes the run count as failed.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 hands back the usage of the child it waited for; the RUSAGE_CHILDREN maximum would let
    // a large model hide the smaller peaks after it.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return false;
    sample->seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Linux gives ru_maxrss in KiB: 153600 becomes 150 MiB.
    sample->peakMiB = usage.ru_maxrss / 1024.0;
    // A child ended by a signal has not exited in this sense, so a crash is a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Thumbnail(benchmark::State& state, const std::string& name, std::vector<std::string> argv,
               const fs::path& out) {
    for (auto _ : state) {
        // The rounds share one output path; a file left by the round before would otherwise pass
        // the exists check.
        fs::remove(out);
        Sample sample;
        if (!RunToEnd(argv, &sample) || !fs::exists(out)) {
            state.SkipWithError("no thumbnail was written");
            break;
        }
        state.SetIterationTime(sample.seconds);
        state.counters["peak_MiB"] = sample.peakMiB;
        samples[name].push_back(sample);
    }
}

double Median(const std::string& name, double Sample::*field) {
    std::vector<double> v;
    for (const Sample& s : samples[name])
        v.push_back(s.*field);
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // For an even count this is the upper of the two middle values: of 4 samples, the third.
    return v[v.size() / 2];
}

// Takes --name=VALUE out of argv.
std::string TakeOption(int& argc, char** argv, const char* name, std::string fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).starts_with(prefix)) {
            fallback = argv[i] + prefix.size();
            // Closes the gap so that the benchmark library, which rejects arguments it doesn't
            // know, never sees the option. Only the first occurrence is taken.
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const std::string viewer = TakeOption(argc, argv, "viewer", QUARZEL_BINARY);
    const fs::path entry =
        TakeOption(argc, argv, "entry", QUARZEL_SOURCE_DIR "/tools/desktop/quarzel.thumbnailer");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::vector<std::string> exec = ExecLine(entry);
    if (exec.empty()) {
        std::fprintf(stderr, "bench_thumbnail: no Exec line in %s\n", entry.c_str());
        return 1;
    }
    exec[0] = viewer;
    std::printf("viewer: %s\nentry: %s\n", viewer.c_str(), entry.c_str());

    const fs::path dir =
        fs::temp_directory_path() / ("quarzel-thumbnail-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "large");
    // Layers of grids, as the start-up bench draws them.
    const std::vector<std::uint8_t> large =
        gridmodel::Model(kLargeMeshes, [](int mesh, int column, int row) {
            float x = -1.5f + 3.0f * column / gridmodel::kColumns;
            float z = -1.0f + 2.0f * row / gridmodel::kRows;
            return chunkwriter::Vec3{x, 0.01f * mesh, z};
        });
    if (!gridmodel::Write((dir / "large").string(), "grid.3ds", large)) {
        std::fprintf(stderr, "bench_thumbnail: the large model could not be written\n");
        return 1;
    }
    const std::pair<std::string, fs::path> models[] = {
        {"bundled", fs::path(QUARZEL_SOURCE_DIR) / "data" / "kelvora.3ds"},
        {"large", dir / "large" / "grid.3ds"},
    };
    const int sizes[] = {128, 256};
    std::vector<std::string> names;
    // Rounds are the outer loop, so the cases take turns and a change in the machine's load is
    // spread over them.
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& [model, path] : models) {
            for (int size : sizes) {
                const std::string name = model + "_" + std::to_string(size);
                if (round == 0)
                    names.push_back(name);
                const fs::path out = dir / (name + ".png");
                std::vector<std::string> args = {viewer};
                // Starts at 1 because word 0 is the entry's own program, whose place the viewer
                // takes.
                for (std::size_t i = 1; i < exec.size(); ++i)
                    args.push_back(
                        Substitute(exec[i], out.string(), size, "file://" + path.string()));
                // The lambda holds copies, as it runs only after these loop variables are gone.
                benchmark::RegisterBenchmark(
                    ("BM_Thumbnail/" + name + "/round:" + std::to_string(round)).c_str(),
                    [name, args, out](benchmark::State& state) {
                        Thumbnail(state, name, args, out);
                    })
                    ->Iterations(1)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Has to follow the run, since the children read the large model from here and write their
    // images here.
    fs::remove_all(dir);

    std::printf("\nmedians of %d rounds: start to thumbnail written, peak resident memory\n",
                kRounds);
    for (const std::string& name : names)
        std::printf("  %-12s %8.1f ms %8.1f MiB\n", name.c_str(),
                    Median(name, &Sample::seconds) * 1e3, Median(name, &Sample::peakMiB));
    return 0;
}
