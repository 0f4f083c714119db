// The shared tables: Windows-1250 text, SDL keys, scan codes, message-box
// lines, the icon resource.
#include "platform/cp1250.h"
#include "platform/icon.h"
#include "platform/keyboard.h"
#include "platform/message_box.h"
#include "platform/sdl_keys.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

TEST(Cp1250, SlovakTextBecomesUtf8) {
    EXPECT_EQ(platform::Cp1250ToUtf8("Nen\xE1jden\xFD s\xFA"
                                     "bor"),
              "Nenájdený súbor");
    EXPECT_EQ(platform::Cp1250ToUtf8("\x8A\x9E\xBE\xE8\xF2\xF4\x80"), "Šžľčňô€");
    EXPECT_EQ(platform::Cp1250ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp1250, Utf8NamesBecomeTheCodePageWithQuestionMarksForTheRest) {
    EXPECT_EQ(platform::Utf8ToCp1250("Šťastný model.3ds"), "\x8A\x9D"
                                                           "astn\xFD model.3ds");
    EXPECT_EQ(platform::Utf8ToCp1250("€ 1"), "\x80 1");
    // Not in the code page: a CJK character and an emoji.
    EXPECT_EQ(platform::Utf8ToCp1250("日🙂x"), "??x");
    // No UTF-8: a stray byte, a lead without its follower, a cut sequence.
    EXPECT_EQ(platform::Utf8ToCp1250("a\xFF\xC3(\xE2\x82"), "a?\x3F(?");
    // Every byte comes back, the five unassigned ones as the C1 controls.
    for (int b = 0x20; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(platform::Utf8ToCp1250(platform::Cp1250ToUtf8(byte)), byte) << std::hex << b;
    }
}

// Every assigned byte against the C library's own table of the code page.
TEST(Cp1250, EveryByteMatchesTheSystemTable) {
    iconv_t cd = iconv_open("UTF-8", "CP1250");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int compared = 0;
    for (int b = 0x20; b < 0x100; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[8] = {};
        char* inPtr = in;
        char* outPtr = out;
        size_t inLeft = 1;
        size_t outLeft = sizeof out;
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Unassigned: kept as the C1 control of the same value.
            EXPECT_EQ(platform::Cp1250ToUtf8(std::string(1, in[0])),
                      platform::Cp1250ToUtf8("") + static_cast<char>(0xC2) + static_cast<char>(b))
                << std::hex << b;
            continue;
        }
        ++compared;
        EXPECT_EQ(platform::Cp1250ToUtf8(std::string(1, in[0])), std::string(out, outPtr))
            << "byte 0x" << std::hex << b;
    }
    iconv_close(cd);
    EXPECT_GE(compared, 0xE0 - 5);
}

TEST(SdlKeys, TableGivesWin32Codes) {
    struct Case {
        SDL_Scancode scancode;
        SDL_Keycode keycode;
        bool numLock;
        int vk;
        int sidedVk;
    } cases[] = {
        {SDL_SCANCODE_A, SDLK_a, true, 'A', 'A'},
        // Letters follow the layout: the QWERTZ key in the Y place is Z.
        {SDL_SCANCODE_Y, SDLK_z, true, 'Z', 'Z'},
        // A letter key of a non-Latin layout falls back to its place.
        {SDL_SCANCODE_Q, 0x439, true, 'Q', 'Q'},
        // The number row gives digits whatever the layout prints there.
        {SDL_SCANCODE_1, SDLK_PLUS, true, '1', '1'},
        {SDL_SCANCODE_0, SDLK_0, true, '0', '0'},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true, VK_ESCAPE, VK_ESCAPE},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, true, VK_PRIOR, VK_PRIOR},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, true, VK_NEXT, VK_NEXT},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, true, VK_LEFT, VK_LEFT},
        {SDL_SCANCODE_UP, SDLK_UP, true, VK_UP, VK_UP},
        {SDL_SCANCODE_RIGHT, SDLK_RIGHT, true, VK_RIGHT, VK_RIGHT},
        {SDL_SCANCODE_DOWN, SDLK_DOWN, true, VK_DOWN, VK_DOWN},
        {SDL_SCANCODE_F1, SDLK_F1, true, VK_F1, VK_F1},
        {SDL_SCANCODE_F4, SDLK_F4, true, VK_F4, VK_F4},
        {SDL_SCANCODE_F10, SDLK_F10, true, VK_F10, VK_F10},
        {SDL_SCANCODE_F12, SDLK_F12, true, VK_F12, VK_F12},
        {SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, VK_SHIFT, VK_LSHIFT},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true, VK_SHIFT, VK_RSHIFT},
        {SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, VK_CONTROL, VK_LCONTROL},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, true, VK_CONTROL, VK_RCONTROL},
        {SDL_SCANCODE_LALT, SDLK_LALT, true, VK_MENU, VK_LMENU},
        {SDL_SCANCODE_RALT, SDLK_RALT, true, VK_MENU, VK_RMENU},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, true, VK_SPACE, VK_SPACE},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, true, VK_RETURN, VK_RETURN},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, true, VK_RETURN, VK_RETURN},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, true, VK_NUMPAD0 + 8, VK_NUMPAD0 + 8},
        {SDL_SCANCODE_KP_8, SDLK_KP_8, false, VK_UP, VK_UP},
        {SDL_SCANCODE_KP_3, SDLK_KP_3, false, VK_NEXT, VK_NEXT},
        {SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, VK_DELETE, VK_DELETE},
        {SDL_SCANCODE_F13, SDLK_F13, true, VK_F12 + 1, VK_F12 + 1},
        {SDL_SCANCODE_UNKNOWN, SDLK_UNKNOWN, true, 0, 0},
    };
    for (const Case& c : cases) {
        const platform::SdlKey key = platform::VirtualKeyFromSdl(c.scancode, c.keycode, c.numLock);
        EXPECT_EQ(key.vk, c.vk) << "scancode " << c.scancode;
        EXPECT_EQ(key.sidedVk, c.sidedVk) << "scancode " << c.scancode;
    }
}

