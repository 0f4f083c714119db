#include "app/settings.h"

#include "app/data_files.h"
#include "app/globals.h"
#include "platform/ascii.h"
#include "platform/input_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Far above any real settings file; the bytes after it are not read, as if
// the file ended there.
constexpr long kMostSettingsBytes = 1L << 20;

// atoi's reading (optional sign, decimal digits, stop at the first other
// character, 0 without digits), but a number beyond int saturates instead of
// being undefined.
int ToInteger(const char* text) {
    errno = 0;
    long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

void ToLowerAscii(char* text) {
    for (; *text; ++text)
        *text = platform::AsciiLower(*text);
}

bool Is(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A yes/no value is read by its first character; 'a' is Slovak "ano".
enum class Answer { Yes, No, Ask, Other };

Answer FirstLetter(const char* value) {
    switch (value[0]) {
    case 'Y':
    case 'y':
    case 'A':
    case 'a':
        return Answer::Yes;
    case 'N':
    case 'n':
        return Answer::No;
    case 'M':
    case 'm':
        return Answer::Ask;
    default:
        return Answer::Other;
    }
}

// The user's own settings, for a Quarzel started where no data/init.txt is.
// Only a regular file: opening anything else could wait for ever.
FILE* OpenUserSettings() {
    const std::string path = UserSettingsFile(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    return path.empty() ? nullptr : platform::OpenInputFile(path.c_str());
}

} // namespace

bool SplitSettingLine(char* line, FILE* file, char* key, char* value, int size) {
    if (size < 1 || !std::fgets(line, size, file)) {
        if (size >= 1)
            line[0] = '\0';
        return false;
    }
    int keyLength = 0;
    int valueLength = 0;
    bool inKey = true;
    for (const char* p = line; *p; ++p) {
        char c = *p;
        if (c == '\n' || c == '/')
            break;
        if (c == ' ' || c == '\t')
            continue;
        if (c == '=') {
            inKey = false;
            continue;
        }
        // One line is shorter than either buffer; the bound only guards callers
        // that pass a longer line buffer than its key and value buffers.
        if (inKey) {
            if (keyLength < size - 1)
                key[keyLength++] = c;
        } else if (valueLength < size - 1) {
            value[valueLength++] = c;
        }
    }
    key[keyLength] = '\0';
    value[valueLength] = '\0';
    return true;
}

bool ReadSettings() {
    // A directory, a FIFO or a device is a file that cannot be opened.
    FILE* file = platform::OpenInputFile("data/init.txt");
    if (!file)
        file = OpenUserSettings();
    if (!file)
        return true;
    bool ask = ApplySettings(file);
    std::fclose(file);
    return ask;
}

bool ApplySettings(FILE* file) {
    bool ask = false;
    char line[100];
    char key[100];
    char value[100];
    for (;;) {
        const long at = std::ftell(file);
        if (at < 0 || at >= kMostSettingsBytes)
            break;
        const int size = static_cast<int>(std::min(100L, kMostSettingsBytes - at + 1));
        if (!SplitSettingLine(line, file, key, value, size))
            break;
        int number = ToInteger(value);
        ToLowerAscii(key);
        if (Is(key, "width")) {
            g_width = number;
        } else if (Is(key, "height")) {
            g_height = number;
        } else if (Is(key, "colorbit")) {
            g_colorBits = number;
        } else if (Is(key, "fullscreen")) {
            switch (FirstLetter(value)) {
            case Answer::Yes:
                g_fullscreen = 1;
                break;
            case Answer::No:
                g_fullscreen = 0;
                break;
            case Answer::Ask:
                ask = true;
                break;
            case Answer::Other:
                break;
            }
        } else if (Is(key, "language")) {
            if (number == 0)
                g_english = 1;
            else if (number == 1)
                g_english = 0;
        } else if (Is(key, "synchronization")) {
            switch (FirstLetter(value)) {
            case Answer::Yes:
                g_vsync = 1;
                break;
            case Answer::No:
                g_vsync = 0;
                break;
            case Answer::Ask:
            case Answer::Other:
                break;
            }
        } else if (Is(key, "multisample")) {
            g_multisample = number;
        }
    }

    if (g_width == 0)
        g_width = 800;
    if (g_height == 0)
        g_height = 600;
    if (g_colorBits == 0)
        g_colorBits = 16;
    return ask;
}
