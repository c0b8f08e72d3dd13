#pragma once

#include <string>

#include "TcpConnection.h"
#include "TransferPort.h"

// The sending side's connection: opens a transfer connection to Host on Port.
class TcpClient : public TcpConnection {
  public:
    static constexpr int kDefaultConnectTimeout = 21000;
    // A sender's close waits to hear whether the receiver kept the file (CloseWaitsForPeer).
    TcpClient() { CloseWaitsForPeer = true; }

    std::string Host = "127.0.0.1";
    int Port = kTransferPort;
    // How long a connect may wait for the peer, in milliseconds, before it fails with
    // 10060 "Connection timed out.": three SYN tries (3 + 6 + 12 s), the bound users of
    // this program know, rather than the two minutes Linux would wait. 0 or less leaves
    // the bound to the system.
    int ConnectTimeout = kDefaultConnectTimeout;

    // Returns once connected; fails with the socket error text and leaves the client
    // unconnected, except for "Already connected.", which leaves the open connection alone.
    // WhileWaiting runs while the connect waits for the peer (not while the host name is
    // looked up). The connection's stalls are bounded by StallTimeoutMs from then on.
    void OpenConnection();
};

// Resolves a host text as the client does: "LOCALHOST" in any case, a dotted quad of
// numbers 0..255 as it stands, anything else (the empty text too) looked up for its first
// IPv4 address. Returns the address in network byte order; raises SocketError.
unsigned ResolveHost(const std::string& host);
