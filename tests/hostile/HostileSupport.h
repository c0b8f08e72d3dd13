#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackAddress.h"
#include "ReceivingServer.h"
#include "RecordingDisplay.h"
#include "StatusTexts.h"
#include "TcpServer.h"
#include "TestSupport.h"

// Helpers for tests that put the receiving side under load and shortage.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

// Raw peers that connect and then send nothing; closed at destruction. They connect no
// faster than `held` says the server takes them: a burst that outran the listen queue would
// only have its connects dropped and retried by TCP a second later.
class IdlePeers {
  public:
    IdlePeers(int port, int count, const std::function<std::size_t()>& held);
    ~IdlePeers();
    IdlePeers(const IdlePeers&) = delete;
    IdlePeers& operator=(const IdlePeers&) = delete;
    const std::vector<int>& Fds() const { return fds_; }

  private:
    std::vector<int> fds_;
};

// A raw client socket connected to 127.0.0.1:port within timeoutMs; -1 (and nothing left
// open) when the connect did not complete in time, as when the listen queue was full.
int ConnectWithin(int port, int timeoutMs);

// Raises this process's soft descriptor limit to at least `needed`, as far as the hard limit
// allows; false when the hard limit is lower.
bool RaiseDescriptorLimit(rlim_t needed);

// The descriptor limit under which this process can open exactly `room` more descriptors
// (those above it that are open now stay usable).
rlim_t LimitLeavingRoomFor(int room);

// A real transfer by a raw peer: the name line, the size field, the body and the close; then
// waits until the server has stored it. Adds a failure (and returns false) when the file
// does not arrive intact.
bool ExpectServes(ReceivingServer& server, const std::string& name, std::size_t size = 256 * 1024);

// User plus system CPU time of this process so far.
double ProcessCpuSeconds();

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when missing.
long StatusKb(const char* field);
// Lets VmHWM start again from the present resident size.
bool ResetPeakRss();
