#include "SendInterrupt.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace send_interrupt {
namespace {

constexpr int kInterruptedStatus = 128 + SIGINT;

std::string preparedError;
std::string preparedOutput;
volatile std::sig_atomic_t connection = -1;

void WriteAll(int fd, const std::string& text) {
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

extern "C" void OnInterrupt(int) {
    WriteAll(STDERR_FILENO, preparedError);
    WriteAll(STDOUT_FILENO, preparedOutput);
    const int fd = connection;
    if (fd >= 0) {
        // The process's end closes the socket; with a zero linger that close is a reset.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::_exit(kInterruptedStatus);
}

// Keeps SIGINT out while the prepared texts change.
class Blocked {
  public:
    Blocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~Blocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

  private:
    sigset_t old_;
};

}  // namespace

void Install() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

void Prepare(std::string standardError, std::string standardOutput) {
    const Blocked blocked;
    preparedError = std::move(standardError);
    preparedOutput = std::move(standardOutput);
}

void SetConnection(int fd) {
    const Blocked blocked;
    connection = fd;
}

}  // namespace send_interrupt
