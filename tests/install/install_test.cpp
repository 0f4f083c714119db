// The programs as `cmake --install` lays them out: they must find their
// data beside their own folder, not in the source tree or the build.
#include "app/version.h"
#include "tests/e2e/harness.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Width and height from a binary PPM's header, and the 3-byte pixels after it.
struct Screen {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Screen ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Screen screen;
    std::string magic;
    int maximum = 0;
    in >> magic >> screen.width >> screen.height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255)
        return {};
    screen.rgb.assign(std::istreambuf_iterator<char>(in), {});
    return screen;
}

// Pixels of the rectangle brighter than the black clear colour.
int LitPixels(const Screen& s, int x0, int y0, int width, int height) {
    int lit = 0;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const std::uint8_t* p = &s.rgb[3 * (static_cast<std::size_t>(y) * s.width + x)];
            lit += p[0] + p[1] + p[2] > 30;
        }
    return lit;
}

// `cmake --install` of this build into a fresh prefix beside the display's
// folder; the prefix, or "" after a test failure.
std::string Install(const e2e::Viewer& viewer) {
    const std::string prefix = viewer.RunDirectory() + "/../prefix";
    e2e::Output install =
        viewer.Run({QUARZEL_CMAKE, "--install", QUARZEL_BUILD_DIR, "--prefix", prefix}, 120);
    EXPECT_EQ(install.status, 0) << install.out;
    return install.status == 0 ? prefix : "";
}