TEST(SdlKeys, EveryKeyOfAFullKeyboardHasACode) {
    // Keys of a 105-key PC keyboard, in scancode order.
    for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_KP_PERIOD; ++sc) {
        EXPECT_NE(platform::VirtualKeyFromSdl(sc, 0, true).vk, 0) << "scancode " << sc;
    }
    for (int sc = SDL_SCANCODE_LCTRL; sc <= SDL_SCANCODE_RGUI; ++sc) {
        EXPECT_NE(platform::VirtualKeyFromSdl(sc, 0, true).vk, 0) << "scancode " << sc;
    }
}

TEST(ScanCodes, SetOneCodesWithExtendedFlag) {
    struct Case {
        int vk;
        int code;
        bool extended;
    } cases[] = {
        {'A', 0x1E, false},       {'Z', 0x2C, false},       {'1', 0x02, false},
        {VK_ESCAPE, 0x01, false}, {VK_F4, 0x3E, false},     {VK_F12, 0x58, false},
        {VK_UP, 0x48, true},      {VK_PRIOR, 0x49, true},   {VK_RCONTROL, 0x1D, true},
        {VK_LSHIFT, 0x2A, false}, {VK_RSHIFT, 0x36, false},
    };
    for (const Case& c : cases) {
        const platform::ScanCode s = platform::ScanCodeOf(c.vk);
        EXPECT_EQ(s.code, c.code) << c.vk;
        EXPECT_EQ(s.extended, c.extended) << c.vk;
    }
}

TEST(MessageBoxText, LogLineIsOneUtf8Line) {
    EXPECT_EQ(platform::BoxLogLine("Nen\xE1jden\xFD s\xFA"
                                   "bor",
                                   "data\\tex.bmp"),
              "Nenájdený súbor: data\\tex.bmp\n");
    EXPECT_EQ(platform::BoxLogLine("Error", "Couldn't initialize Direct3D\nMake sure."),
              "Error: Couldn't initialize Direct3D Make sure.\n");
    EXPECT_EQ(platform::BoxLogLine("ERROR", "a\r\nb\r\nc"), "ERROR: a b c\n");
    EXPECT_EQ(platform::BoxText("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(platform::BoxLogLine(nullptr, nullptr), "Error: \n");
}

// A texture name from a model could drive the terminal through standard
// error (ESC and BEL reached it intact); there every control character is
// \xNN, while the box itself keeps the text as it is.
TEST(MessageBoxText, ControlCharactersAreEscapedOnTheLogLineOnly) {
    struct Case {
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {"data/\x1B]0;owned\x07x.bmp", "data/\\x1B]0;owned\\x07x.bmp"},
        {"\x1B[2J\x1B[31mred", "\\x1B[2J\\x1B[31mred"},
        {"tab\there\x7F\x01", "tab\\x09here\\x7F\\x01"},
        // Unassigned in the code page: C1 controls (0x9B would be CSI); 0x9B
        // itself is a quotation mark there.
        {"\x81\x83\x88\x90\x98\x9B", "\\x81\\x83\\x88\\x90\\x98\xE2\x80\xBA"},
        {"line\r\nbreaks\rstay\nspaces", "line breaks stay spaces"},
        {"Nen\xE1jden\xFD", "Nen\xC3\xA1jden\xC3\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(platform::BoxLogLine("Caption\x1B", c.text),
                  std::string("Caption\\x1B: ") + c.logged + "\n");
    }
    EXPECT_EQ(platform::BoxText("a\x1B[31m\x07!\x81"), "a\x1B[31m\x07!\xC2\x81");
}

// MessageBoxW's line: UTF-8 as it is, control characters and bytes that are
// no UTF-8 as \xNN, byte by byte.
TEST(MessageBoxText, TheWideBoxLineKeepsUnicodeAndEscapesTheRest) {
    EXPECT_EQ(
        platform::Utf8BoxLogLine("Chyba \xE2\x9C\x93",
                                 "модель 模型 🙂\r\nnext\x1B[2J\x07 \xC2\x9B \xFF\xC3"),
        "Chyba \xE2\x9C\x93: модель 模型 🙂 next\\x1B[2J\\x07 \\xC2\\x9B \\xFF\\xC3\n");
    EXPECT_EQ(platform::Utf8BoxText("a\r\nb\rc"), "a\nb\nc");
}

// One wide character per code point; U+FFFD for what is no UTF-8
// (overlong, surrogate, cut short); 0 when the room does not suffice.
TEST(WideText, MultiByteToWideCharOfUtf8AndTheCodePage) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::wstring wide;
    };
    const Case cases[] = {
        {CP_UTF8, "n\xC3\xB1 \xD0\xBC \xE6\xA8\xA1 \xF0\x9F\x99\x82",
         L"n\u00F1 \u043C \u6A21 \U0001F642"},
        {CP_UTF8, "\xC0\xAF|\xED\xA0\x80|\xE6\xA8",
         L"\uFFFD\uFFFD|\uFFFD\uFFFD\uFFFD|\uFFFD\uFFFD"},
        {1250, "\x8A\x9D\xE1\x81", L"\u0160\u0165\u00E1\u0081"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const int count = MultiByteToWideChar(c.codePage, 0, c.bytes.c_str(), -1, nullptr, 0);
        ASSERT_EQ(count, static_cast<int>(c.wide.size()) + 1);
        std::wstring out(static_cast<std::size_t>(count), L'x');
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.c_str(), -1, out.data(), count),
                  count);
        EXPECT_EQ(out, c.wide + L'\0');
        EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.bytes.c_str(), -1, out.data(), count - 1),
                  0);
        EXPECT_EQ(platform::Utf8FromWide(c.wide.c_str()), platform::Utf8FromWide(out.c_str()));
    }
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, nullptr, 0), 0);
    EXPECT_EQ(platform::Utf8FromWide(L"\u043C\U0001F642"), "\xD0\xBC\xF0\x9F\x99\x82");
}

