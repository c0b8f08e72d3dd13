/*
 * Stores peers by service key and builds the list to show on request. Because keys differ by
 * interface, one peer can have several entries; Peers merges those that are equal, and PeersNamed
 * filters such a list without changing its order.
 */
#include "PeerList.h"

#include <algorithm>
#include <cctype>

bool PeerList::Add(const Key& key, const Peer& peer) {
    auto found = peers_.find(key);
    // Looked up before the size check, so a listed peer can still be updated when the list is
    // full.
    if (found != peers_.end()) {
        found->second = peer;
        return true;
    }
    if (peers_.size() >= kMaxPeers) return false;
    peers_.emplace(key, peer);
    return true;
}

bool PeerList::Remove(const Key& key) { return peers_.erase(key) != 0; }

std::vector<Peer> PeerList::Peers() const {
    std::vector<Peer> peers;
    peers.reserve(peers_.size());
    for (const auto& [key, peer] : peers_) peers.push_back(peer);
    const auto order = [](const Peer& a, const Peer& b) {
        return std::tie(a.name, a.address, a.port) < std::tie(b.name, b.address, b.port);
    };
    std::sort(peers.begin(), peers.end(), order);
    // unique drops only neighbours, so it relies on the sort, which compares the same three fields
    // as Peer's equality.
    peers.erase(std::unique(peers.begin(), peers.end()), peers.end());
    return peers;
}

std::vector<Peer> PeersNamed(const std::vector<Peer>& peers, const std::string& name) {
    const auto same = [](const std::string& a, const std::string& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            // The cast matters: tolower is undefined for negative char values, which UTF-8 bytes
            // can be.
            return std::tolower(static_cast<unsigned char>(x)) ==
                   std::tolower(static_cast<unsigned char>(y));
        });
    };
    std::vector<Peer> named;
    for (const Peer& peer : peers) {
        if (same(peer.name, name)) named.push_back(peer);
    }
    return named;
}
