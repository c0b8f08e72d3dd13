#include "SendInterrupt.h"

#include <winsock2.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "ConsoleText.h"
#include "NativeSocket.h"

namespace send_interrupt {
namespace {

constexpr UINT kInterruptedStatus = 130;  // 128 + SIGINT, as on Linux

// The handler runs on a thread that the system starts for the event, never inside another
// thread's step: the texts are guarded by a lock instead of by a blocked signal. Made once,
// before the handler is, and never freed: the handler may run until the process's very end.
std::mutex* texts = nullptr;
std::string preparedError;
std::string preparedOutput;
std::atomic<SocketHandle>* slots = nullptr;
int slotCount = 0;

void WriteAll(std::FILE* stream, const std::string& text) {
    if (text.empty()) return;
    WriteConsoleText(stream, text);
    std::fflush(stream);
}

// Every request to end the program ends a send as Ctrl+C does: the console's close, log-off
// and shutdown would otherwise end it without a word and leave whole-looking connections.
BOOL WINAPI OnInterrupt(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    // Held to the end: a step that prepares new texts now waits until the process has gone.
    texts->lock();
    WriteAll(stderr, preparedError);
    WriteAll(stdout, preparedOutput);
    for (int slot = 0; slot < slotCount; ++slot) {
        const SocketHandle socket = slots[slot].load();
        if (socket == kNoSocket) continue;
        // A close with a zero linger is a reset, at once, whatever the sending thread is in.
        const linger now{1, 0};
        ::setsockopt(NativeSocket(socket), SOL_SOCKET, SO_LINGER,
                     reinterpret_cast<const char*>(&now), sizeof now);
        ::closesocket(NativeSocket(socket));
    }
    // At once, as _exit does: no other thread runs on and no library's end-of-process work
    // waits for a lock that a thread stopped midway holds.
    ::TerminateProcess(::GetCurrentProcess(), kInterruptedStatus);
    return TRUE;
}

}  // namespace

// The interrupt never runs on a thread of the program's own, so there is nothing to keep off.
BlockedHere::BlockedHere() = default;
BlockedHere::~BlockedHere() = default;

void Install(int connections) {
    if (slots != nullptr) return;
    texts = new std::mutex;
    slots = new std::atomic<SocketHandle>[static_cast<std::size_t>(connections)];
    for (int slot = 0; slot < connections; ++slot) slots[slot] = kNoSocket;
    slotCount = connections;
    ::SetConsoleCtrlHandler(OnInterrupt, TRUE);
}

void Prepare(std::string standardError, std::string standardOutput) {
    if (texts == nullptr) {
        preparedError = std::move(standardError);
        preparedOutput = std::move(standardOutput);
        return;
    }
    const std::lock_guard lock(*texts);
    preparedError = std::move(standardError);
    preparedOutput = std::move(standardOutput);
}

void SetConnection(int slot, SocketHandle socket) {
    if (slot >= 0 && slot < slotCount) slots[slot] = socket;
}

}  // namespace send_interrupt
