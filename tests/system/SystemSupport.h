#pragma once

#include <string>
#include <vector>

#include "ChildProcess.h"

// Helpers for the system tests: commands with bounded waits, and network namespaces that
// stand for other hosts. Everything they start or make is taken down by a destructor,
// also when an assertion fails.

// Runs argv to its end, at most timeoutMs; its stdout and stderr land in *output when given.
// Returns the exit status, or -1 when it had to be killed or could not start.
int RunCommand(const std::vector<std::string>& argv, int timeoutMs = 20000,
               std::string* output = nullptr);

// Two network namespaces joined by a veth pair: host A at 10.77.0.1/24, host B at
// 10.77.0.2/24, each with its loopback up. Names are unique per run; namespaces that a
// killed earlier run left behind are removed first. Needs root.
class NetnsPair {
  public:
    static constexpr const char* kAddressA = "10.77.0.1";
    static constexpr const char* kAddressB = "10.77.0.2";

    NetnsPair();
    ~NetnsPair();
    NetnsPair(const NetnsPair&) = delete;
    NetnsPair& operator=(const NetnsPair&) = delete;

    // Empty when the pair is up; otherwise what failed.
    const std::string& Error() const { return error_; }
    const std::string& NameA() const { return nameA_; }
    const std::string& NameB() const { return nameB_; }
    // Host A's and host B's ends of the link, each in its host's namespace.
    const std::string& LinkA() const { return linkA_; }
    const std::string& LinkB() const { return linkB_; }
    // argv run inside a namespace: ip netns exec NAME argv...
    static std::vector<std::string> In(const std::string& name, std::vector<std::string> argv);

  private:
    std::string nameA_;
    std::string nameB_;
    std::string linkA_;
    std::string linkB_;
    std::string error_;
};

// A single namespace with only its loopback: a host of its own where port 5002 is free.
class NetnsHost {
  public:
    NetnsHost();
    ~NetnsHost();
    NetnsHost(const NetnsHost&) = delete;
    NetnsHost& operator=(const NetnsHost&) = delete;
    const std::string& Error() const { return error_; }
    const std::string& Name() const { return name_; }

  private:
    std::string name_;
    std::string error_;
};

// Gives the namespace a neighbour that never answers: every packet for kSilentPeer leaves
// over a link whose other end drops it, so a connect there waits for a reply to its SYNs
// that never comes. Empty when done; otherwise what failed.
// On the same link, kAbsentPeer is an address where no host is at all, as a switched-off
// computer on the local network: the lookup of its hardware address gives up after
// kAbsentPeerProbes probes a second apart, and a connect there fails with 10065.
constexpr const char* kSilentPeer = "10.78.0.2";
constexpr const char* kAbsentPeer = "10.78.0.3";
constexpr int kAbsentPeerProbes = 4;
std::string AddSilentPeer(const std::string& netns);

// Moves the calling thread into a namespace for the guard's lifetime; sockets it (and the
// threads it starts) makes meanwhile belong to that namespace. The thread goes back on
// destruction.
class NetnsScope {
  public:
    explicit NetnsScope(const std::string& name);
    ~NetnsScope();
    NetnsScope(const NetnsScope&) = delete;
    NetnsScope& operator=(const NetnsScope&) = delete;
    bool Entered() const { return entered_; }

  private:
    int home_ = -1;
    bool entered_ = false;
};

// Waits at most timeoutMs until something listens on TCP port in the namespace (empty: this
// one).
bool WaitListening(const std::string& netns, int port, int timeoutMs = 10000);

// Whether text holds a sanitizer's report.
bool HasSanitizerReport(const std::string& text);
