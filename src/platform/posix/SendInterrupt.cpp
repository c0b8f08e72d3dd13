#include "SendInterrupt.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace send_interrupt {
namespace {

constexpr int kInterruptedStatus = 128 + SIGINT;

std::string preparedError;
std::string preparedOutput;
// Atomics without a lock are safe in a signal handler. Made once, before the handler is,
// and never freed: the handler may run until the process's very end.
std::atomic<int>* slots = nullptr;
int slotCount = 0;
static_assert(std::atomic<int>::is_always_lock_free);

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
    for (int slot = 0; slot < slotCount; ++slot) {
        const int fd = slots[slot].load();
        if (fd < 0) continue;
        // The process's end closes the socket; with a zero linger that close is a reset.
        const linger now{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::_exit(kInterruptedStatus);
}

sigset_t Interrupt() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

BlockedHere::BlockedHere() {
    const sigset_t set = Interrupt();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &set, &old);
    blockedBefore_ = sigismember(&old, SIGINT) == 1;
}

// Only SIGINT changed: the rest of the mask is left as it is now.
BlockedHere::~BlockedHere() {
    if (blockedBefore_) return;
    const sigset_t set = Interrupt();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void Install(int connections) {
    if (slots != nullptr) return;
    slots = new std::atomic<int>[static_cast<std::size_t>(connections)];
    for (int slot = 0; slot < connections; ++slot) slots[slot] = -1;
    slotCount = connections;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
}

void Prepare(std::string standardError, std::string standardOutput) {
    const BlockedHere blocked;
    preparedError = std::move(standardError);
    preparedOutput = std::move(standardOutput);
}

void SetConnection(int slot, SocketHandle socket) {
    if (slot >= 0 && slot < slotCount) slots[slot] = socket;
}

}  // namespace send_interrupt
