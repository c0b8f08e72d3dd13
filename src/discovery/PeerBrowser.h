#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Peer.h"

// Follows the lanfile peers on the local network as they come and go, through the system's
// mDNS responder. Each service found is resolved to its IPv4 address once; one whose address
// lies outside the subnet it was found on is ignored, and so is every service of this host
// (ours, under whatever name it had to take, and any other copy's here): the responder marks
// them as local, or their address is one of this host's. Names are made plain and bounded
// (PeerName.h), the list and the lookups in flight are bounded; only peers on the local
// subnets take a place in the list, and services found while every lookup is in use wait
// for one (a bounded number of them) rather than being lost, so that a flood of
// announcements that lead nowhere cannot keep a real peer out for good. A peer is only ever
// listed: nothing here connects.
//
// Threads: the listener is called on the browser's own thread, with the whole list after
// each change and whether the first round of answers is in (settled); when no responder
// answers, once with an empty list, settled. It must return soon and must not destroy the
// browser. Create and destroy the browser on one thread; after the
// destructor the listener is never called again.
// Whether this build can reach a responder at all (false when it was built without the
// responder's client library).
bool BuiltWithResponderClient();

class PeerBrowser {
  public:
    using Listener = std::function<void(const std::vector<Peer>& peers, bool settled)>;

    // quiet: a missing responder is not noted on standard error (the caller goes on without
    // peers).
    explicit PeerBrowser(Listener listener, bool quiet = false);
    ~PeerBrowser();
    PeerBrowser(const PeerBrowser&) = delete;
    PeerBrowser& operator=(const PeerBrowser&) = delete;

    // Whether the responder has answered and runs the browse (it is asked on the browser's
    // thread, so not at once; false without one, and the list stays empty).
    bool Running() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
