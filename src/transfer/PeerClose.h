#pragma once

#include <functional>

#include "Socket.h"

// How often a wait for the peer runs the caller's whileWaiting, at most.
inline constexpr int kWaitSliceMs = 40;

// After our sending side is shut down: waits until the peer's system has acknowledged every
// byte of ours and then, when confirmMs > 0, until the peer closes its own end in order, at
// most confirmMs after that acknowledgement. What the peer sends meanwhile is read and
// dropped. Returns whether the peer's close was seen (with confirmMs 0 it returns at the
// acknowledgement without waiting for the close). Raises SocketError when the connection
// fails meanwhile (the peer's reset: 10054) or when the acknowledgement makes no progress for
// stallMs (10060; 0: only the system's bounds apply), and NoConfirmation when the close does
// not come in time. whileWaiting, when set, runs about every kWaitSliceMs of the wait.
//
// So a sender learns whether the receiver kept the file: every receiver reads to our close
// and closes its own end in order once the file is stored, and one that drops it closes with
// bytes unread, which reaches us as a reset.
bool AwaitPeerClose(SocketHandle socket, int confirmMs, int stallMs,
                    const std::function<void()>& whileWaiting);
