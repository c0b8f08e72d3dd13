#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A process of this user that listens on a TCP port: who keeps the window from starting.
struct PortHolder {
    pid_t pid = 0;
    std::vector<std::string> argv;  // its command line, as /proc has it
    bool inReceiveUnit = false;     // it runs in the user unit lanfile-receive.service
};

// The process of this user that listens on TCP `port` (IPv4 or IPv6), read from the process
// file system under procRoot: the listening sockets in net/tcp and net/tcp6, then the
// descriptors of this user's processes. Nothing when the listener is another user's, or
// none is found. Reads only, each file within a bound; runs nothing.
std::optional<PortHolder> FindOwnPortHolder(int port, const std::string& procRoot = "/proc");

// Whether the holder is our own command-line receiver, "lanfile-cli receive ...".
bool IsCommandLineReceiver(const PortHolder& holder);