// Lines past the width are wrapped (a wide character counts twice), and
// lines past the height end in "…".
TEST(MessageBoxText, FitsTheBoxToColumnsAndLines) {
    struct Case {
        std::string text;
        int columns, lines;
        std::string fitted;
    };
    const Case cases[] = {
        {"short\nlines", 10, 5, "short\nlines"},
        {"abcdefghijklmnopqrstuvwxyz\nend", 10, 5, "abcdefghij\nklmnopqrst\nuvwxyz\nend"},
        {"模型模型模型模型", 10, 5, "模型模型模\n型模型"},
        {"abжжcdefghij", 10, 5, "abжжcdefgh\nij"},
        {"1\n2\n3\n4\n5\n6", 10, 4, "1\n2\n3\n\xE2\x80\xA6"},
        {"", 10, 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::FitBoxText(c.text, c.columns, c.lines), c.fitted);
    }
}

TEST(MessageBoxText, DefaultButton) {
    EXPECT_EQ(platform::DefaultAnswer(MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(platform::DefaultAnswer(MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(platform::DefaultAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(platform::DefaultAnswer(MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

TEST(Icon, ResourceImagesAreComplete) {
    for (int size : {32, 16}) {
        const platform::IconImage image = platform::ProgramIconImage(size);
        ASSERT_EQ(image.size, size);
        int opaque = 0;
        int colours = 0;
        bool used[16] = {};
        for (int y = 0; y < size; ++y) {
            ASSERT_EQ(std::string(image.rows[y]).size(), static_cast<size_t>(size)) << y;
            for (int x = 0; x < size; ++x) {
                const char c = image.rows[y][x];
                const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
                ASSERT_TRUE(hex || c == '.') << size << ": " << y << "," << x;
                if (hex) {
                    ++opaque;
                    const int i = c <= '9' ? c - '0' : c - 'A' + 10;
                    colours += used[i] ? 0 : 1;
                    used[i] = true;
                }
            }
        }
        EXPECT_GT(opaque, size * size / 4);
        EXPECT_LT(opaque, size * size);
        EXPECT_GE(colours, 5);
        const auto rgba = platform::IconRgba(size);
        ASSERT_EQ(rgba.size(), static_cast<size_t>(size * size * 4));
        EXPECT_EQ(rgba[3], 0); // top-left corner is transparent
    }
}

TEST(Icon, OnlyResource101IsCarried) {
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x400000);
    EXPECT_EQ(platform::LoadProgramIcon(instance, MAKEINTRESOURCEA(101)), platform::ProgramIcon());
    EXPECT_EQ(platform::LoadProgramIcon(instance, "#101"), platform::ProgramIcon());
    EXPECT_EQ(platform::LoadProgramIcon(instance, MAKEINTRESOURCEA(32517)), nullptr);
    EXPECT_EQ(platform::LoadProgramIcon(nullptr, MAKEINTRESOURCEA(101)), nullptr);
    EXPECT_NE(platform::LoadStandardCursor(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(platform::LoadStandardCursor(instance, IDC_ARROW), nullptr);
}

} // namespace
