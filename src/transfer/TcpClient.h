#pragma once

#include <optional>
#include <string>

#include "TcpConnection.h"
#include "TransferPort.h"

// The sending side's connection: opens a transfer connection to Host on Port.
class TcpClient : public TcpConnection {
  public:
    static constexpr int kDefaultConnectTimeout = 21000;
    // A sender's close waits to hear whether the receiver kept the file.
    TcpClient() { SetCloseWaitsForPeer(true); }

    std::string Host = "127.0.0.1";
    int Port = kTransferPort;
    // How long a connect may wait for the peer, in milliseconds, before it fails with
    // 10060 "Connection timed out.": three SYN tries (3 + 6 + 12 s), the bound users of
    // this program know, rather than the two minutes Linux would wait. 0 or less leaves
    // the bound to the system.
    int ConnectTimeout = kDefaultConnectTimeout;

    // Returns once connected; fails with the socket error text and leaves the client
    // unconnected, except for "Already connected.", which leaves the open connection alone.
    // The SetWhileWaiting function runs while the connect waits for the peer (not while the host
    // name is looked up). The connection's stalls are bounded by the stall bound from then on.
    void OpenConnection();
};

// Resolves a host text as the client does: "LOCALHOST" in any case, a dotted quad of
// numbers 0..255 as it stands, anything else (the empty text too) looked up for its first
// IPv4 address. Returns the address in network byte order; raises SocketError.
unsigned ResolveHost(const std::string& host);

// Four dot-separated decimal numbers, each 0..255 in at most three digits (a leading zero
// is read in decimal: "010" is 10), and nothing else: the address in network byte order.
// nullopt for any other text, which ResolveHost looks up as a host name.
std::optional<unsigned> DottedQuadAddress(const std::string& text);
