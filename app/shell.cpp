// Start-up, the window and device life cycle, and the main loop.
#include "app/shell.h"

#include "app/command_line.h"
#include "app/data_files.h"
#include "app/frame_pacer.h"
#include "app/globals.h"
#include "app/render.h"
#include "app/settings.h"
#include "app/user_text.h"
#include "app/version.h"
#include "gfx/d3d8.h"
#include "model/model_preload.h"
#include "platform/termination.h"
#include "viewer/viewer_scene.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>

namespace {

constexpr LPCSTR kClassName = "DX";
constexpr LPCSTR kTitle = "Quarzel";
// The program carries no icon under 32517, so the class gets no large icon
// of its own; 101 is the program's icon.
constexpr WORD kLargeIconId = 32517;
constexpr WORD kSmallIconId = 101;
constexpr DWORD kFullscreenStyle = WS_POPUP | WS_VISIBLE | WS_SYSMENU;
static_assert(kFullscreenStyle == 0x90080000u);
// The client area's top-left corner on the screen in window mode.
constexpr int kWindowClientX = 20;
constexpr int kWindowClientY = 30;
constexpr int kExitNoDisplay = 1;

// The display's refresh rate, as the window's device found it.
UINT g_refreshRate = 0;

// One message box of the shell in both languages.
struct ShellMessage {
    LPCSTR englishText;
    LPCSTR englishCaption;
    UINT englishIcon;
    LPCSTR slovakText;
    LPCSTR slovakCaption;
    UINT slovakIcon;
};

enum Failure {
    kNoDirect3D,
    kNoWindowClass,
    kNoWindow,
    kNoDisplayMode,
    kNoDevice,
    kNoScene,
    kFailureCount,
};

// Indexed by Failure. The Slovak texts are Windows-1250 bytes (all ASCII).
constexpr ShellMessage kFailureMessages[] = {
    {"Couldn't initialize Direct3D\nMake sure you have DirectX 8.1 or later installed.", "Error",
     MB_ICONERROR, "Nemozem inicializovat DX8.1\nPravdepodobne DX8.1 nie je spravne nainstalovany",
     "Error", MB_ICONERROR},
    {"Failed To Register The Window Class.", "ERROR", MB_ICONERROR,
     "Chyba pri registracii triedy okna.", "ERROR", MB_ICONERROR},
    {"Window Creation Error.", "ERROR", MB_ICONEXCLAMATION, "Chyba pri tvorbe okna.", "ERROR",
     MB_ICONEXCLAMATION},
    // This one has no Slovak text of its own.
    {"Error in GetAdapterDisplayMode.", "ERROR", MB_ICONEXCLAMATION,
     "Error in GetAdapterDisplayMode.", "ERROR", MB_ICONEXCLAMATION},
    {"Couldn't create Direct3D device interface.", "Error", MB_ICONERROR,
     "Nemozem vytvorit rozhranie pre kreslenie.\r\nPravdepodobne zariadenie nepodporuje "
     "pozadovane rozlisenie a rezim.\r\nCreat IDirect3DDevice8 fail.",
     "ERROR", MB_ICONEXCLAMATION},
    {"Couldn't initialize scene.", "ERROR", MB_ICONEXCLAMATION, "Chyba pri vytvarani sceny.",
     "ERROR", MB_ICONEXCLAMATION},
};

static_assert(sizeof kFailureMessages / sizeof kFailureMessages[0] == kFailureCount);

constexpr ShellMessage kDestroyWindowFailed = {"Error: hWnd.", "ERROR", MB_ICONINFORMATION,
                                               "Chyba: hWnd.", "ERROR", MB_ICONINFORMATION};
constexpr ShellMessage kUnregisterFailed = {
    "Couldn't unregister window class", "ERROR", MB_ICONINFORMATION,
    "Nejde odregistrovat okno.",        "ERROR", MB_ICONINFORMATION};

constexpr ShellMessage kFullscreenQuestion = {"Would You Like To Run In Fullscreen Mode?",
                                              "Start FullScreen?",
                                              MB_ICONQUESTION,
                                              "Cela obrazovka?",
                                              "Nastavenie obrazovky (pocas behu pomocou F4)",
                                              MB_ICONQUESTION};

int Show(const ShellMessage& message, UINT buttons = MB_OK) {
    if (g_english)
        return MessageBoxA(nullptr, message.englishText, message.englishCaption,
                           buttons | message.englishIcon);
    return MessageBoxA(nullptr, message.slovakText, message.slovakCaption,
                       buttons | message.slovakIcon);
}

// Takes down what start-up made so far (every failure but the first finds
// something), shows why, and gives start-up's failure result, 0.
int TearDownAndReport(Failure failure) {
    if (failure != kNoDirect3D)
        DestroyWindowAndDevice();
    Show(kFailureMessages[failure]);
    return 0;
}

// 16 and 24 bits get a 16-bit depth buffer, everything else 24 bits; the
// rule follows the setting in window mode too, whatever the desktop has.
D3DFORMAT DepthFormat(int colorBits) {
    return colorBits == 16 || colorBits == 24 ? D3DFMT_D16 : D3DFMT_D24X8;
}

D3DFORMAT FullscreenFormat(int colorBits, D3DFORMAT displayFormat) {
    switch (colorBits) {
    case 16:
        return D3DFMT_R5G6B5;
    case 24:
        return D3DFMT_R8G8B8;
    case 32:
        return D3DFMT_X8R8G8B8;
    default:
        return displayFormat;
    }
}

D3DPRESENT_PARAMETERS PresentParameters(int width, int height, int colorBits, BYTE fullscreen,
                                        D3DFORMAT displayFormat) {
    D3DPRESENT_PARAMETERS params = {};
    if (fullscreen) {
        params.BackBufferWidth = static_cast<UINT>(width);
        params.BackBufferHeight = static_cast<UINT>(height);
        params.BackBufferFormat = FullscreenFormat(colorBits, displayFormat);
        params.Windowed = FALSE;
        params.FullScreen_PresentationInterval =
            g_vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    } else {
        RECT client = {};
        GetClientRect(g_hwnd, &client);
        params.BackBufferWidth = static_cast<UINT>(client.right - client.left);
        params.BackBufferHeight = static_cast<UINT>(client.bottom - client.top);
        params.BackBufferFormat = displayFormat;
        params.Windowed = TRUE;
        params.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    }
    params.BackBufferCount = 1;
    params.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(g_multisample);
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.hDeviceWindow = g_hwnd;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = DepthFormat(colorBits);
    params.FullScreen_RefreshRateInHz = 0;
    return params;
}

HRESULT CreateDevice(DWORD vertexProcessing, D3DPRESENT_PARAMETERS* params) {
    return g_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, g_hwnd, vertexProcessing, params,
                               &g_device);
}

