#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Peer.h"

// Browses for lanfile peers for at most `wait`, and returns the peers found then. With
// untilSettled, it returns as soon as the first round of answers is in. *answered tells
// whether a responder ran the browse (without one, the list is empty at once; quiet: and
// nothing is said about it).
std::vector<Peer> BrowsePeers(std::chrono::milliseconds wait, bool untilSettled, bool* answered,
                              bool quiet = false);

// The host and port to send to when the user named host: a dotted IPv4 address is taken as
// it is; otherwise the peer of that instance name, when the browse finds exactly one (its
// announced port unless the user gave one); otherwise the host as it is, for the name
// lookup, also when no responder runs (quietly: the send goes on as it always did). Fails (returns
// false, with the reason in *why) when the name picks several peers.
struct SendTarget {
    std::string host;
    int port = 0;
};
bool ResolvePeerName(const std::string& host, int port, bool portGiven, SendTarget* target,
                     std::string* why);

// The choice ResolvePeerName makes among the peers found.
bool PickPeer(const std::vector<Peer>& peers, const std::string& host, int port, bool portGiven,
              SendTarget* target, std::string* why);
