// Every call whose failure the program handles fails in turn, at start-up,
// on the F4 rebuild, during F12 frames and at the end: the boxes shown, in
// order, the exit status, and that nothing is left behind. (The sanitizer
// build runs these too, so LeakSanitizer checks every row for memory.)
#include "app/globals.h"
#include "gfx/recording.h"
#include "platform/headless.h"
#include "tests/app/app_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::Fail;

const char kNotFoundCaption[] = "Nen\xE1jden\xFD s\xFA"
                                "bor";

enum class Phase {
    Start,      // the fault is armed before WinMain
    Switch,     // armed once the program runs, then F4 is pressed
    Screenshot, // armed once the program runs, then F12 is held for frames
};

void None() {}

struct FaultRow {
    const char* name;
    // Arms the fault. Skips count calls from the moment it is armed, so on
    // the switch they count within the rebuild as at start-up: the font's
    // texture and buffer come first, then the model's textures (rock.bmp,
    // quartz.png) and buffers.
    void (*arm)() = None;
    const char* missing = nullptr; // a data/ file removed when the fault is armed
    std::vector<Box> boxes = {};
    bool runs = false;   // the program runs on until Escape
    int language = 0;    // 0 English, 1 Slovak
    int windowsLeft = 0; // a window the platform would not destroy
    int classesLeft = 0; // and the class it keeps registered
    Phase phase = Phase::Start;
};

const Box kScene = {"Couldn't initialize scene.", "ERROR", MB_ICONEXCLAMATION};
const Box kSceneSk = {"Chyba pri vytvarani sceny.", "ERROR", MB_ICONEXCLAMATION};
const Box kFontMissing = {"data/font.bmp", kNotFoundCaption, MB_OK};
const Box kRockMissing = {"data/rock.bmp", kNotFoundCaption, MB_OK};
// The model names QUARTZ.PNG: found as quartz.png, reported as named when absent.
const Box kQuartzFailed = {"data/quartz.png", kNotFoundCaption, MB_OK};
const Box kQuartzMissing = {"data/QUARTZ.PNG", kNotFoundCaption, MB_OK};
const Box kModelMissing = {"Unable to find the file: data/kelvora.3ds!", "Error", MB_OK};
const Box kD3d = {
    "Couldn't initialize Direct3D\nMake sure you have DirectX 8.1 or later installed.", "Error",
    MB_ICONERROR};
const Box kUnregister = {"Couldn't unregister window class", "ERROR", MB_ICONINFORMATION};
const Box kUnregisterSk = {"Nejde odregistrovat okno.", "ERROR", MB_ICONINFORMATION};
const Box kRegister = {"Failed To Register The Window Class.", "ERROR", MB_ICONERROR};
const Box kWindow = {"Window Creation Error.", "ERROR", MB_ICONEXCLAMATION};
const Box kDisplayMode = {"Error in GetAdapterDisplayMode.", "ERROR", MB_ICONEXCLAMATION};
const Box kDevice = {"Couldn't create Direct3D device interface.", "Error", MB_ICONERROR};
const Box kDeviceSk = {"Nemozem vytvorit rozhranie pre kreslenie.\r\nPravdepodobne zariadenie "
                       "nepodporuje pozadovane rozlisenie a rezim.\r\nCreat IDirect3DDevice8 fail.",
                       "ERROR", MB_ICONEXCLAMATION};
const Box kHwnd = {"Error: hWnd.", "ERROR", MB_ICONINFORMATION};
const Box kQuestion = {"Would You Like To Run In Fullscreen Mode?", "Start FullScreen?",
                       MB_YESNO | MB_ICONQUESTION};

// The fault switches as functions a row can name.
template <Fail call, int count = 1, int skip = 0> void Rec() {
    recording::FailCall(call, count, skip);
}
template <headless::Fail call> void Win() {
    headless::FailCall(call);
}

void BothDevices() {
    recording::FailCall(Fail::CreateDeviceHardware);
    recording::FailCall(Fail::CreateDeviceSoftware);
}

