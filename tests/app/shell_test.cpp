// Start-up, failures, the device's parameters and the main loop, on the
// headless display and the recording device.
#include "app/globals.h"
#include "app/shell.h"
#include "gfx/recording.h"
#include "platform/headless.h"
#include "tests/app/app_fixture.h"
#include "viewer/viewer_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The file-not-found caption of texture and font images, Windows-1250.
const char kNotFoundCaption[] = "Nen\xE1jden\xFD s\xFA"
                                "bor";

// Counts from the recording as it stands at the moment of the call, so inside a poll callback it
// gives the calls made so far, not the run's total.
size_t Count(const std::string& callName) {
    return recording::CallsNamed(callName).size();
}

// ---- Failures -------------------------------------------------------------

// A box as it was shown: its text, caption and type, whether the program's
// live window owned it, and the windows and classes that existed then (what
// the clean-up before it left).
struct ShownBox {
    std::string text;
    std::string caption;
    UINT type;
    // Taken from the record's ownerLive, so a box without an owner reads false here. A box whose
    // owner is already dead would read false too; ShownBoxes reports that case by itself.
    bool owned;
    int windows;
    int classes;
    // Member by member, so whole vectors of boxes can be compared at once: number, order, wording
    // and the state of the clean-up all have to match.
    bool operator==(const ShownBox&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison fails. The type
// is printed in hexadecimal, and the stream is set back to decimal at once, or the window and
// class counts after it would come out in hexadecimal as well.
void PrintTo(const ShownBox& box, std::ostream* out) {
    *out << "{" << testing::PrintToString(box.text) << ", " << testing::PrintToString(box.caption)
         << ", 0x" << std::hex << box.type << std::dec << (box.owned ? ", owned" : ", no owner")
         << ", windows " << box.windows << ", classes " << box.classes << "}";
}

// Turns the headless display's records into comparable values, in the order in which the boxes
// were shown. Call it once the run is over, since it copies what has been recorded up to then.
std::vector<ShownBox> ShownBoxes() {
    std::vector<ShownBox> boxes;
    for (const headless::MessageBoxRecord& r : headless::MessageBoxes()) {
        // Checked here because the comparison cannot see it: a dead owner and no owner both end as
        // owned = false in ShownBox.
        EXPECT_TRUE(r.owner == nullptr || r.ownerLive) << r.text << ": owned by a dead handle";
        boxes.push_back(
            {r.text, r.caption, r.type, r.ownerLive, r.liveWindows, r.registeredClasses});
    }
    return boxes;
}

// Shown after DestroyWindowAndDevice: no window and no class left.
ShownBox AfterCleanUp(std::string text, std::string caption, UINT type) {
    // The two zeros are the live windows and registered classes at the time of the box. A clean-up
    // that came after the box instead of before it would show up as 1, 1.
    return {std::move(text), std::move(caption), type, false, 0, 0};
}
// Shown by the scene's parts while the window stands, without an owner or
// owned by it.
ShownBox WhileTheWindowStands(std::string text, std::string caption, bool owned) {
    // One window and one class: these boxes come up while the scene is being built, before the
    // failure has led to any clean-up.
    return {std::move(text), std::move(caption), MB_OK, owned, 1, 1};
}

// One way for the program to fail and all the boxes it then shows. The two ways to cause it, a
// failure switch and a changed file in data/, are independent; a row uses the one it needs.
struct FailureRow {
    const char* name;
    int language;            // the init.txt value: 0 English, 1 Slovak
    // Called without a check for null, after the files are in place and just before the program
    // runs. A row with nothing to switch passes NoFailure.
    void (*arrange)();       // failure switches
    const char* missing;     // an entry removed from data/, or null
    // Needs missing to be set as well, because the path written to is built from that name.
    const char* replacement; // what is written in its place, or null
    // Also decides how many polls the test expects: none for a start-up that fails, three when the
    // failure comes with the switch.
    bool duringSwitch;       // F4 is pressed once the program runs
    // The complete list in order of appearance, so a box too many fails the row just as a missing
    // one does.
    std::vector<ShownBox> boxes;
};

void PrintTo(const FailureRow& row, std::ostream* out) {
    *out << row.name;
}

class FailureTest : public AppTest, public testing::WithParamInterface<FailureRow> {};

// The rows below copy these constants. Objects with dynamic initialisation are set up in the order
// they are defined within a file, so they have to stay above kFailureRows; moved below it, they
// would be copied before they hold their texts.
const ShownBox kSceneEnglish =
    AfterCleanUp("Couldn't initialize scene.", "ERROR", MB_ICONEXCLAMATION);
const ShownBox kSceneSlovak =
    AfterCleanUp("Chyba pri vytvarani sceny.", "ERROR", MB_ICONEXCLAMATION);
// Shared by the start-up row and the F4 row: the same message is expected whichever build of the
// device fails.
const char kDeviceSlovak[] =
    "Nemozem vytvorit rozhranie pre kreslenie.\r\nPravdepodobne zariadenie "
    "nepodporuje pozadovane rozlisenie a rezim.\r\nCreat IDirect3DDevice8 "
    "fail.";

// Stands in for a failure switch in the rows that fail through a file of data/ alone.
void NoFailure() {}

// Each lambda captures nothing, which is what lets it convert to the plain function pointer in
// arrange. Anything a new row needs must therefore be written inside its lambda.
const FailureRow kFailureRows[] = {
    {"Direct3DEnglish",
     0,
     [] { recording::FailCall(recording::Fail::Direct3DCreate8); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp(
         "Couldn't initialize Direct3D\nMake sure you have DirectX 8.1 or later installed.",
         "Error", MB_ICONERROR)}},
    {"Direct3DSlovak",
     1,
     [] { recording::FailCall(recording::Fail::Direct3DCreate8); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Nemozem inicializovat DX8.1\nPravdepodobne DX8.1 nie je spravne nainstalovany",
                   "Error", MB_ICONERROR)}},
    // The clean-up's attempt to unregister the class fails too, and says so first.
    {"WindowClassEnglish",
     0,
     [] { headless::FailCall(headless::Fail::RegisterClassExA); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Couldn't unregister window class", "ERROR", MB_ICONINFORMATION),
      AfterCleanUp("Failed To Register The Window Class.", "ERROR", MB_ICONERROR)}},
    {"WindowClassSlovak",
     1,
     [] { headless::FailCall(headless::Fail::RegisterClassExA); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Nejde odregistrovat okno.", "ERROR", MB_ICONINFORMATION),
      AfterCleanUp("Chyba pri registracii triedy okna.", "ERROR", MB_ICONERROR)}},
    {"WindowEnglish",
     0,
     [] { headless::FailCall(headless::Fail::CreateWindowExA); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Window Creation Error.", "ERROR", MB_ICONEXCLAMATION)}},
    {"WindowSlovak",
     1,
     [] { headless::FailCall(headless::Fail::CreateWindowExA); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Chyba pri tvorbe okna.", "ERROR", MB_ICONEXCLAMATION)}},
    {"DisplayModeEnglish",
     0,
     [] { recording::FailCall(recording::Fail::GetAdapterDisplayMode); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Error in GetAdapterDisplayMode.", "ERROR", MB_ICONEXCLAMATION)}},
    {"DisplayModeSlovak",
     1,
     [] { recording::FailCall(recording::Fail::GetAdapterDisplayMode); },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Error in GetAdapterDisplayMode.", "ERROR", MB_ICONEXCLAMATION)}},
    {"DeviceEnglish",
     0,
     [] {
         // Both have to fail. With the hardware attempt alone failing, the program goes on with
         // software vertex processing and shows no box at all.
         recording::FailCall(recording::Fail::CreateDeviceHardware);
         recording::FailCall(recording::Fail::CreateDeviceSoftware);
     },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp("Couldn't create Direct3D device interface.", "Error", MB_ICONERROR)}},
    {"DeviceSlovak",
     1,
     [] {
         // As in the English row, the software attempt must fail too, or the program would start
         // without a message.
         recording::FailCall(recording::Fail::CreateDeviceHardware);
         recording::FailCall(recording::Fail::CreateDeviceSoftware);
     },
     nullptr,
     nullptr,
     false,
     {AfterCleanUp(kDeviceSlovak, "ERROR", MB_ICONEXCLAMATION)}},
    // The loader's boxes are English and have no owner; the image boxes
    // belong to the window. The shell's box follows once everything is gone.
    {"MissingModelEnglish",
     0,
     NoFailure,
     "kelvora.3ds",
     nullptr,
     false,
     {WhileTheWindowStands("Unable to find the file: data/kelvora.3ds!", "Error", false),
      kSceneEnglish}},
    {"MissingModelSlovak",
     1,
     NoFailure,
     "kelvora.3ds",
     nullptr,
     false,
     {WhileTheWindowStands("Unable to find the file: data/kelvora.3ds!", "Error", false),
      kSceneSlovak}},
    {"NoModelFileEnglish",
     0,
     NoFailure,
     "kelvora.3ds",
     "This is no model.\n",
     false,
     {WhileTheWindowStands("Unable to load PRIMARY chuck from file: data/kelvora.3ds!", "Error",
                           false),
      kSceneEnglish}},
    {"MissingTextureSlovak",
     1,
     NoFailure,
     "rock.bmp",
     nullptr,
     false,
     {WhileTheWindowStands("data/rock.bmp", kNotFoundCaption, true), kSceneSlovak}},
    // Without the font the model is never opened: one box before the shell's.
    {"MissingFontEnglish",
     0,
     NoFailure,
     "font.bmp",
     nullptr,
     false,
     {WhileTheWindowStands("data/font.bmp", kNotFoundCaption, true), kSceneEnglish}},
    {"MissingFontSlovak",
     1,
     NoFailure,
     "font.bmp",
     nullptr,
     false,
     {WhileTheWindowStands("data/font.bmp", kNotFoundCaption, true), kSceneSlovak}},
    // The second window of the run, after F4, cannot be made.
    {"WindowOnSwitchEnglish",
     0,
     [] { headless::FailCall(headless::Fail::CreateWindowExA, 1, 1); },
     nullptr,
     nullptr,
     true,
     {AfterCleanUp("Window Creation Error.", "ERROR", MB_ICONEXCLAMATION)}},
    {"DeviceOnSwitchSlovak",
     1,
     [] {
         // The device made at start-up has to succeed, so the hardware failure is held back for
         // the second attempt. Software is tried only after hardware has failed, so its first
         // attempt in this run is already the one after F4 and nothing needs to be held back.
         recording::FailCall(recording::Fail::CreateDeviceHardware, 1, 1);
         recording::FailCall(recording::Fail::CreateDeviceSoftware, 1);
     },
     nullptr,
     nullptr,
     true,
     {AfterCleanUp(kDeviceSlovak, "ERROR", MB_ICONEXCLAMATION)}},
};

// Prepares the files, sets the failure switches, runs the program, and then compares the boxes,
// the number of polls and what is left alive. The order matters: the switches and the changed
// files have to be in place before RunProgram starts.
TEST_P(FailureTest, ShowsItsMessageCleansUpAndEndsWithZero) {
    const FailureRow& row = GetParam();
    // A definite answer about fullscreen keeps the start-up question away; its box would otherwise
    // stand first in the list and make every row fail.
    WriteSettings("fullscreen = n\nlanguage = " + std::to_string(row.language) + "\n");
    if (row.missing)
        RemoveData(row.missing);
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the program opens the file.
    if (row.replacement)
        std::ofstream(std::string("data/") + row.missing, std::ios::binary) << row.replacement;
    row.arrange();

    int polls = 0;
    const int status = RunProgram([&](int poll) {
        // Polls are numbered from 0, so this is how many there have been. It stays 0 when the
        // program gives up before its loop.
        polls = poll + 1;
        // For start-up rows the Escape is a way out: should the expected failure not happen, the
        // program still ends and the test fails on its counts instead of running on. For the F4
        // rows the key goes in at poll 1 and the switch fails in the pass after poll 2, so polls
        // 0, 1 and 2 make three.
        if (poll == 1)
            headless::KeyDown(row.duringSwitch ? VK_F4 : VK_ESCAPE);
    });

    // Failures are told through boxes alone; the exit status stays 0 for each of these rows.
    EXPECT_EQ(status, 0);
    // A failed start-up never reaches the loop; a failed switch ends it at once.
    EXPECT_EQ(polls, row.duringSwitch ? 3 : 0);
    EXPECT_EQ(ShownBoxes(), row.boxes);
    ExpectAllReleased();
}

// The row's name becomes part of the test's name, so names have to be unique and made of letters,
// digits or underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Rows, FailureTest, testing::ValuesIn(kFailureRows),
                         [](const testing::TestParamInfo<FailureRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AppTest, FailedWindowDestructionIsReportedAndTheRunStillEnds) {
    WriteSettings("fullscreen = n\nlanguage = 1\n");
    // The failure is met at the end, when Escape at poll 1 makes the program take its window down.
    headless::FailCall(headless::Fail::DestroyWindow);
    const int status = RunProgram([](int poll) {
        if (poll == 1)
            headless::KeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(status, 0);
    // The window that is left keeps its class registered, as on Win32.
    EXPECT_EQ(ShownBoxes(),
              (std::vector<ShownBox>{
                  {"Chyba: hWnd.", "ERROR", MB_ICONINFORMATION, false, 1, 1},
                  {"Nejde odregistrovat okno.", "ERROR", MB_ICONINFORMATION, false, 1, 1}}));
    // The handle is cleared although the window still exists. ExpectAllReleased is not used here
    // because a window and a class do remain; what can be asked is that the device side has let go
    // of its objects.
    EXPECT_EQ(g_hwnd, nullptr);
    EXPECT_EQ(recording::LiveObjects(), 0);
}

// ---- Device creation --------------------------------------------------------

TEST_F(AppTest, HardwareVertexProcessingFailureFallsBackToSoftwareSilently) {
    WriteSettings("fullscreen = n\n");
    // Only the hardware attempt fails, so the next attempt, with software processing, gets
    // through.
    recording::FailCall(recording::Fail::CreateDeviceHardware);
    int frames = 0;
    const int status = RunProgram([&](int poll) {
        // Read while the program runs: by poll 2 passes 0 and 1 have each drawn a frame, hence the
        // 2 expected below. That shows the fallback device is really used for drawing, not merely
        // created.
        if (poll == 2) {
            EXPECT_EQ(recording::LastBehaviorFlags(), D3DCREATE_SOFTWARE_VERTEXPROCESSING);
            frames = static_cast<int>(Count("Present"));
            headless::KeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(frames, 2);
    EXPECT_TRUE(Boxes().empty());
    std::vector<recording::Call> creates = recording::CallsNamed("CreateDevice");
    // One failed attempt and one that worked. An assertion rather than an expectation, since the
    // loop below is worth reading only with both calls present.
    ASSERT_EQ(creates.size(), 2u);
    for (const recording::Call& call : creates) {
        // Guards the two indexings that follow; a call recorded with fewer arguments ends the test
        // with its text instead of reading past the end.
        ASSERT_GE(call.args.size(), 2u) << call.Text();
        EXPECT_EQ(call.args[0], D3DADAPTER_DEFAULT) << call.Text();
        EXPECT_EQ(call.args[1], D3DDEVTYPE_HAL) << call.Text();
    }
    EXPECT_EQ(recording::LiveObjects(), 0);
}

// Settings and desktop on one side, the expected presentation parameters on the other.
struct PresentRow {
    BYTE fullscreen;
    // In fullscreen 16, 24 and 32 each choose a back buffer format of their own. Any other value,
    // with 15 as the example, falls back to the desktop's format: 15 gives R5G6B5 on an R5G6B5
    // desktop and X8R8G8B8 on an X8R8G8B8 one.
    int colorBits;
    int vsync;
    D3DFORMAT desktop;
    D3DFORMAT backBuffer;
    // Depends on colorBits in both modes: D16 for 16 and 24, D24X8 for 32 and 15. So a window set
    // to 16 bits on a 32-bit desktop has an X8R8G8B8 back buffer with a D16 depth buffer.
    D3DFORMAT depth;
    // Follows vsync in fullscreen alone: IMMEDIATE for 0 and ONE for 1. A window has DEFAULT
    // whatever the setting says, as the 24-bit window row with vsync 1 shows.
    UINT interval;
};

// A 640 x 480 request on a 1024 x 768 desktop.
const PresentRow kPresentRows[] = {
    {1, 16, 0, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_D16, D3DPRESENT_INTERVAL_IMMEDIATE},
    {1, 24, 0, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_D16, D3DPRESENT_INTERVAL_IMMEDIATE},
    {1, 32, 0, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_D24X8, D3DPRESENT_INTERVAL_IMMEDIATE},
    {1, 32, 1, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8, D3DFMT_D24X8, D3DPRESENT_INTERVAL_ONE},
    {1, 15, 0, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D24X8, D3DPRESENT_INTERVAL_IMMEDIATE},
    {1, 15, 0, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8, D3DPRESENT_INTERVAL_IMMEDIATE},
    // A window takes the desktop's format; the depth still follows the setting.
    {0, 16, 0, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16, D3DPRESENT_INTERVAL_DEFAULT},
    {0, 24, 1, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16, D3DPRESENT_INTERVAL_DEFAULT},
    {0, 32, 0, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D24X8, D3DPRESENT_INTERVAL_DEFAULT},
    {0, 15, 0, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8, D3DPRESENT_INTERVAL_DEFAULT},
};

// Every row gets a build of its own within one test, so each starts from reset recorders and
// globals and ends with a full teardown; anything left over would spoil the row after it.
TEST_F(AppTest, PresentationParametersFollowModeColourBitsAndSynchronisation) {
    for (const PresentRow& row : kPresentRows) {
        SCOPED_TRACE(testing::Message()
                     << (row.fullscreen ? "fullscreen" : "window") << ", " << row.colorBits
                     << " bits, vsync " << row.vsync << ", desktop format " << row.desktop);
        headless::Reset();
        recording::Reset();
        ResetGlobals();
        recording::SetDisplayMode(1024, 768, row.desktop);
        // Set directly instead of through a settings file, and after ResetGlobals, which would
        // otherwise wipe the values out.
        g_width = 640;
        g_height = 480;
        g_colorBits = row.colorBits;
        g_fullscreen = row.fullscreen;
        g_vsync = row.vsync;
        g_multisample = 2;
        // The parameters checked below are those of the last device asked for, so they mean
        // something only if this build came through.
        ASSERT_EQ(Build(), 1);

        const D3DPRESENT_PARAMETERS& p = recording::LastPresentParameters();
        EXPECT_EQ(p.BackBufferWidth, 640u);
        EXPECT_EQ(p.BackBufferHeight, 480u);
        EXPECT_EQ(p.BackBufferFormat, row.backBuffer);
        EXPECT_EQ(p.BackBufferCount, 1u);
        EXPECT_EQ(p.MultiSampleType, 2u);
        EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
        EXPECT_EQ(p.hDeviceWindow, g_hwnd);
        EXPECT_EQ(p.Windowed, row.fullscreen ? FALSE : TRUE);
        EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
        EXPECT_EQ(p.AutoDepthStencilFormat, row.depth);
        EXPECT_EQ(p.Flags, 0u);
        EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
        EXPECT_EQ(p.FullScreen_PresentationInterval, row.interval);
        EXPECT_EQ(recording::LastBehaviorFlags(), D3DCREATE_HARDWARE_VERTEXPROCESSING);
        TearDownBuild();
        ExpectAllReleased();
    }
}

// Builds the expected call as the same type the headless display records and prints it with the
// same Text(), so both sides of the comparison are formatted alike.
std::string Text(const char* name, std::vector<std::intptr_t> args,
                 std::vector<std::string> texts = {}) {
    return headless::WindowCall{name, std::move(args), std::move(texts)}.Text();
}

// Recorded arguments are plain integers, so handles have to be turned into integers to be compared
// with them. It serves special values such as HWND_NOTOPMOST as well.
std::intptr_t Handle(const void* handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

TEST_F(AppTest, WindowClassAndTheWindowCallsOfBothModes) {
    for (BYTE fullscreen : {0, 1}) {
        SCOPED_TRACE(fullscreen ? "fullscreen" : "window");
        headless::Reset();
        recording::Reset();
        g_width = 640;
        g_height = 480;
        g_fullscreen = fullscreen;
        ASSERT_EQ(Build(), 1);
        // Kept as a number because it is needed once more after the teardown, when the
        // DestroyWindow call is checked and the window itself is gone.
        const std::intptr_t hwnd = Handle(g_hwnd);
        const std::intptr_t instance = Handle(g_hinstance);

        // The outer size from the client size; in a window the client area's
        // corner then lands at (20, 30).
        RECT outer = {0, 0, 640, 480};
        AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
        const int w = outer.right - outer.left;
        const int h = outer.bottom - outer.top;
        std::vector<std::string> expected = {
            Text("RegisterClassExA", {}, {"DX"}),
            Text("AdjustWindowRect", {0, 0, 640, 480, WS_OVERLAPPEDWINDOW, FALSE}),
            Text("CreateWindowExA",
                 {0, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, w, h, 0, 0, instance, 0},
                 {"DX", "Quarzel"}),
        };
        if (fullscreen) {
            expected.push_back(Text("SetWindowLongA", {hwnd, GWL_STYLE, 0x90080000}));
        } else {
            // AdjustWindowRect leaves the corner at minus the width of the frame, so adding 20 and
            // 30 to it places the client area, not the frame. With a frame 8 pixels wide,
            // outer.left is -8, the window goes to x = 12 and its client area begins at 20.
            expected.push_back(Text("SetWindowPos", {hwnd, Handle(HWND_NOTOPMOST), outer.left + 20,
                                                     outer.top + 30, w, h, SWP_SHOWWINDOW}));
        }
        // From here on both modes make the same calls, so the rest of the list is shared.
        expected.push_back(Text("ShowWindow", {hwnd, SW_SHOW}));
        expected.push_back(Text("SetForegroundWindow", {hwnd}));
        expected.push_back(Text("SetFocus", {hwnd}));
        std::vector<std::string> calls;
        for (const headless::WindowCall& call : headless::WindowCalls())
            calls.push_back(call.Text());
        // The test's own AdjustWindowRect is the last call.
        ASSERT_FALSE(calls.empty());
        calls.pop_back();
        EXPECT_EQ(calls, expected);

        const headless::WindowInfo window = headless::Window(g_hwnd);
        EXPECT_TRUE(window.visible);
        EXPECT_EQ(window.style, fullscreen ? 0x90080000u : WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        EXPECT_EQ(window.title, "Quarzel");
        if (!fullscreen) {
            EXPECT_EQ(window.client.left, 20);
            EXPECT_EQ(window.client.top, 30);
            // The corner at (20, 30) plus the 640 x 480 client size: 20 + 640 = 660 and 30 + 480 =
            // 510.
            EXPECT_EQ(window.client.right, 660);
            EXPECT_EQ(window.client.bottom, 510);
        }

        // The class record whole: no large icon of the program's own (it has
        // none under 32517), the arrow, the small icon 101, no brush or menu.
        ASSERT_EQ(headless::ClassRecords().size(), 1u);
        const headless::ClassRecord& c = headless::ClassRecords()[0];
        EXPECT_EQ(c.name, "DX");
        EXPECT_EQ(c.wc.cbSize, sizeof(WNDCLASSEXA));
        EXPECT_EQ(c.wc.style, CS_CLASSDC | CS_HREDRAW | CS_VREDRAW);
        EXPECT_EQ(c.wc.lpfnWndProc, &MainWindowProc);
        EXPECT_EQ(c.wc.cbClsExtra, 0);
        EXPECT_EQ(c.wc.cbWndExtra, 0);
        EXPECT_EQ(c.wc.hInstance, g_hinstance);
        EXPECT_EQ(c.wc.hIcon, LoadIconA(g_hinstance, MAKEINTRESOURCEA(32517)));
        EXPECT_EQ(c.wc.hCursor, LoadCursorA(nullptr, IDC_ARROW));
        EXPECT_NE(c.wc.hCursor, nullptr);
        EXPECT_EQ(c.wc.hbrBackground, nullptr);
        EXPECT_EQ(c.wc.lpszMenuName, nullptr);
        EXPECT_EQ(c.wc.hIconSm, LoadIconA(g_hinstance, MAKEINTRESOURCEA(101)));
        EXPECT_NE(c.wc.hIconSm, nullptr);
        EXPECT_NE(c.wc.hIconSm, c.wc.hIcon);

        // Taken down: the window, then its class.
        headless::ClearWindowCalls();
        // The list was cleared just before, so what is recorded from here on belongs to the
        // teardown alone.
        TearDownBuild();
        calls.clear();
        for (const headless::WindowCall& call : headless::WindowCalls())
            calls.push_back(call.Text());
        // The order is a rule of Win32: a class cannot be unregistered while a window of it still
        // exists.
        EXPECT_EQ(calls, (std::vector<std::string>{Text("DestroyWindow", {hwnd}),
                                                   Text("UnregisterClassA", {instance}, {"DX"})}));
        ExpectAllReleased();
    }
}

TEST_F(AppTest, DeviceStateAndCapabilitiesAreReadBeforeTheScene) {
    // An unusual answer set before the build: if g_caps holds 1 afterwards, it was filled from the
    // device.
    recording::SetMaxSimultaneousTextures(1);
    g_fullscreen = 0;
    ASSERT_EQ(Build(), 1);
    EXPECT_EQ(g_caps.MaxSimultaneousTextures, 1u);
    // The shell's two states come first; the scene sets its own afterwards.
    std::vector<recording::Call> states = recording::CallsNamed("SetRenderState");
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0].Text(), "SetRenderState(22, 1)");  // CULLMODE NONE
    EXPECT_EQ(states[1].Text(), "SetRenderState(137, 0)"); // LIGHTING FALSE
    // Capabilities are read before the states, and both before the scene's
    // first transform.
    std::vector<std::string> order;
    // Collects the four kinds of call that matter and stops after the first SetTransform, so the
    // states the scene sets later do not enter the list. The expected five entries thus also say
    // that exactly two states are set before the scene begins its transforms.
    for (const recording::Call& call : recording::Calls()) {
        if (call.name == "CreateDevice" || call.name == "GetDeviceCaps" ||
            call.name == "SetRenderState" || call.name == "SetTransform")
            order.push_back(call.name);
        if (call.name == "SetTransform")
            break;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"CreateDevice", "GetDeviceCaps", "SetRenderState",
                                               "SetRenderState", "SetTransform"}));
}

// ---- The fullscreen question -------------------------------------------------

struct QuestionRow {
    const char* name;
    std::optional<std::string> settings; // no data/init.txt when empty
    // The button is queued before the run, since the question comes up before the loop and no poll
    // callback could answer it.
    int answer;                          // 0: no answer queued
    std::optional<Box> question;
    // The value of g_fullscreen after the run. The device's windowed flag and the window's style
    // are checked against it too.
    BYTE fullscreen;
};

// Like the scene's boxes above, these have to be defined before the table that copies them.
const Box kQuestionEnglish = {"Would You Like To Run In Fullscreen Mode?", "Start FullScreen?",
                              MB_YESNO | MB_ICONQUESTION};
const Box kQuestionSlovak = {"Cela obrazovka?", "Nastavenie obrazovky (pocas behu pomocou F4)",
                             MB_YESNO | MB_ICONQUESTION};

// The answers are not symmetrical. No sets a window, while Yes leaves g_fullscreen as it is: 1
// when nothing has changed it, but 0 after an earlier "fullscreen = n". That is why
// YesAfterWindowSetting runs in a window.
const QuestionRow kQuestionRows[] = {
    {"NoFileNo", std::nullopt, IDNO, kQuestionEnglish, 0},
    {"NoFileYes", std::nullopt, IDYES, kQuestionEnglish, 1},
    {"SlovakNo", "fullscreen = m\nlanguage = 1\n", IDNO, kQuestionSlovak, 0},
    {"SlovakYes", "fullscreen = m\nlanguage = 1\n", IDYES, kQuestionSlovak, 1},
    // Yes keeps what the file said before asking for the question.
    {"YesAfterWindowSetting", "fullscreen = n\nfullscreen = m\n", IDYES, kQuestionEnglish, 0},
    {"NotAskedFullscreen", "fullscreen = y\n", 0, std::nullopt, 1},
    {"NotAskedWindow", "fullscreen = n\nlanguage = 1\n", 0, std::nullopt, 0},
};

TEST_F(AppTest, FullscreenQuestionAndItsAnswers) {
    for (const QuestionRow& row : kQuestionRows) {
        SCOPED_TRACE(row.name);
        headless::Reset();
        recording::Reset();
        ResetGlobals();
        // All rows share one folder, so a row without settings must remove the file or it could
        // read one that was there before.
        if (row.settings)
            WriteSettings(*row.settings);
        else
            std::filesystem::remove("data/init.txt");
        if (row.answer)
            headless::QueueMessageBoxAnswer(row.answer);

        DWORD style = 0;
        // Neither TRUE nor FALSE, so a run that never reaches poll 1 cannot pass the check by
        // accident.
        BOOL windowed = -1;
        const int status = RunProgram([&](int poll) {
            if (poll == 1) {
                // Read during the run because the window no longer exists when RunProgram returns.
                style = headless::Window(g_hwnd).style;
                windowed = recording::LastPresentParameters().Windowed;
                headless::KeyDown(VK_ESCAPE);
            }
        });
        EXPECT_EQ(status, 0);
        // Asked before there is any window or class.
        std::vector<ShownBox> expected;
        if (row.question)
            expected.push_back(
                {row.question->text, row.question->caption, row.question->type, false, 0, 0});
        EXPECT_EQ(ShownBoxes(), expected);
        EXPECT_EQ(g_fullscreen, row.fullscreen);
        EXPECT_EQ(windowed, row.fullscreen ? FALSE : TRUE);
        // Popup and caption are checked as a pair, each present in one mode and absent in the
        // other, so a half-changed style is caught.
        EXPECT_EQ(style & WS_POPUP, row.fullscreen ? WS_POPUP : 0u);
        EXPECT_EQ(style & WS_CAPTION, row.fullscreen ? 0u : WS_CAPTION);
        ExpectAllReleased();
    }
}

// ---- The main loop --------------------------------------------------------------

TEST_F(AppTest, FramesAreDrawnOnlyWhenTheQueueIsEmpty) {
    WriteSettings("fullscreen = n\n");
    std::vector<size_t> framesAtPoll;
    RunProgram([&](int poll) {
        // One entry for each poll, so the index is the poll's number and the value is the count of
        // frames drawn before it.
        framesAtPoll.push_back(Count("Present"));
        if (poll == 1) {
            // Ten messages in one drain: still one frame before the next poll.
            for (int i = 0; i < 5; ++i)
                headless::KeyDown('H', i > 0);
        }
        if (poll == 3)
            headless::KeyDown(VK_ESCAPE);
    });
    EXPECT_EQ(framesAtPoll, (std::vector<size_t>{0, 1, 2, 3, 4}));
    // Poll n comes before pass n and so sees n frames. The Escape of poll 3 is taken in after pass
    // 3 and acted on in pass 4, which still draws its frame: five in all.
    EXPECT_EQ(Count("Present"), 5u);
}

// Pressed and released between two frames, a key is seen by the next one:
// L switches the lighting once, an F12 tap writes one screenshot, and an
// Escape tap ends the program.
TEST_F(AppTest, KeysTappedBetweenFramesActOnce) {
    WriteSettings("fullscreen = n\n");
    // Both messages are queued before the loop runs again, so the key is already up when the next
    // frame looks at it.
    auto tap = [](int vk) {
        headless::KeyDown(vk);
        headless::KeyUp(vk);
    };
    int lighting = -1;
    int lastPoll = 0;
    const int status = RunProgram([&](int poll) {
        lastPoll = poll;
        if (poll == 1) {
            tap('L');
            tap(VK_F12);
        }
        if (poll == 5) {
            // A fresh scene starts with the lighting at 1. One switch gives 0, while a tap that
            // acted twice would bring it back to 1; waiting until poll 5 leaves room for such a
            // second switch to show.
            lighting = g_scene->lightingOn;
            tap(VK_ESCAPE);
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lighting, 0);
    std::vector<std::string> shots;
    // Every file whose name begins with "screen" counts, so a second screenshot would make the
    // list longer and fail the comparison, whatever its number.
    for (const auto& entry : std::filesystem::directory_iterator(Dir()))
        if (entry.path().filename().string().starts_with("screen"))
            shots.push_back(entry.path().filename().string());
    EXPECT_EQ(shots, std::vector<std::string>{"screen000.bmp"});
    // The Escape tap's frame is the last; the script would go on to 2000.
    EXPECT_EQ(lastPoll, 6);
}

TEST_F(AppTest, F4RebuildsInTheOtherModeWithAFreshSceneAndF4AgainReturns) {
    WriteSettings("fullscreen = n\nwidth = 640\nheight = 480\n");
    HWND firstWindow = nullptr;
    int firstDevice = 0;
    int firstDirect3D = 0;
    std::vector<int> firstResources; // the scene's buffers and textures
    size_t callsBeforeSwitch = 0;
    int objectsBefore = 0;

    const int status = RunProgram([&](int poll) {
        switch (poll) {
        case 1:
            firstWindow = g_hwnd;
            // Recorder ids are kept instead of pointers, because a new device may be given the
            // address of the released one and would then look like the same object.
            firstDevice = recording::ObjectId(g_device);
            firstDirect3D = recording::ObjectId(g_d3d);
            for (const recording::Call& call : recording::Calls()) {
                // Whatever is neither 0, the device nor Direct3D is taken to be the scene's. An id
                // can be in the list several times, which does no harm as it is only searched.
                if (call.object != 0 && call.object != firstDevice && call.object != firstDirect3D)
                    firstResources.push_back(call.object);
            }
            objectsBefore = recording::LiveObjects();
            // All four differ from what a new scene starts with (0, 0, 5 and 1), so at poll 3 a
            // scene carried over the switch can be told from a new one.
            g_scene->yaw = 40;
            g_scene->pitch = -10;
            g_scene->distance = 9;
            g_scene->lightingOn = 0;
            // Marks where the switch begins in the recording; the search for releases starts from
            // this index.
            callsBeforeSwitch = recording::Calls().size();
            headless::KeyDown(VK_F4);
            break;
        case 3: { // F4 was taken before poll 2 and acted on in pass 2
            ASSERT_NE(g_scene, nullptr);
            EXPECT_EQ(g_fullscreen, 1);
            // The key has not been released yet, that message is sent further down. The switch
            // clears the state itself, so one press that is still held does not switch again on
            // the next pass.
            EXPECT_EQ(g_keys[VK_F4], 0);
            EXPECT_FALSE(headless::Window(firstWindow).exists);
            EXPECT_EQ(headless::LiveWindowCount(), 1);
            EXPECT_EQ(headless::RegisteredClassCount(), 1);
            EXPECT_EQ(headless::Window(g_hwnd).style, 0x90080000u);
            EXPECT_EQ(recording::LastPresentParameters().Windowed, FALSE);
            EXPECT_NE(recording::ObjectId(g_device), firstDevice);
            // The same number as before the switch: the old set of objects is gone and the new one
            // is complete.
            EXPECT_EQ(recording::LiveObjects(), objectsBefore);
            EXPECT_EQ(g_scene->yaw, 0);
            EXPECT_EQ(g_scene->pitch, 0);
            EXPECT_EQ(g_scene->distance, 5.0f);
            EXPECT_EQ(g_scene->lightingOn, 1);

            // Scene first, then the device, then the Direct3D object, then a new one.
            std::vector<std::string> order;
            const std::vector<recording::Call>& calls = recording::Calls();
            for (size_t i = callsBeforeSwitch; i < calls.size(); ++i) {
                const recording::Call& call = calls[i];
                std::string what;
                if (call.name == "Direct3DCreate8")
                    what = "create Direct3D";
                else if (call.name != "Release")
                    continue;
                else if (call.object == firstDevice)
                    what = "release device";
                else if (call.object == firstDirect3D)
                    what = "release Direct3D";
                else if (std::find(firstResources.begin(), firstResources.end(), call.object) !=
                         firstResources.end())
                    what = "release scene resource";
                else
                    continue;
                // Runs of the same step are folded into one entry, so the number of buffers and
                // textures does not matter. The order still does: a scene resource released after
                // the device would add a second "release scene resource" and fail.
                if (order.empty() || order.back() != what)
                    order.push_back(what);
            }
            EXPECT_EQ(order, (std::vector<std::string>{"release scene resource", "release device",
                                                       "release Direct3D", "create Direct3D"}));
            // The release is sent first so that the next press is a new one and not the repeat of
            // a held key.
            headless::KeyUp(VK_F4);
            headless::KeyDown(VK_F4);
            break;
        }
        // The press of poll 3 is acted on in pass 4, so poll 5 is the first to see the window
        // again, at the place and size it had been given at the start.
        case 5: {
            EXPECT_EQ(g_fullscreen, 0);
            headless::WindowInfo window = headless::Window(g_hwnd);
            EXPECT_EQ(window.client.left, 20);
            EXPECT_EQ(window.client.top, 30);
            EXPECT_EQ(window.client.right - window.client.left, 640);
            EXPECT_EQ(window.client.bottom - window.client.top, 480);
            EXPECT_EQ(recording::LastPresentParameters().Windowed, TRUE);
            EXPECT_EQ(recording::LiveObjects(), objectsBefore);
            // Each scene that goes must show the cursor again. After three scenes in this run, a
            // missing balance would leave the count at -2 or -3.
            EXPECT_EQ(headless::CursorDisplayCount(), -1); // one scene hides it
            headless::KeyDown(VK_ESCAPE);
            break;
        }
        default:
            break;
        }
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(firstResources.empty());
    EXPECT_TRUE(Boxes().empty());
    ExpectAllReleased();
}

TEST_F(AppTest, F4AndEscapeOnOnePassSwitchAndThenEnd) {
    WriteSettings("fullscreen = n\n");
    int lastPoll = -1;
    const int status = RunProgram([&](int poll) {
        lastPoll = poll;
        if (poll == 1) {
            headless::KeyDown(VK_F4);
            headless::KeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(status, 0);
    // Both keys are down when pass 2 begins, and that single pass switches the mode and then ends
    // the loop. Had Escape been lost in the switch, there would be further polls.
    EXPECT_EQ(lastPoll, 2);
    EXPECT_EQ(g_fullscreen, 1);
    // One device from the start and one from the switch: Escape does not keep F4 from being
    // carried out.
    EXPECT_EQ(recording::CallsNamed("CreateDevice").size(), 2u);
    EXPECT_EQ(recording::LastPresentParameters().Windowed, FALSE);
    ExpectAllReleased();
}

TEST_F(AppTest, EscapeEndsTheLoopWhileMinimisedWithoutDrawing) {
    WriteSettings("fullscreen = n\n");
    int lastPoll = -1;
    size_t framesWhenMinimised = 0;
    const int status = RunProgram([&](int poll) {
        lastPoll = poll;
        if (poll == 2)
            headless::Minimize();
        if (poll == 4) {
            EXPECT_EQ(g_active, 0);
            // Taken two polls after minimising and compared with the total at the end, so a frame
            // drawn by the Escape pass would show.
            framesWhenMinimised = Count("Present");
            headless::KeyDown(VK_ESCAPE);
        }
    });
    EXPECT_EQ(status, 0);
    // The Escape sent at poll 4 is acted on in pass 5. Keys are thus looked at in passes that draw
    // nothing, or a minimised program could not be ended this way.
    EXPECT_EQ(lastPoll, 5);
    EXPECT_EQ(framesWhenMinimised, 3u); // passes 0, 1 and 2
    EXPECT_EQ(Count("Present"), framesWhenMinimised);
    ExpectAllReleased();
}

// While minimised every empty pass waits for the next message instead of
// polling again at once; restored, it draws again without waiting.
TEST_F(AppTest, RestoringAfterMinimisingDrawsAgainAndOnlyMinimisedPassesWait) {
    WriteSettings("fullscreen = n\n");
    std::vector<size_t> frames;
    std::vector<int> waits;
    RunProgram([&](int poll) {
        frames.push_back(Count("Present"));
        waits.push_back(headless::WaitMessageCount());
        if (poll == 1)
            headless::Minimize();
        if (poll == 3)
            headless::Restore();
        if (poll == 5)
            headless::KeyDown(VK_ESCAPE);
    });
    // Minimised at poll 1, the program still draws pass 1, then passes 2 and 3 draw nothing and
    // the count stays at 2. Restored at poll 3, it draws again from pass 4, which poll 5 sees as
    // 3.
    EXPECT_EQ(frames, (std::vector<size_t>{0, 1, 2, 2, 2, 3, 4}));
    // Passes 2 and 3 wait once each, seen at polls 3 and 4; afterwards the count stays at 2.
    EXPECT_EQ(waits, (std::vector<int>{0, 0, 0, 1, 2, 2, 2}));
}

struct EndRow {
    const char* name;
    // Called at poll 1 with the program running, and expected to end it without further input.
    void (*input)();
    int status;
};

const EndRow kEndRows[] = {
    // Closing posts WM_QUIT with 0.
    {"CloseRequest", [] { headless::CloseRequest(); }, 0},
    // WM_QUIT's wParam is the exit status.
    {"QuitWithCode", [] { headless::PostRaw(WM_QUIT, 3, 0); }, 3},
    // The last message taken is Escape's WM_KEYDOWN, whose wParam is a key
    // code and no exit status.
    {"Escape", [] { headless::KeyDown(VK_ESCAPE); }, 0},
    // Alt+F4 is a system key: no mode switch, default processing closes.
    {"AltF4",
     [] {
         // Alt is held around both the press and the release, so that F4 arrives as a system key
         // each time, and let go afterwards.
         headless::SetAltHeld(true);
         headless::KeyDown(VK_F4);
         headless::KeyUp(VK_F4);
         headless::SetAltHeld(false);
     },
     0},
};

TEST_F(AppTest, EndsOfTheRunAndTheirExitStatus) {
    for (const EndRow& row : kEndRows) {
        SCOPED_TRACE(row.name);
        headless::Reset();
        recording::Reset();
        ResetGlobals();
        WriteSettings("fullscreen = n\n");
        int lastPoll = -1;
        const int status = RunProgram([&](int poll) {
            lastPoll = poll;
            if (poll == 1)
                row.input();
        });
        EXPECT_EQ(status, row.status);
        // An upper limit and not an exact number, because the ends differ: a quit message can stop
        // the loop before another poll, while Escape needs one more pass to be acted on.
        EXPECT_LE(lastPoll, 2) << "the run went on after the input";
        EXPECT_EQ(g_fullscreen, 0);
        // A single device together with g_fullscreen still 0 proves that no mode switch happened,
        // which is the point of the Alt+F4 row.
        EXPECT_EQ(recording::CallsNamed("CreateDevice").size(), 1u);
        ExpectAllReleased();
    }
}

} // namespace
