#pragma once

#include <string>

#include "SystemSupport.h"

// A test host's own system bus and mDNS responder, inside its network namespace: a bus
// daemon with a configuration of its own and the responder (no chroot, no privilege drop),
// both in a private mount namespace, so that the well-known bus socket and the responder's
// runtime folder there are theirs alone. Programs of the host reach the bus through
// BusAddress() (a second socket in the test's folder). The responder calls itself
// hostName.local. The destructor ends both. Needs root.
class MdnsResponder {
  public:
    MdnsResponder(const std::string& netns, const std::string& hostName, const std::string& folder);
    ~MdnsResponder();
    MdnsResponder(const MdnsResponder&) = delete;
    MdnsResponder& operator=(const MdnsResponder&) = delete;

    // Empty once the responder runs; otherwise what failed.
    const std::string& Error() const { return error_; }
    // For DBUS_SYSTEM_BUS_ADDRESS.
    std::string BusAddress() const { return "unix:path=" + folder_ + "/bus"; }
    // argv run on this host with this host's bus.
    std::vector<std::string> In(std::vector<std::string> argv) const;
    std::string Log() const;

  private:
    std::string netns_;
    std::string folder_;
    std::string error_;
    ChildProcess daemons_;
};

// What is missing for the responder tests; empty when nothing is.
std::string MissingForResponder();
