#pragma once

#include <cstdint>
#include <string>

#include "Socket.h"

// Connecting out: the socket, its connect, the address of a host; and the peer of a
// connected socket.

// A TCP socket for connecting out, bound to every local IPv4 address, its local port left
// for the connect to choose. Raises InvalidSocket, CouldNotBindSocket or SocketError.
OwnedSocket OpenClientSocket();

// Starts connecting to port of address (network byte order) without waiting for the peer:
// true when connected already, false while the connect goes on (WaitWritable tells when it
// is done). Raises SocketError. Either way, FinishConnect follows.
bool StartConnect(SocketHandle socket, std::uint32_t address, int port);
// Once the connect is done: raises the SocketError it failed with, and makes the socket's
// calls wait again.
void FinishConnect(SocketHandle socket);

// The first IPv4 address (network byte order) the system's resolver gives for a host name.
// Raises SocketError with the resolver's number (11001 for a host it does not know).
std::uint32_t LookUpIpv4(const std::string& host);

// The peer's IPv4 address (network byte order) and port of a connected socket; false when
// the system cannot tell, or the peer is no IPv4 one.
bool PeerAddressOf(SocketHandle socket, std::uint32_t& address, int& port);