void DestroyScene() {
    delete g_scene;
    g_scene = nullptr;
}

// What the options ask for, over what the settings said. The program's own
// files come from data/ or, where that lacks them, from its data folder.
void ApplyCommandLine(const CommandLine& line) {
    if (line.fullscreen)
        g_fullscreen = *line.fullscreen ? 1 : 0;
    if (line.width) {
        g_width = *line.width;
        g_height = *line.height;
    }
    if (line.english)
        g_english = *line.english ? 1 : 0;
    g_fontPath = FindDataFile("font.bmp");
    if (line.model) {
        g_modelPath = *line.model;
        g_userModel = 1;
    } else {
        g_modelPath = FindDataFile("kelvora.3ds");
    }
}

// "Quarzel - NAME" for a model the user chose, NAME as the file system
// has it (UTF-8, not the A calls' code page).
void ShowUserTitle() {
    const std::size_t slash = g_modelPath.find_last_of('/');
    SetWindowTextUtf8(
        g_hwnd,
        std::string(kTitle) + " - " +
            ShownName(slash == std::string::npos ? g_modelPath : g_modelPath.substr(slash + 1)));
}

// A dropped file replaces the model, framed, in the same window; on failure
// the shown model stays and one box says why: the loader's, or the scene's
// when the loader had nothing to say.
void OpenDroppedFile() {
    const std::string path = std::move(g_droppedFile);
    g_droppedFile.clear();
    if (!g_scene)
        return;
    const UINT boxes = MessageBoxesShown();
    if (!g_scene->ReplaceModel(path.c_str())) {
        // Else the load was stopped, or its own box said why.
        if (!platform::TerminationRequested() && MessageBoxesShown() == boxes)
            Show(kFailureMessages[kNoScene]);
        return;
    }
    g_modelPath = path;
    g_userModel = 1;
    ShowUserTitle();
}

// Start-up or a rebuild failed: 0 for the bundled model, as the viewer always
// ended, and a failure status for a model the user asked for, unless a
// termination signal stopped it.
int FailedExit() {
    return g_userModel && !platform::TerminationRequested() ? 1 : 0;
}

// Prints what --help, --version or a bad command line asks for; the exit
// status, or -1 to run the viewer.
int AnswerCommandLine(const CommandLine& line) {
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(Usage().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("quarzel %s\n", QUARZEL_VERSION);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s\n", line.error.c_str());
        return kExitUsage;
    case CommandLine::Action::Run:
        break;
    }
    return -1;
}

