#pragma once

#include <winsock2.h>

#include <cstdint>

#include "Socket.h"

// A Windows socket is a kernel handle, and only the low 32 bits of a handle are significant,
// so that 32-bit and 64-bit processes can share them: it fits the program's SocketHandle,
// and widens back by sign extension, as handles do (INVALID_SOCKET is -1 either way).
inline SOCKET NativeSocket(SocketHandle socket) {
    return static_cast<SOCKET>(static_cast<std::intptr_t>(socket));
}

inline SocketHandle ProgramSocket(SOCKET socket) {
    return static_cast<SocketHandle>(static_cast<std::intptr_t>(socket));
}

// FIONBIO, as the long that ioctlsocket takes (its bits do not fit one as a number).
inline const long kNonBlockingRequest = static_cast<long>(FIONBIO);

// Waits until the socket is readable (or hung up), writable (or failed), at most timeoutMs
// (< 0: without end). select rather than WSAPoll: WSAPoll does not report a connect that
// failed on every Windows 10, select does, among the exceptions. Raises SocketError.
bool WaitForSocket(SocketHandle socket, bool writable, int timeoutMs);

// Gives back what a listening socket holds beside itself (ListenOn); nothing for another
// socket. Before the socket itself is closed.
void ForgetListeningSocket(SocketHandle socket) noexcept;