TEST(Installed, EveryFileIsInItsPlaceAndTheToolRuns) {
    e2e::Viewer probe({.copyData = false});
    const std::string prefix = Install(probe);
    ASSERT_FALSE(prefix.empty());
    for (const char* file :
         {"bin/quarzel", "bin/quarzel-inspect", "share/quarzel/init.txt", "share/quarzel/font.bmp",
          "share/quarzel/kelvora.3ds", "share/quarzel/rock.bmp", "share/quarzel/quartz.png",
          "share/applications/quarzel.desktop", "share/mime/packages/quarzel.xml",
          "share/metainfo/io.quarzel.Viewer.metainfo.xml",
          "share/icons/hicolor/16x16/apps/quarzel.png",
          "share/icons/hicolor/32x32/apps/quarzel.png",
          "share/icons/hicolor/48x48/apps/quarzel.png",
          "share/icons/hicolor/256x256/apps/quarzel.png", "share/man/man1/quarzel.1",
          "share/man/man1/quarzel-inspect.1", "share/doc/quarzel/LICENSE",
          "share/thumbnailers/quarzel.thumbnailer"})
        EXPECT_TRUE(fs::is_regular_file(prefix + "/" + file)) << file;

    e2e::Output version = probe.Run({prefix + "/bin/quarzel-inspect", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quarzel-inspect " QUARZEL_VERSION "\n");
    // The installed tool loads the installed model with every texture.
    e2e::Output report =
        probe.Run({prefix + "/bin/quarzel-inspect", prefix + "/share/quarzel/kelvora.3ds"});
    EXPECT_EQ(report.status, 0) << report.out;
    EXPECT_NE(report.out.find("Messages: 0\nResult: loaded\n"), std::string::npos) << report.out;
}

TEST(Installed, TheViewerFromAnEmptyFolderShowsTheBundledModel) {
    e2e::Viewer probe({.copyData = false});
    const std::string prefix = Install(probe);
    ASSERT_FALSE(prefix.empty());

    // An empty working folder, and the harness gives the user's settings
    // and $XDG_DATA_DIRS empty folders: only the prefix's share/quarzel/ can
    // supply the model and the font.
    e2e::Viewer viewer({.copyData = false, .program = prefix + "/bin/quarzel"});
    viewer.Start();
    // Without settings the program asks; No gives a window at (20, 30).
    ASSERT_TRUE(viewer.AnswerBox("Start FullScreen?", "Would You Like To Run In Fullscreen Mode?",
                                 "Escape"))
        << viewer.Stderr();
    const std::string id = viewer.WaitForWindow("Quarzel");
    ASSERT_FALSE(id.empty()) << viewer.Stderr();
    const std::string shot = probe.RunDirectory() + "/../screen.ppm";
    // Software rendering under load may take a while for the first frames.
    int lit = 0;
    for (int attempt = 0; attempt < 40 && lit < 20000; ++attempt) {
        ASSERT_TRUE(viewer.Capture(shot));
        Screen screen = ReadPpm(shot);
        ASSERT_EQ(screen.width, 1280);
        lit = LitPixels(screen, 20 + 250, 30 + 150, 300, 300);
        if (lit < 20000)
            viewer.WaitForExit(0.25);
    }
    EXPECT_GE(lit, 20000) << "the model is not drawn in the middle of the window";
    EXPECT_EQ(viewer.Stderr().find("Nen\xC3\xA1jden\xC3\xBD"), std::string::npos)
        << viewer.Stderr();
    viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
    EXPECT_EQ(viewer.WaitForExit(), 0);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The value of `key=` in a desktop entry's text.
std::string EntryValue(const std::string& text, const std::string& key) {
    const std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

// The installed thumbnailer line, run as a file manager runs it: %o the
// output PNG, %s the size, %i a file:// URI of the file.
TEST(Installed, TheThumbnailerLineWritesAThumbnailOfTheAskedSize) {
    e2e::Viewer probe({.copyData = false});
    const std::string prefix = Install(probe);
    ASSERT_FALSE(prefix.empty());
    const std::string entry = ReadText(prefix + "/share/thumbnailers/quarzel.thumbnailer");
    EXPECT_EQ(entry.rfind("[Thumbnailer Entry]\n", 0), 0u) << entry;
    EXPECT_EQ(EntryValue(entry, "TryExec"), "quarzel");
    const std::string desktop = ReadText(prefix + "/share/applications/quarzel.desktop");
    EXPECT_EQ(EntryValue(entry, "MimeType"), EntryValue(desktop, "MimeType"));
    // What a file manager fills in: the output, the size and the file.
    const std::string exec = EntryValue(entry, "Exec");
    EXPECT_EQ(exec.rfind("quarzel --render %o --size %sx%s ", 0), 0u) << exec;
    EXPECT_TRUE(exec.ends_with(" %i")) << exec;

    const std::string out = probe.RunDirectory() + "/../thumbnail.png";
    std::vector<std::string> argv;
    for (std::size_t start = 0; start < exec.size();) {
        std::size_t end = exec.find(' ', start);
        end = end == std::string::npos ? exec.size() : end;
        std::string word = exec.substr(start, end - start);
        if (word == "quarzel")
            word = prefix + "/bin/quarzel";
        else if (word == "%o")
            word = out;
        else if (word == "%sx%s")
            word = "128x128";
        else if (word == "%i")
            word = "file://" + fs::absolute(prefix).lexically_normal().string() +
                   "/share/quarzel/kelvora.3ds";
        argv.push_back(word);
        start = end + 1;
    }
    const e2e::Output run = probe.Run(argv);
    EXPECT_EQ(run.status, 0) << run.out;
    // PNG signature, then IHDR: width and height as big-endian words.
    const std::string png = ReadText(out);
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    const std::string size = {0, 0, 0, char(128), 0, 0, 0, char(128)};
    EXPECT_EQ(png.substr(16, 8), size);
    EXPECT_EQ(png[24], 8); // 8 bits a channel
    EXPECT_EQ(png[25], 6); // with alpha: the background shows through
}

// The installed desktop entry's line, run as a menu or a file manager runs
// it for a file, with no settings of the user's: a window at once, no
// question, under a window manager and on bare X.
TEST(Installed, TheDesktopEntryOpensAFileInAWindowWithoutAsking) {
    e2e::Viewer probe({.copyData = false});
    const std::string prefix = Install(probe);
    ASSERT_FALSE(prefix.empty());
    const std::string desktop = ReadText(prefix + "/share/applications/quarzel.desktop");
    const std::string exec = EntryValue(desktop, "Exec");
    ASSERT_EQ(exec, "quarzel --window %f");
    for (const bool windowManager : {false, true}) {
        SCOPED_TRACE(windowManager ? "openbox" : "bare X");
        std::vector<std::string> args;
        for (std::size_t start = exec.find(' ') + 1; start <= exec.size();) {
            std::size_t end = std::min(exec.find(' ', start), exec.size());
            const std::string word = exec.substr(start, end - start);
            args.push_back(word == "%f" ? prefix + "/share/quarzel/kelvora.3ds" : word);
            start = end + 1;
        }
        e2e::Viewer viewer({.copyData = false,
                            .windowManager = windowManager,
                            .args = args,
                            .program = prefix + "/bin/quarzel"});
        viewer.Start();
        const std::string id = viewer.WaitForWindow("Quarzel - kelvora.3ds");
        ASSERT_FALSE(id.empty()) << viewer.Stderr();
        const e2e::Geometry g = viewer.WindowGeometry(id);
        EXPECT_EQ(g.width, 800);
        EXPECT_EQ(g.height, 600);
        EXPECT_EQ(viewer.Stderr(), "");
        viewer.HoldKeyUntil(id, "Escape", [&] { return viewer.WaitForExit(0).has_value(); });
        EXPECT_EQ(viewer.WaitForExit(), 0);
    }
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The installed MIME package in a private database beside shared-mime-info's
// own, which also maps *.3ds (to Nintendo 3DS ROMs). Each resolver gets the
// model's type for a model and the ROM's for a ROM: xdg-mime outside any
// desktop (perl's File::MimeInfo), then xdg-open with a stub handler, and
// GIO.
TEST(Installed, TheMimeTypeWinsTheGlobTieAndARomKeepsItsType) {
    e2e::Viewer probe({.copyData = false});
    const std::string prefix = Install(probe);
    ASSERT_FALSE(prefix.empty());
    const std::string root = fs::absolute(probe.Root()).lexically_normal().string();
    const std::string share = root + "/xdg/share";
    fs::create_directories(share + "/mime/packages");
    fs::copy_file("/usr/share/mime/packages/freedesktop.org.xml",
                  share + "/mime/packages/freedesktop.org.xml");
    fs::copy_file(prefix + "/share/mime/packages/quarzel.xml",
                  share + "/mime/packages/quarzel.xml");
    ASSERT_EQ(probe.Run({"update-mime-database", share + "/mime"}, 60).status, 0);

    // A handler that notes what it was asked to open.
    const std::string opened = root + "/opened.txt";
    const std::string stub = root + "/stub.sh";
    WriteText(stub, "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + opened + "\n");
    fs::permissions(stub, fs::perms::owner_all);
    WriteText(root + "/xdg/home/applications/stub.desktop",
              "[Desktop Entry]\nType=Application\nName=Stub\nExec=" + stub +
                  " %f\nMimeType=image/x-3ds;\n");
    WriteText(root + "/xdg/config/mimeapps.list",
              "[Default Applications]\nimage/x-3ds=stub.desktop\n");
    const std::vector<std::string> env = {"env",
                                          "-u",
                                          "XDG_CURRENT_DESKTOP",
                                          "-u",
                                          "DESKTOP_SESSION",
                                          "-u",
                                          "GNOME_DESKTOP_SESSION_ID",
                                          "-u",
                                          "KDE_FULL_SESSION",
                                          "XDG_DATA_HOME=" + root + "/xdg/home",
                                          "XDG_DATA_DIRS=" + share,
                                          "XDG_CONFIG_HOME=" + root + "/xdg/config",
                                          "XDG_CONFIG_DIRS=" + root + "/xdg/config"};
    const auto run = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), env.begin(), env.end());
        return probe.Run(argv);
    };

    const std::string model = root + "/Model.3DS";
    fs::copy_file(prefix + "/share/quarzel/kelvora.3ds", model);
    const std::string lower = root + "/model.3ds";
    fs::copy_file(model, lower);
    // A ROM: a signature, then "NCSD" at 256.
    const std::string rom = root + "/game.3ds";
    WriteText(rom, std::string(256, '\x5A') + "NCSD" + std::string(508, '\0'));

    struct Row {
        std::string file, type;
    };
    for (const Row& row : {Row{lower, "image/x-3ds"}, Row{model, "image/x-3ds"},
                           Row{rom, "application/x-nintendo-3ds-rom"}}) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(run({"xdg-mime", "query", "filetype", row.file}).out, row.type + "\n");
        const std::string info = run({"gio", "info", "-a", "standard::content-type", row.file}).out;
        EXPECT_NE(info.find("\n  standard::content-type: " + row.type + "\n"), std::string::npos)
            << info;
    }
    EXPECT_EQ(run({"xdg-mime", "query", "default", "image/x-3ds"}).out, "stub.desktop\n");
    EXPECT_NE(run({"gio", "mime", "image/x-3ds"})
                  .out.find("Default application for "
                            "\u201cimage/x-3ds\u201d: stub.desktop"),
              std::string::npos);

    EXPECT_EQ(run({"xdg-open", lower}).status, 0);
    for (int wait = 0; wait < 100 && ReadText(opened).empty(); ++wait)
        probe.WaitForExit(0.1);
    EXPECT_EQ(ReadText(opened), lower + "\n");
}

} // namespace

// A PNG's size and alpha at the middle and in a corner, by SDL_image.
struct Thumbnail {
    int width = 0;
    int height = 0;
    int middleAlpha = -1;
    int cornerAlpha = -1;
};

Thumbnail ReadThumbnail(const fs::path& path) {
    Thumbnail t;
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (loaded == nullptr)
        return t;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    t.width = argb->w;
    t.height = argb->h;
    auto alpha = [&](int x, int y) {
        std::uint32_t p = 0;
        std::memcpy(&p, static_cast<const char*>(argb->pixels) + y * argb->pitch + x * 4, 4);
        return int(p >> 24);
    };
    t.middleAlpha = alpha(argb->w / 2, argb->h / 2);
    t.cornerAlpha = alpha(0, 0);
    SDL_FreeSurface(argb);
    return t;
}

// The files of one folder of the thumbnail cache.
std::vector<fs::path> Files(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ignored))
        files.push_back(e.path());
    return files;
}

