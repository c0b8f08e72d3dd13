// The built program in a process of its own, on a virtual X display of its own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TransferPort.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A child process, killed and reaped on destruction unless it ended first.
class Child {
  public:
    // The child's output goes to `log` when given, otherwise nowhere.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
          int keepFd = -1, const std::string& log = "/dev/null") {
        // The extra entries replace inherited ones of the same name: with both, the first
        // would win (QT_QPA_PLATFORM=offscreen from a GUI test's environment, say).
        std::vector<std::string> env;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string inherited(*entry);
            const std::string name = inherited.substr(0, inherited.find('=') + 1);
            bool replaced = false;
            for (const std::string& extra : extraEnv) replaced |= extra.rfind(name, 0) == 0;
            if (!replaced) env.push_back(inherited);
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> args, envp;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
        args.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const int devNull = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_adddup2(&actions, devNull, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, devNull, STDERR_FILENO);
        if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, keepFd);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(devNull);
    }
    ~Child() {
        if (pid_ <= 0 || ended_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // The exit status once the process has ended, -1 while it runs.
    int Poll() {
        if (ended_) return status_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return -1;
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
        return status_;
    }

  private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// A virtual display that picks its own number.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]),
                                                 "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                        std::vector<std::string>{}, fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd entry{fds[0], POLLIN, 0};
        char byte;
        while (::poll(&entry, 1, 10000) > 0 && ::read(fds[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    const std::string& Name() const { return name_; }

  private:
    std::optional<Child> server_;
    std::string name_;
};

// Visible or not, the windows whose name matches the pattern.
std::vector<std::string> Windows(const std::string& display, const std::string& pattern,
                                 bool onlyVisible) {
    const std::string command = "DISPLAY=" + display + " xdotool search " +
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
    if (!OnPath("Xvfb") || !OnPath("xdotool")) {
        GTEST_SKIP() << "SKIPPED: needs Xvfb and xdotool to watch the program's windows";
    }
    PortHolder port(kTransferPort);
    if (!port.Held()) {
        GTEST_SKIP() << "SKIPPED: port " << kTransferPort << " is taken by another program";
    }
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";

    // Were the command line read, the toolkit would take this option and show nothing here.
    const std::string log =
        (std::filesystem::temp_directory_path() / ("lanfile-startup-" + std::to_string(::getpid())))
            .string();
    Child program({LANFILE_PATH, "-platform", "offscreen"},
                  {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"}, -1, log);
    ASSERT_TRUE(program.Started());
    struct RemoveLog {
        const std::string& path;
        ~RemoveLog() { std::remove(path.c_str()); }
    } removeLog{log};
    const auto output = [&] {
        std::ifstream in(log);
        return "the program's output:\n" + std::string(std::istreambuf_iterator<char>(in), {});
    };

    // The title of an executable named "lanfile".
    const std::string dialogName = "^lanfile$";
    std::vector<std::string> dialogs;
    bool windowSeen = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (dialogs.empty() && program.Poll() < 0 && std::chrono::steady_clock::now() < deadline) {
        windowSeen = windowSeen || !Windows(display.Name(), "^Form1$", false).empty();
        dialogs = Windows(display.Name(), dialogName, true);
        if (dialogs.empty()) std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(dialogs.size(), 1u) << "exactly one error dialog; exit status " << program.Poll()
                                  << "; " << output();
    EXPECT_FALSE(windowSeen);

    // OK: Return goes to the dialog, which has the focus.
    std::system(("DISPLAY=" + display.Name() + " xdotool key --window " + dialogs.front() +
                 " Return > /dev/null 2>&1")
                    .c_str());
    int status = -1;
    while ((status = program.Poll()) < 0 && std::chrono::steady_clock::now() < deadline) {
        windowSeen = windowSeen || !Windows(display.Name(), "^Form1$", false).empty();
        EXPECT_LE(Windows(display.Name(), dialogName, true).size(), 1u);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(windowSeen) << "the window must never be shown";
}

}  // namespace
