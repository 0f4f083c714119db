// quarzel --render as a process, where its promises about OUT hold or
// break: a file size limit, names that are not pictures, OUT naming the
// model, other users' files beside OUT, stop signals during a slow render,
// and a standard error nobody reads. No display is needed.
#include "tools/chunk_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace cw = chunkwriter;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Outcome {
    int status = -1;        // the exit status; -1 when ended by a signal
    int signal = 0;         // the signal that ended it
    std::string err;        // standard error, when it was kept
    double stopSeconds = 0; // from the stop signal to the end
};

struct Launch {
    std::vector<std::string> args;
    std::optional<rlim_t> fileSizeLimit;
    int stopSignal = 0;        // sent once the render is under way
    bool stderrUnread = false; // a pipe whose reader is gone
};

// A triangle whose texture is nowhere: one warning on standard error.
std::vector<std::uint8_t> TriangleWithoutItsTexture() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "skin", .diffuse = cw::Rgb{200, 100, 50}, .mapFile = "gone.bmp"});
        w.Object({.name = "tri",
                  .vertices = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}},
                  .faces = {{0, 1, 2}},
                  .groups = {{"skin", {0}}},
                  .texCoords = {{0, 0}, {1, 0}, {0, 1}}});
    });
}

// Slow to draw and small to store: meshes of one big triangle drawn over
// and over, each copy filling most of the picture.
std::vector<std::uint8_t> Overdrawn() {
    return cw::Model([](cw::Writer& w) {
        w.Material({.name = "grey", .diffuse = cw::Rgb{128, 128, 128}});
        for (int m = 0; m < 8; ++m) {
            cw::MeshSpec mesh;
            mesh.name = "layer" + std::to_string(m);
            mesh.vertices = {{-1, -1, 0.01f * m}, {1, -1, 0.01f * m}, {0, 1, 0.01f * m}};
            mesh.faces.assign(65000, {0, 1, 2});
            mesh.groups = {{"grey", {}}};
            w.Object(mesh);
        }
    });
}

class RenderOutputTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quarzel-output-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::set<std::string> Entries() const {
        std::set<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir_))
            names.insert(e.path().filename().string());
        return names;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    void WriteModel(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        ASSERT_TRUE(cw::WriteFile((dir_ / name).string(), bytes));
    }

    // Runs quarzel in the test's folder with no display.
    Outcome Run(const Launch& launch) const {
        const std::string errPath = (dir_.parent_path() / (dir_.filename().string() + ".err"));
        int pipeFds[2] = {-1, -1};
        if (launch.stderrUnread && pipe(pipeFds) != 0)
            return {};
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir_.c_str()) != 0)
                _exit(126);
            int err = -1;
            if (launch.stderrUnread) {
                close(pipeFds[0]);
                err = pipeFds[1];
            } else {
                err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            }
            if (err < 0 || dup2(err, 2) < 0)
                _exit(126);
            if (launch.fileSizeLimit) {
                const rlimit limit = {*launch.fileSizeLimit, *launch.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            std::vector<std::string> strings = {QUARZEL_BINARY};
            strings.insert(strings.end(), launch.args.begin(), launch.args.end());
            std::vector<char*> argv;
            for (std::string& s : strings)
                argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        if (launch.stderrUnread) {
            close(pipeFds[1]);
            close(pipeFds[0]); // nobody reads
        }
        Outcome outcome;
        Clock::time_point stopped;
        if (launch.stopSignal != 0) {
            // Well into the model's load or drawing: the fixture takes
            // seconds to draw, and the process has loaded its libraries.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            stopped = Clock::now();
            kill(pid, launch.stopSignal);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid)
            return outcome;
        if (launch.stopSignal != 0)
            outcome.stopSeconds = std::chrono::duration<double>(Clock::now() - stopped).count();
        if (WIFEXITED(status))
            outcome.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            outcome.signal = WTERMSIG(status);
        std::ifstream in(errPath);
        outcome.err.assign(std::istreambuf_iterator<char>(in), {});
        fs::remove(errPath);
        return outcome;
    }

    fs::path dir_;
};

