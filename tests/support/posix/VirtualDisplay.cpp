/*
 * Starts Xvfb on the first display number that can be both locked and served. TryNumber claims the
 * number's lock file, starts the server with a pipe for its ready message and accepts it when that
 * message repeats the number. Any later failure goes through Stop, which gives the claim back, and
 * the constructor moves on to the next number.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

namespace {

// Above the numbers that servers choosing for themselves take first.
constexpr int kFirstNumber = 40;
// With the first number at 40, displays 40 to 239 are tried.
constexpr int kNumbers = 200;
constexpr int kStartMs = 60000;

// The lock on the number's own file, or -1 when another test holds it.
int ClaimNumber(int number) {
    const std::string path = "/tmp/lanfile-test-display-" + std::to_string(number) + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    // The lock lasts as long as this open file, so closing the descriptor releases it. LOCK_NB
    // makes a taken number fail at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The line the server writes once it accepts clients; empty when it ended first.
std::string ReadReadyLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return {};
        }
        char byte = 0;
        // End of file here means that the server ended without a full line.
        if (::read(fd, &byte, 1) != 1) return {};
        if (byte == '\n') return line;
        line += byte;
    }
}

}  // namespace

VirtualDisplay::VirtualDisplay(std::vector<std::string> runner, const std::string& screen) {
    for (int number = kFirstNumber; number < kFirstNumber + kNumbers; ++number) {
        if (TryNumber(number, runner, screen)) return;
    }
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

void VirtualDisplay::Stop() {
    // The server goes before the claim; otherwise another test could take the number while it is
    // still in use.
    if (server_.Pid() > 0) server_.Stop();
    name_.clear();
    if (claim_ >= 0) ::close(claim_);
    claim_ = -1;
}

bool VirtualDisplay::TryNumber(int number, const std::vector<std::string>& runner,
                               const std::string& screen) {
    claim_ = ClaimNumber(number);
    if (claim_ < 0) return false;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        Stop();
        return false;
    }
    std::vector<std::string> argv = runner;
    const std::string display = ":" + std::to_string(number);
    argv.insert(argv.end(), {"Xvfb", display, "-displayfd", std::to_string(ready[1]), "-noreset",
                             "-nolisten", "tcp", "-screen", "0", screen});
    ChildProcess::Options options = OutputTo("/dev/null", "/dev/null");
    // The command line names this descriptor by number, so it must keep the same number in the
    // child.
    options.keepFd = ready[1];
    const bool started = server_.Start(argv, options);
    ::close(ready[1]);
    // The test's own writing end is closed by now, so a server that dies ends the read early
    // instead of using up the timeout.
    const std::string line = started ? ReadReadyLine(ready[0]) : std::string();
    ::close(ready[0]);
    if (line != std::to_string(number)) {
        Stop();
        return false;
    }
    name_ = display;
    return true;
}