// A mode switch takes longer than a key is held, so a key pressed while it
// ran (an Escape right after F4) arrives released in the drain after it.
// Such a key counts as down for the one pass after that drain. A key held
// since before the switch (F4 itself) does not: what arrives of it then is
// its repeats, which press nothing anew.
class KeysPressedMeanwhile {
  public:
    // A switch begins: the keys down now are held, not pressed, after it.
    void Begin() {
        noting_ = true;
        std::copy(std::begin(g_keys), std::end(g_keys), std::begin(downAtSwitch_));
        std::fill(std::begin(pressed_), std::end(pressed_), BYTE{0});
    }
    // A key-down of the drain after the switch; bit 30 marks a repeat.
    void Note(const MSG& msg) {
        if (noting_ && msg.message == WM_KEYDOWN && msg.wParam < sizeof pressed_ &&
            !downAtSwitch_[msg.wParam] && (msg.lParam & (LPARAM{1} << 30)) == 0)
            pressed_[msg.wParam] = 1;
    }
    // The drain is over: the keys pressed and already released are down
    // for this pass.
    void Hold() {
        if (!noting_)
            return;
        noting_ = false;
        for (std::size_t vk = 0; vk < sizeof pressed_; ++vk) {
            held_[vk] = pressed_[vk] && !g_keys[vk];
            if (held_[vk])
                g_keys[vk] = 1;
        }
        holding_ = true;
    }
    // After the pass: back to what the messages said, unless a reader
    // cleared the key already.
    void Release() {
        if (!holding_)
            return;
        holding_ = false;
        for (std::size_t vk = 0; vk < sizeof held_; ++vk) {
            if (held_[vk])
                g_keys[vk] = 0;
        }
    }

  private:
    bool noting_ = false;
    bool holding_ = false;
    BYTE downAtSwitch_[256] = {};
    BYTE pressed_[256] = {};
    BYTE held_[256] = {};
};

} // namespace

