// A fresh program per test: the headless display, the recording device,
// every global at its initial value, and a working directory of its own
// whose data/ links to the repository's run-time files (init.txt excepted:
// each test writes its own).
#pragma once

#include "platform/headless.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// One message box as the program showed it.
struct Box {
    std::string text;
    std::string caption;
    UINT type;
    bool unicode = false; // MessageBoxW, UTF-8 text and caption

    bool operator==(const Box&) const = default;
};
void PrintTo(const Box& box, std::ostream* out);

// The boxes shown so far, in order.
std::vector<Box> Boxes();

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes data/init.txt of the working directory.
    void WriteSettings(const std::string& text);
    // Removes one entry of data/, e.g. "kelvora.3ds".
    void RemoveData(const std::string& name);

    // The program's arguments after its name, for RunProgram.
    std::vector<std::string> arguments;
    // The test's own folder, the working directory of the program.
    const std::filesystem::path& Dir() const { return dir_; }

    // Runs WinMain with `arguments`. `hook` is called on each empty poll of the queue and may
    // queue input; after `maxPolls` of them the headless display queues a
    // WM_CLOSE, so a run always ends.
    int RunProgram(std::function<void(int poll)> hook = {}, int maxPolls = 2000);

    // Builds the window, device and scene as start-up does, with the
    // settings globals as they stand; returns CreateWindowDeviceAndScene's result.
    int Build();
    // Takes down what Build made, in the order the main loop's end uses.
    void TearDownBuild();

    // Every object released, every window and class gone, the cursor's
    // display count balanced and the globals back to null.
    void ExpectAllReleased();

  private:
    std::filesystem::path dir_;
    std::filesystem::path previous_;
};
