// Helpers for tests that run the built tools: a temporary folder, running a
// program with its output captured, and a small strict JSON reader (the
// tests parse what quarzel-inspect prints, which also proves it is JSON).
#pragma once

#include "platform/cp1250.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tooltest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with its
// contents at the end.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "quarzel-tools-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        path_ = buffer.data();
    }
    ~TempDir() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

struct RunResult {
    int exitCode = -1; // -1 when the program did not exit normally
    std::string out, err;
};

// Runs the program with the arguments (no shell), its standard output and
// error caught in files of `scratch`, in the folder `cwd` when one is given.
inline RunResult Run(const std::string& program, const std::vector<std::string>& args,
                     const TempDir& scratch, const std::string& cwd = "") {
    RunResult result;
    std::string outPath = scratch / ".stdout", errPath = scratch / ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(error);
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    return result;
}

// ---- JSON ------------------------------------------------------------------

struct Json {
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string numberText; // as written, for checks of the digits
    std::string string;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members; // in order

    bool Has(const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key)
                return true;
        return false;
    }
    const Json& operator[](const std::string& key) const {
        for (const auto& [k, v] : members)
            if (k == key)
                return v;
        ADD_FAILURE() << "no member " << key;
        static const Json null;
        return null;
    }
    const Json& operator[](std::size_t i) const {
        if (i < items.size())
            return items[i];
        ADD_FAILURE() << "no item " << i << " of " << items.size();
        static const Json null;
        return null;
    }
    std::size_t Size() const { return type == Type::Array ? items.size() : members.size(); }
    float AsFloat() const { return std::strtof(numberText.c_str(), nullptr); }
};

// A strict reader: fails (returns false) on anything that is not one JSON
// value with only whitespace around it.
class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : s_(text) {}
    bool Parse(Json& out) {
        SkipSpace();
        if (!Value(out))
            return false;
        SkipSpace();
        return pos_ == s_.size();
    }

  private:
    void SkipSpace() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
            ++pos_;
    }
    bool Literal(const char* word) {
        std::size_t n = std::strlen(word);
        if (s_.compare(pos_, n, word) != 0)
            return false;
        pos_ += n;
        return true;
    }
    bool Value(Json& out) {
        if (pos_ >= s_.size())
            return false;
        char c = s_[pos_];
        if (c == '{')
            return Object(out);
        if (c == '[')
            return Array(out);
        if (c == '"') {
            out.type = Json::Type::String;
            return String(out.string);
        }
        if (Literal("true")) {
            out.type = Json::Type::Bool;
            out.boolean = true;
            return true;
        }
        if (Literal("false")) {
            out.type = Json::Type::Bool;
            return true;
        }
        if (Literal("null"))
            return true;
        return Number(out);
    }
    bool Number(Json& out) {
        std::size_t start = pos_;
        if (pos_ < s_.size() && s_[pos_] == '-')
            ++pos_;
        if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_])))
            return false;
        if (s_[pos_] == '0')
            ++pos_;
        else
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
                ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '.') {
            ++pos_;
            if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_])))
                return false;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
                ++pos_;
        }
        if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-'))
                ++pos_;
            if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_])))
                return false;
            while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_])))
                ++pos_;
        }
        out.type = Json::Type::Number;
        out.numberText = s_.substr(start, pos_ - start);
        out.number = std::strtod(out.numberText.c_str(), nullptr);
        return true;
    }
    bool String(std::string& out) {
        ++pos_; // opening quote
        while (pos_ < s_.size()) {
            auto c = static_cast<unsigned char>(s_[pos_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false; // control characters must be escaped
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (pos_ >= s_.size())
                return false;
            char e = s_[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (pos_ + 4 > s_.size())
                    return false;
                char* end = nullptr;
                std::string hex = s_.substr(pos_, 4);
                unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
                if (end != hex.c_str() + 4)
                    return false;
                pos_ += 4;
                platform::AppendUtf8(out, static_cast<std::uint32_t>(cp));
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool Array(Json& out) {
        out.type = Json::Type::Array;
        ++pos_;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipSpace();
            out.items.emplace_back();
            if (!Value(out.items.back()))
                return false;
            SkipSpace();
            if (pos_ >= s_.size())
                return false;
            char c = s_[pos_++];
            if (c == ']')
                return true;
            if (c != ',')
                return false;
        }
    }
    bool Object(Json& out) {
        out.type = Json::Type::Object;
        ++pos_;
        SkipSpace();
        if (pos_ < s_.size() && s_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '"')
                return false;
            std::string key;
            if (!String(key))
                return false;
            SkipSpace();
            if (pos_ >= s_.size() || s_[pos_++] != ':')
                return false;
            SkipSpace();
            out.members.emplace_back(key, Json{});
            if (!Value(out.members.back().second))
                return false;
            SkipSpace();
            if (pos_ >= s_.size())
                return false;
            char c = s_[pos_++];
            if (c == '}')
                return true;
            if (c != ',')
                return false;
        }
    }

    const std::string& s_;
    std::size_t pos_ = 0;
};

} // namespace tooltest