int CreateWindowDeviceAndScene(const char* title, int width, int height, int colorBits,
                               BYTE fullscreen) {
    g_fullscreen = fullscreen;

    g_d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!g_d3d)
        return TearDownAndReport(kNoDirect3D);

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_CLASSDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = g_hinstance;
    wc.hIcon = LoadIconA(g_hinstance, MAKEINTRESOURCEA(kLargeIconId));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kClassName;
    wc.hIconSm = LoadIconA(g_hinstance, MAKEINTRESOURCEA(kSmallIconId));
    if (!RegisterClassExA(&wc))
        return TearDownAndReport(kNoWindowClass);

    RECT rect;
    SetRect(&rect, 0, 0, width, height);
    AdjustWindowRect(&rect, WS_OVERLAPPEDWINDOW, FALSE);
    const int rectWidth = rect.right - rect.left;
    const int rectHeight = rect.bottom - rect.top;

    g_hwnd =
        CreateWindowExA(0, kClassName, title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        rectWidth, rectHeight, nullptr, nullptr, g_hinstance, nullptr);
    if (!g_hwnd)
        return TearDownAndReport(kNoWindow);
    DragAcceptFiles(g_hwnd, TRUE);
    if (g_userModel)
        ShowUserTitle();

    if (g_fullscreen)
        SetWindowLongA(g_hwnd, GWL_STYLE, static_cast<LONG>(kFullscreenStyle));

    D3DDISPLAYMODE mode = {};
    if (FAILED(g_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
        return TearDownAndReport(kNoDisplayMode);
    g_refreshRate = mode.RefreshRate;

    D3DPRESENT_PARAMETERS params =
        PresentParameters(width, height, colorBits, g_fullscreen, mode.Format);

    // Hardware vertex processing first; the software fallback is silent.
    if (FAILED(CreateDevice(D3DCREATE_HARDWARE_VERTEXPROCESSING, &params))) {
        if (g_device) {
            g_device->Release();
            g_device = nullptr;
        }
        if (FAILED(CreateDevice(D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params)))
            return TearDownAndReport(kNoDevice);
    }

    if (!g_fullscreen) {
        SetWindowPos(g_hwnd, HWND_NOTOPMOST, rect.left + kWindowClientX, rect.top + kWindowClientY,
                     rectWidth, rectHeight, SWP_SHOWWINDOW);
    }

    g_device->GetDeviceCaps(&g_caps);
    g_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    g_device->SetRenderState(D3DRS_LIGHTING, FALSE);

    ShowWindow(g_hwnd, SW_SHOW);
    SetForegroundWindow(g_hwnd);
    SetFocus(g_hwnd);

    const UINT boxes = MessageBoxesShown();
    g_scene = new (std::nothrow) ViewerScene();
    if (g_scene && !g_initFailed)
        return 1;
    DestroyScene();
    // A termination signal stopped the load: the program ends as its
    // window's close ends it, with nothing to report. What stopped a user's
    // model otherwise was told in its own box: one is enough.
    if (platform::TerminationRequested() || (g_userModel && MessageBoxesShown() != boxes)) {
        DestroyWindowAndDevice();
        return 0;
    }
    return TearDownAndReport(kNoScene);
}

void ReleaseDevice() {
    if (g_device) {
        g_device->Release();
        g_device = nullptr;
    }
    if (g_d3d) {
        g_d3d->Release();
        g_d3d = nullptr;
    }
}

void DestroyWindowAndDevice() {
    ReleaseDevice();
    if (g_hwnd) {
        if (!DestroyWindow(g_hwnd))
            Show(kDestroyWindowFailed);
        g_hwnd = nullptr;
    }
    if (!UnregisterClassA(kClassName, g_hinstance))
        Show(kUnregisterFailed);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    g_hinstance = instance;

    const CommandLine line = ParseCommandLine(__argc, __argv);
    if (const int status = AnswerCommandLine(line); status >= 0)
        return status;

    // A picture for a file: no settings file (the image depends on the
    // command line alone, from any folder), no window, no question.
    if (line.render) {
        ApplyCommandLine(line);
        return RenderToImage(line);
    }

    // Without a display nothing below can work: the platform has said so
    // in one line, and no question or box would reach anyone.
    if (GetSystemMetrics(SM_CMONITORS) == 0)
        return kExitNoDisplay;

    const bool ask = ReadSettings();
    ApplyCommandLine(line);
    // --window and --fullscreen answer the question before it is asked.
    if (ask && !line.fullscreen && Show(kFullscreenQuestion, MB_YESNO) == IDNO)
        g_fullscreen = 0;

    // The model loads while the window and the device are made, framed for
    // the client area asked for.
    PreloadRequest preload = ModelRequest(
        g_modelPath.c_str(), g_userModel != 0,
        g_width > 0 && g_height > 0 ? static_cast<float>(g_width) / static_cast<float>(g_height)
                                    : 1.0f);
    StartModelPreload(preload);
    struct EndPreload {
        ~EndPreload() { EndModelPreload(); }
    } endPreload;

    if (!CreateWindowDeviceAndScene(kTitle, g_width, g_height, g_colorBits, g_fullscreen))
        return FailedExit();

    MSG msg = {};
    bool quit = false;
    KeysPressedMeanwhile meanwhile;
    FramePacer pacer(line.paced);
    pacer.SetRefreshRate(g_refreshRate);
    for (;;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                break;
            }
            meanwhile.Note(msg);
            pacer.Noted();
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        meanwhile.Hold();

        if (!g_droppedFile.empty())
            OpenDroppedFile();

        if (g_active && pacer.Due()) {
            if (pacer.TakeRest()) {
                // The rest and the frame before it (the first one takes
                // the loading too) are no motion: the camera moves by a
                // paced frame's time.
                g_scene->timer.Restart();
                g_scene->frameTime = static_cast<float>(pacer.Interval());
            }
            g_scene->RenderFrame();
            pacer.Drawn();
        }

        const bool escape = g_keys[VK_ESCAPE] != 0;

        if (g_keys[VK_F4]) {
            meanwhile.Begin();
            g_keys[VK_F4] = 0;
            if (g_userModel)
                RebuildModelFromMemory();
            DestroyScene();
            DestroyWindowAndDevice();
            g_fullscreen = !g_fullscreen;
            if (!CreateWindowDeviceAndScene(kTitle, g_width, g_height, g_colorBits, g_fullscreen))
                return FailedExit();
            pacer.SetRefreshRate(g_refreshRate);
        }
        meanwhile.Release();

        if (escape)
            break;
        // Nothing is drawn while minimised: sleep until the next message
        // instead of polling the queue at full speed.
        if (!g_active)
            WaitMessage();
        else if (pacer.Paced())
            pacer.Wait();
    }

    DestroyScene();
    DestroyWindowAndDevice();
    // WM_QUIT carries PostQuitMessage's code (0 from closing the window). An
    // Escape exit is a normal end too: the key message taken last carries a
    // key code, not an exit status.
    return quit ? static_cast<int>(msg.wParam) : 0;
}
