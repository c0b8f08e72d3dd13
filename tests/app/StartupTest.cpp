// The built program in a process of its own, on a virtual X display of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "TransferPort.h"
#include "VirtualDisplay.h"

namespace {

using namespace std::chrono_literals;

// Visible or not, the windows whose name matches the pattern.
std::vector<std::string> Windows(const std::string& display, const std::string& pattern,
                                 bool onlyVisible) {
    // Bounded: an X server that stops answering must fail the test, not hang it.
    const std::string command = "DISPLAY=" + display + " timeout 10 xdotool search " +
                                (onlyVisible ? "--onlyvisible " : "") + "--name '" + pattern +
                                "' 2>/dev/null";
    std::vector<std::string> ids;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return ids;
    char line[64];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string id(line);
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        if (!id.empty()) ids.push_back(id);
    }
    ::pclose(pipe);
    return ids;
}

// Holds the transfer port on all local addresses, as another program would.
class PortHolder {
  public:
    explicit PortHolder(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        held_ = fd_ >= 0 &&
                ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd_, 5) == 0;
    }
    ~PortHolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Held() const { return held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

TEST(StartupTest, WithThePortTakenOneErrorDialogShowsTheWindowNeverAndTheExitCodeIsZero) {
    if (FindProgram("Xvfb").empty() || FindProgram("xdotool").empty()) {
        GTEST_SKIP() << "SKIPPED: needs Xvfb and xdotool to watch the program's windows";
    }
    PortHolder port(kTransferPort);
    if (!port.Held()) {
        GTEST_SKIP() << "SKIPPED: port " << kTransferPort << " is taken by another program";
    }
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";

    // Were the command line read, the toolkit would take this option and show nothing here.
    TempDir folder;
    const std::string log = folder / "output";
    ChildProcess program;
    ChildProcess::Options options = OutputTo(log, log);
    options.environment = {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"};
    ASSERT_TRUE(program.Start({LANFILE_PATH, "-platform", "offscreen"}, options));
    const auto output = [&] {
        std::ifstream in(log);
        return "the program's output:\n" + std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The title of an executable named "lanfile".
    const std::string dialogName = "^lanfile$";
    std::vector<std::string> dialogs;
    bool windowSeen = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (dialogs.empty() && program.Running() && std::chrono::steady_clock::now() < deadline) {
        windowSeen = windowSeen || !Windows(display.Name(), "^Form1$", false).empty();
        dialogs = Windows(display.Name(), dialogName, true);
        if (dialogs.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(dialogs.size(), 1u) << "exactly one error dialog; running " << program.Running()
                                  << "; " << output();
    EXPECT_FALSE(windowSeen);

    // OK: Return goes to the dialog, which has the focus. What xdotool returns tells nothing:
    // the dialog closes on the key's press, so sending its release may fail. The program's
    // end below is what counts.
    [[maybe_unused]] const int pressed =
        std::system(("DISPLAY=" + display.Name() + " timeout 10 xdotool key --window " +
                     dialogs.front() + " Return > /dev/null 2>&1")
                        .c_str());
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
        windowSeen = windowSeen || !Windows(display.Name(), "^Form1$", false).empty();
        EXPECT_LE(Windows(display.Name(), dialogName, true).size(), 1u);
        std::this_thread::sleep_for(50ms);
    }
    int status = -1;
    EXPECT_TRUE(program.WaitExit(0, &status)) << "still running";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(windowSeen) << "the window must never be shown";
}

}  // namespace