// Every step of building window, device and scene; each row runs at
// start-up and again on the F4 rebuild.
// clang-format off
const FaultRow kBuildRows[] = {
    {"Direct3DCreate8", Rec<Fail::Direct3DCreate8>, nullptr, {kD3d}},
    // The clean-up's attempt to unregister the class fails too, and says so first.
    {"RegisterClassExA", Win<headless::Fail::RegisterClassExA>, nullptr, {kUnregister, kRegister}},
    {"CreateWindowExA", Win<headless::Fail::CreateWindowExA>, nullptr, {kWindow}},
    {"GetAdapterDisplayMode", Rec<Fail::GetAdapterDisplayMode>, nullptr, {kDisplayMode}},
    {"CreateDeviceBoth", BothDevices, nullptr, {kDevice}},
    {"CreateDeviceBothSlovak", BothDevices, nullptr, {kDeviceSk}, false, 1},
    // The fallback to software vertex processing is silent.
    {"CreateDeviceHardwareOnly", Rec<Fail::CreateDeviceHardware>, nullptr, {}, true},
    {"FontTexture", Rec<Fail::CreateTexture>, nullptr, {kFontMissing, kScene}},
    {"FontTextureLevelLock", Rec<Fail::TextureLockRect>, nullptr, {kFontMissing, kScene}},
    // Without the font the model is never opened.
    {"FontVertexBuffer", Rec<Fail::CreateVertexBuffer>, nullptr, {kScene}},
    {"FontVertexBufferLock", Rec<Fail::VertexBufferLock>, nullptr, {kScene}},
    {"ModelFirstTexture", Rec<Fail::CreateTexture, 1, 1>, nullptr, {kRockMissing, kScene}},
    // One box per texture, then the scene's.
    {"ModelBothTextures", Rec<Fail::CreateTexture, 2, 1>, nullptr,
     {kRockMissing, kQuartzFailed, kScene}},
    {"ModelVertexBuffer", Rec<Fail::CreateVertexBuffer, 1, 1>, nullptr, {kScene}},
    {"ModelSecondVertexBuffer", Rec<Fail::CreateVertexBuffer, 1, 2>, nullptr, {kScene}},
    {"ModelVertexBufferLock", Rec<Fail::VertexBufferLock, 1, 1>, nullptr, {kScene}},
    {"ModelVertexBufferLockSlovak", Rec<Fail::VertexBufferLock, 1, 1>, nullptr, {kSceneSk},
     false, 1},
    {"MissingFont", None, "font.bmp", {kFontMissing, kScene}},
    {"MissingModel", None, "kelvora.3ds", {kModelMissing, kScene}},
    {"MissingRockTexture", None, "rock.bmp", {kRockMissing, kScene}},
    {"MissingQuartzTexture", None, "quartz.png", {kQuartzMissing, kScene}},
    {"MissingQuartzTextureSlovak", None, "quartz.png", {kQuartzMissing, kSceneSk}, false, 1},
};

// Faults of the other phases. The numbers after the boxes: runs on, language,
// windows and classes left, phase.
const FaultRow kOtherRows[] = {
    // The settings file is read before anything exists: without it the
    // defaults ask the question, whose default answer starts in fullscreen.
    {"MissingSettings", None, "init.txt", {kQuestion}, true},
    // Destruction failing at the end is reported and the run still ends
    // with 0. A window the platform kept keeps its class registered.
    {"DestroyWindowAtTheEnd", Win<headless::Fail::DestroyWindow>, nullptr,
     {kHwnd, kUnregister}, true, 0, 1, 1},
    {"UnregisterClassAtTheEnd", Win<headless::Fail::UnregisterClassA>, nullptr,
     {kUnregister}, true, 0, 0, 1},
    {"UnregisterClassAtTheEndSlovak", Win<headless::Fail::UnregisterClassA>, nullptr,
     {kUnregisterSk}, true, 1, 0, 1},
    // The same on the F4 teardown: the class stays registered, so the
    // rebuild cannot register it again and the program ends there (its
    // clean-up then unregisters the class, which has no window any more).
    {"UnregisterClassOnSwitch", Win<headless::Fail::UnregisterClassA>, nullptr,
     {kUnregister, kRegister}, false, 0, 0, 0, Phase::Switch},
    {"DestroyWindowOnSwitch", Win<headless::Fail::DestroyWindow>, nullptr,
     {kHwnd, kUnregister, kUnregister, kRegister}, false, 0, 1, 1, Phase::Switch},
    // Screenshot failures stay silent and the frames go on.
    {"ImageSurface", Rec<Fail::CreateImageSurface, 1000>, nullptr, {}, true, 0, 0, 0,
     Phase::Screenshot},
    {"FrontBuffer", Rec<Fail::GetFrontBuffer, 1000>, nullptr, {}, true, 0, 0, 0,
     Phase::Screenshot},
    {"SurfaceLock", Rec<Fail::SurfaceLockRect, 1000>, nullptr, {}, true, 0, 0, 0,
     Phase::Screenshot},
    {"NoFault", None, nullptr, {}, true, 0, 0, 0, Phase::Screenshot},
};
// clang-format on