// The real thumbnail service: tumbler on a private session bus, finding the
// installed entry on its data path, asked over D-Bus as a file manager asks
// it, for both sizes; the pictures land in the private home's cache.
TEST(Installed, TumblerMakesNormalAndLargeThumbnailsByTheEntry) {
    e2e::Viewer probe({.copyData = false});
    const std::string prefix = Install(probe);
    ASSERT_FALSE(prefix.empty());
    const fs::path home = fs::absolute(probe.RunDirectory() + "/../home").lexically_normal();
    const fs::path models = home / "models";
    fs::create_directories(models);
    for (const char* name : {"kelvora.3ds", "rock.bmp"})
        fs::copy_file(prefix + "/share/quarzel/" + name, models / name);
    const std::string uri = "file://" + (models / "kelvora.3ds").string();

    // Tumbler sends its signals to the caller alone: a monitor sees them.
    // One request at a time, since tumbler answers a second one for the
    // same file, queued while the first runs, with the first's picture.
    const std::string queue = "gdbus call --session --dest org.freedesktop.thumbnails.Thumbnailer1 "
                              "--object-path /org/freedesktop/thumbnails/Thumbnailer1 "
                              "--method org.freedesktop.thumbnails.Thumbnailer1.Queue \"['" +
                              uri + "']\" \"['image/x-3ds']\" ";
    const std::string script =
        "dbus-monitor --session \"type='signal',interface='org.freedesktop.thumbnails."
        "Thumbnailer1'\" > monitor.txt 2>&1 &\n"
        "monitor=$!\n"
        "for i in $(seq 100); do grep -q NameAcquired monitor.txt && break; sleep 0.1; done\n"
        "finished() {\n"
        "  for i in $(seq 1800); do\n"
        "    [ \"$(grep -c 'member=Finished' monitor.txt)\" -ge $1 ] && break; sleep 0.1\n"
        "  done\n"
        "}\n" +
        queue + "normal default 0\nfinished 1\n" + queue +
        "large default 0\nfinished 2\n"
        "kill $monitor\n"
        // tumblerd outlives the bus it was started on.
        "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
        "--method org.freedesktop.DBus.GetConnectionUnixProcessID "
        "org.freedesktop.thumbnails.Thumbnailer1 | sed -n 's/.*uint32 \\([0-9]*\\).*/\\1/p' | "
        "xargs -r kill\n"
        "grep -A1 'member=' monitor.txt | grep -v NameAcquired\n";
    std::ofstream(home / "queue.sh") << script;
    const e2e::Output run = probe.Run(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR", "-u",
         "DBUS_SESSION_BUS_ADDRESS", "HOME=" + home.string(),
         "XDG_CACHE_HOME=" + (home / ".cache").string(),
         "XDG_DATA_DIRS=" + fs::absolute(prefix).lexically_normal().string() + "/share:/usr/share",
         "PATH=" + fs::absolute(prefix).lexically_normal().string() + "/bin:/usr/bin:/bin", "sh",
         "-c", "cd \"$HOME\" && exec dbus-run-session -- sh queue.sh"},
        600);
    EXPECT_EQ(run.status, 0) << run.out;
    // The calls' handles, then each one's Ready and Finished, and no Error.
    EXPECT_NE(run.out.find("(uint32 1,)\n(uint32 2,)\n"), std::string::npos) << run.out;
    for (const char* handle : {"1", "2"}) {
        for (const char* member : {"Started", "Ready", "Finished"}) {
            const std::string signal = std::string("member=") + member + "\n   uint32 " + handle;
            EXPECT_NE(run.out.find(signal), std::string::npos) << signal << "\n" << run.out;
        }
    }
    EXPECT_EQ(run.out.find("member=Error"), std::string::npos) << run.out;

    // Transparent around the model, which fills the middle.
    const std::pair<const char*, int> flavours[] = {{"normal", 128}, {"large", 256}};
    for (const auto& [flavour, side] : flavours) {
        const std::vector<fs::path> files = Files(home / ".cache/thumbnails" / flavour);
        ASSERT_EQ(files.size(), 1u) << flavour;
        const Thumbnail t = ReadThumbnail(files[0]);
        EXPECT_EQ(t.width, side) << flavour;
        EXPECT_EQ(t.height, side) << flavour;
        EXPECT_EQ(t.middleAlpha, 255) << flavour;
        EXPECT_EQ(t.cornerAlpha, 0) << flavour;
    }
}
