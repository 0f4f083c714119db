/*
 * Sets up and takes down the surroundings of each application test, and drives the program inside
 * them. SetUp moves the process into a new folder, points its environment there and resets the
 * recorders and globals. A test then either runs the whole of WinMain through RunProgram, or uses
 * Build and TearDownBuild to hold the window, device and scene itself. The current directory,
 * environment and globals belong to the process, so tests sharing one must run one after another.
 */
#include "tests/app/app_fixture.h"

#include "app/globals.h"
#include "app/shell.h"
#include "gfx/recording.h"
#include "viewer/viewer_scene.h"

#include <cstdlib>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Any non-null value: the program only hands it back to the platform.
HINSTANCE TestInstance() {
    return reinterpret_cast<HINSTANCE>(std::uintptr_t{0x400000});
}

} // namespace

void PrintTo(const Box& box, std::ostream* out) {
    *out << "{\"" << testing::PrintToString(box.text) << "\", \""
         << testing::PrintToString(box.caption) << "\", 0x" << std::hex << box.type << std::dec
         << (box.unicode ? ", unicode" : "") << "}";
}

std::vector<Box> Boxes() {
    std::vector<Box> boxes;
    for (const headless::MessageBoxRecord& record : headless::MessageBoxes())
        boxes.push_back({record.text, record.caption, record.type, record.unicode});
    return boxes;
}

void AppTest::SetUp() {
    static int counter = 0;
    // The process id keeps test programs running side by side apart, the counter the tests of one
    // process: process 812 starts with quarzel-app-812-0, then quarzel-app-812-1.
    dir_ = fs::temp_directory_path() /
           ("quarzel-app-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    for (const fs::directory_entry& entry : fs::directory_iterator(QUARZEL_DATA_DIR)) {
        // With a link here, WriteSettings would write through it into the repository's own
        // init.txt.
        if (entry.path().filename() != "init.txt")
            fs::create_symlink(entry.path(), dir_ / "data" / entry.path().filename());
    }
    previous_ = fs::current_path();
    fs::current_path(dir_);
    // The user's settings and the installed data folders: empty ones of
    // the test, whatever this machine has installed.
    setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_ / "share").c_str(), 1);
    arguments.clear();

    headless::Reset();
    recording::Reset();
    ResetGlobals();
}

void AppTest::TearDown() {
    // A failed test may leave things built; later tests start clean anyway.
    if (g_scene) {
        delete g_scene;
        g_scene = nullptr;
    }
    if (g_device || g_d3d || g_hwnd)
        DestroyWindowAndDevice();
    // Leave the folder before removing it: in a deleted working directory the next SetUp could not
    // read its current path.
    fs::current_path(previous_);
    fs::remove_all(dir_);
}

void AppTest::WriteSettings(const std::string& text) {
    std::ofstream out(dir_ / "data" / "init.txt", std::ios::binary);
    out << text;
}

void AppTest::RemoveData(const std::string& name) {
    // Only the link goes; the repository's file stays.
    ASSERT_TRUE(fs::remove(dir_ / "data" / name)) << name << " is not in data/";
}

int AppTest::RunProgram(std::function<void(int poll)> hook, int maxPolls) {
    headless::SetIdleHook(std::move(hook), maxPolls);
    std::vector<std::string> args = {"quarzel"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must stay unchanged until WinMain returns.
    // The closing null is not counted: one argument gives __argc 2 and three entries.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    __argc = static_cast<int>(args.size());
    __argv = argv.data();
    char commandLine[] = "";
    const int result = WinMain(TestInstance(), nullptr, commandLine, SW_SHOWNORMAL);
    __argc = 0;
    __argv = nullptr;
    return result;
}

int AppTest::Build() {
    g_hinstance = TestInstance();
    return CreateWindowDeviceAndScene("Quarzel", g_width, g_height, g_colorBits, g_fullscreen);
}

void AppTest::TearDownBuild() {
    delete g_scene;
    g_scene = nullptr;
    DestroyWindowAndDevice();
}

void AppTest::ExpectAllReleased() {
    EXPECT_EQ(recording::LiveObjects(), 0);
    EXPECT_EQ(headless::LiveWindowCount(), 0);
    EXPECT_EQ(headless::RegisteredClassCount(), 0);
    EXPECT_EQ(headless::CursorDisplayCount(), 0);
    EXPECT_EQ(g_scene, nullptr);
    EXPECT_EQ(g_device, nullptr);
    EXPECT_EQ(g_d3d, nullptr);
    EXPECT_EQ(g_hwnd, nullptr);
}
