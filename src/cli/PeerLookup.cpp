#include "PeerLookup.h"

#include <condition_variable>
#include <mutex>

#include "Ipv4.h"
#include "PeerBrowser.h"
#include "PeerList.h"

namespace {

// How long a send looks for a peer's name before it takes the name as a host name: the
// first round of answers on a local network comes within about a second.
constexpr std::chrono::milliseconds kNameLookupWait{3000};

}  // namespace

std::vector<Peer> BrowsePeers(std::chrono::milliseconds wait, bool untilSettled, bool* answered,
                              bool quiet) {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Peer> latest;
    bool settled = false;
    PeerBrowser browser(
        [&](const std::vector<Peer>& peers, bool isSettled) {
            std::lock_guard lock(mutex);
            latest = peers;
            settled = settled || isSettled;
            changed.notify_all();
        },
        quiet);
    {
        std::unique_lock lock(mutex);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // Without a responder the browser reports settled at once; with one, untilSettled
        // ends the wait early.
        changed.wait_until(lock, deadline,
                           [&] { return settled && (untilSettled || !browser.Running()); });
    }
    *answered = browser.Running();
    std::lock_guard lock(mutex);
    return latest;
}

bool ResolvePeerName(const std::string& host, int port, bool portGiven, SendTarget* target,
                     std::string* why) {
    *target = {host, port};
    if (ParseIpv4(host)) return true;
    bool answered = false;
    return PickPeer(BrowsePeers(kNameLookupWait, true, &answered, true), host, port, portGiven,
                    target, why);
}

bool PickPeer(const std::vector<Peer>& peers, const std::string& host, int port, bool portGiven,
              SendTarget* target, std::string* why) {
    *target = {host, port};
    std::vector<Peer> candidates;
    for (const Peer& peer : PeersNamed(peers, host)) {
        if (!portGiven || peer.port == port) candidates.push_back(peer);
    }
    if (candidates.empty()) return true;
    for (const Peer& peer : candidates) {
        if (peer.address != candidates[0].address || peer.port != candidates[0].port) {
            // Anyone on the network may announce any name: a name that points at two
            // places points at none.
            *why = host + ": several peers have that name; give the address";
            return false;
        }
    }
    *target = {candidates[0].address, candidates[0].port};
    return true;
}