// A file size limit plays a full disk: the picture is larger than the limit.
TEST_F(RenderOutputTest, AWriteCutShortLeavesNoPartialPictureAndFails) {
    WriteModel("m.3ds", TriangleWithoutItsTexture());
    Write("held.png", "a picture the caller made empty would be here");
    const std::string warning = "Warning: Some textures of m.3ds could not be loaded; what uses "
                                "them is drawn in its material's colour: gone.bmp\n";
    for (const char* out : {"held.png", "new.png", "new.BMP"}) {
        const Outcome run =
            Run({.args = {"--render", out, "--size", "320x240", "m.3ds"}, .fileSizeLimit = 200});
        EXPECT_EQ(run.status, 1) << out;
        EXPECT_EQ(run.err, warning + "quarzel: cannot write " + out + ": File too large\n");
    }
    EXPECT_EQ(Read("held.png"), ""); // written in place, then emptied
    EXPECT_EQ(Entries(), (std::set<std::string>{"m.3ds", "held.png"}));
}

// OUT that is no picture's name, or the model itself: status 2, and every
// file as it was.
TEST_F(RenderOutputTest, OutThatIsNoPictureOrTheModelIsRefusedUntouched) {
    const std::vector<std::uint8_t> model = TriangleWithoutItsTexture();
    WriteModel("m.3ds", model);
    WriteModel("m2.3ds", model);
    WriteModel("model.png", model); // a 3DS file of another name
    struct Row {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string see = " (see quarzel --help)\n";
    const Row rows[] = {
        {{"--render", "m.3ds", "m.3ds"},
         "quarzel: OUT 'm.3ds' is a model's name: --render OUT.png MODEL writes OUT" + see},
        {{"--render", "m2.3ds"},
         "quarzel: OUT 'm2.3ds' is a model's name: --render OUT.png MODEL writes OUT" + see},
        {{"--render", "x.jpg", "m.3ds"}, "quarzel: OUT 'x.jpg' must end in .png or .bmp" + see},
        {{"--render", "model.png", "model.png"},
         "quarzel: OUT 'model.png' is the model itself" + see},
    };
    for (const Row& row : rows) {
        const Outcome run = Run({.args = row.args});
        EXPECT_EQ(run.status, 2) << row.args[1];
        EXPECT_EQ(run.err, row.err);
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"m.3ds", "m2.3ds", "model.png"}));
    for (const char* name : {"m.3ds", "m2.3ds", "model.png"})
        EXPECT_EQ(Read(name), std::string(model.begin(), model.end())) << name;
}

// A shared folder (sticky, writable by all) with another user's empty
// files of every name a fixed scheme would try.
TEST_F(RenderOutputTest, OtherUsersFilesInASharedFolderTakeNoNameItNeeds) {
    WriteModel("m.3ds", TriangleWithoutItsTexture());
    fs::permissions(dir_, fs::perms(01777));
    std::set<std::string> want = {"m.3ds", "thumb.png"};
    for (int n = 0; n < 100; ++n) {
        const std::string name = ".quarzel-" + std::to_string(n) + ".part";
        Write(name, "");
        if (geteuid() == 0) {
            ASSERT_EQ(chown((dir_ / name).c_str(), 65534, 65534), 0);
        }
        want.insert(name);
    }
    const Outcome run = Run({.args = {"--render", "thumb.png", "--size", "64x64", "m.3ds"}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries(), want);
    EXPECT_EQ(Read("thumb.png").substr(1, 3), "PNG");
}

// A stop signal during a render that would take seconds: the process ends
// with status 1, OUT as it was, and nothing of its own left beside it.
TEST_F(RenderOutputTest, StopSignalsEndASlowRenderLeavingOutAsItWas) {
    WriteModel("slow.3ds", Overdrawn());
    Write("old.png", "the picture from before");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const Outcome run = Run({.args = {"--render", "old.png", "--size", "1024x1024", "slow.3ds"},
                                 .stopSignal = signal});
        EXPECT_EQ(run.status, 1) << strsignal(signal) << " " << run.err;
        EXPECT_EQ(run.signal, 0) << strsignal(signal);
        EXPECT_EQ(run.err, "") << strsignal(signal);
        std::printf("%s: ended %.3f s after the signal\n", strsignal(signal), run.stopSeconds);
        EXPECT_EQ(Read("old.png"), "the picture from before");
        EXPECT_EQ(Entries(), (std::set<std::string>{"slow.3ds", "old.png"}));
    }
}

// Standard error a pipe with no reader: the warning is lost, the picture
// is not.
TEST_F(RenderOutputTest, AStandardErrorNobodyReadsDoesNotEndTheRender) {
    WriteModel("m.3ds", TriangleWithoutItsTexture());
    const Outcome run =
        Run({.args = {"--render", "thumb.png", "--size", "64x64", "m.3ds"}, .stderrUnread = true});
    EXPECT_EQ(run.signal, 0) << strsignal(run.signal);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Read("thumb.png").substr(1, 3), "PNG");
}

} // namespace
