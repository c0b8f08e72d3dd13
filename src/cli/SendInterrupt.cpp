/*
 * Ends the process on SIGINT by writing texts made ready beforehand and setting the registered
 * connections to reset. Install empties the slots and sets the handler, Prepare replaces the
 * texts, and SetConnection fills or clears a slot. The handler takes no lock, so the texts change
 * only while SIGINT is blocked and the slots are atomics.
 */
#include "SendInterrupt.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "SendCommand.h"

namespace send_interrupt {
namespace {

constexpr int kInterruptedStatus = 128 + SIGINT;

std::string preparedError;
std::string preparedOutput;
// Atomics without a lock are safe in a signal handler.
std::atomic<int> connections[SendOptions::kMaxParallel];
static_assert(std::atomic<int>::is_always_lock_free);

// Goes on after a partial write or EINTR; any other failure drops the rest, so that the handler
// still reaches the resets.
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
    for (auto& connection : connections) {
        const int fd = connection.load();
        if (fd < 0) continue;
        // The process's end closes the socket; with a zero linger that close is a reset.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::_exit(kInterruptedStatus);
}

}  // namespace

BlockedHere::BlockedHere() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

// Puts back the mask found at construction, so an inner guard does not unblock SIGINT for an outer
// one.
BlockedHere::~BlockedHere() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

void Install() {
    // Static atomics start at 0, a valid descriptor, so the slots become -1 before the handler can
    // run.
    for (auto& connection : connections) connection = -1;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

void Prepare(std::string standardError, std::string standardOutput) {
    // A signal during the moves would otherwise let the handler read a half-changed string.
    const BlockedHere blocked;
    preparedError = std::move(standardError);
    preparedOutput = std::move(standardOutput);
}

void SetConnection(int slot, int fd) {
    if (slot >= 0 && slot < SendOptions::kMaxParallel) connections[slot] = fd;
}

}  // namespace send_interrupt