std::vector<FaultRow> AllRows() {
    std::vector<FaultRow> rows;
    for (Phase phase : {Phase::Start, Phase::Switch}) {
        for (FaultRow row : kBuildRows) {
            row.phase = phase;
            rows.push_back(row);
        }
    }
    rows.insert(rows.end(), std::begin(kOtherRows), std::end(kOtherRows));
    return rows;
}

std::string RowName(const FaultRow& row) {
    switch (row.phase) {
    case Phase::Start:
        return std::string("AtStart_") + row.name;
    case Phase::Switch:
        return std::string("OnSwitch_") + row.name;
    case Phase::Screenshot:
        return std::string("InScreenshots_") + row.name;
    }
    return row.name;
}

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << RowName(row);
}

int ScreenshotFiles() {
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        count += name.rfind("screen", 0) == 0 && entry.path().extension() == ".bmp";
    }
    return count;
}

class FaultTest : public AppTest, public testing::WithParamInterface<FaultRow> {};

TEST_P(FaultTest, ShowsItsMessagesEndsWithZeroAndLeavesNothing) {
    const FaultRow& row = GetParam();
    // Without init.txt (the fixture writes none) the defaults apply.
    const bool noSettings = row.missing && std::string(row.missing) == "init.txt";
    if (!noSettings)
        WriteSettings("fullscreen = n\nlanguage = " + std::to_string(row.language) + "\n");
    auto arm = [&] {
        row.arm();
        if (row.missing && !noSettings)
            RemoveData(row.missing);
    };
    if (row.phase == Phase::Start)
        arm();

    int presentsBeforeF12 = 0;
    bool reachedEscape = false;
    const int status = RunProgram([&](int poll) {
        switch (row.phase) {
        case Phase::Start:
            if (poll == 1) {
                reachedEscape = true;
                headless::KeyDown(VK_ESCAPE);
            }
            break;
        case Phase::Switch:
            // Once the rebuilt program runs, it is ended with Escape.
            if (poll == 1) {
                arm();
                headless::KeyDown(VK_F4);
            } else if (poll == 3) {
                reachedEscape = true;
                headless::KeyDown(VK_ESCAPE);
            }
            break;
        case Phase::Screenshot:
            if (poll == 1) {
                arm();
                presentsBeforeF12 = static_cast<int>(recording::CallsNamed("Present").size());
                headless::KeyDown(VK_F12);
            } else if (poll == 4) {
                headless::KeyUp(VK_F12);
                reachedEscape = true;
                headless::KeyDown(VK_ESCAPE);
            }
            break;
        }
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(reachedEscape, row.runs);
    EXPECT_EQ(Boxes(), row.boxes);
    if (row.phase == Phase::Screenshot) {
        // Frames went on while F12 was held; only the fault-free row saved any.
        EXPECT_GE(static_cast<int>(recording::CallsNamed("Present").size()) - presentsBeforeF12, 3);
        const bool faulty = std::string(row.name) != "NoFault";
        if (faulty)
            EXPECT_EQ(ScreenshotFiles(), 0);
        else
            EXPECT_GE(ScreenshotFiles(), 3);
    }
    EXPECT_EQ(recording::LiveObjects(), 0);
    EXPECT_EQ(headless::LiveWindowCount(), row.windowsLeft);
    EXPECT_EQ(headless::RegisteredClassCount(), row.classesLeft);
    EXPECT_EQ(headless::CursorDisplayCount(), 0);
    EXPECT_EQ(g_scene, nullptr);
    EXPECT_EQ(g_device, nullptr);
    EXPECT_EQ(g_d3d, nullptr);
    EXPECT_EQ(g_hwnd, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(AllRows()),
                         [](const testing::TestParamInfo<FaultRow>& info) {
                             return RowName(info.param);
                         });

} // namespace
