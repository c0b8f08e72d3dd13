#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Peer.h"

// The peers found so far, keyed as the browse names them (interface, instance name as
// announced, domain). Bounded: a network that announces more than kMaxPeers services
// cannot grow it further. Not synchronised: its owner keeps it on one thread.
class PeerList {
  public:
    static constexpr std::size_t kMaxPeers = 64;

    struct Key {
        int interfaceIndex = 0;
        std::string name;
        std::string domain;
        auto operator<=>(const Key&) const = default;
    };

    // Adds or replaces; false when the list is full and key is new.
    bool Add(const Key& key, const Peer& peer);
    // False when key was not listed.
    bool Remove(const Key& key);
    bool Contains(const Key& key) const { return peers_.count(key) != 0; }
    std::size_t Size() const { return peers_.size(); }

    // Every peer once, ordered by name, then address: a peer seen on two interfaces under
    // the same address is listed once.
    std::vector<Peer> Peers() const;

  private:
    std::map<Key, Peer> peers_;
};

// The peers named name (compared as typed, letters in either case). Two or more with
// different addresses mean the name cannot be trusted to pick one.
std::vector<Peer> PeersNamed(const std::vector<Peer>& peers, const std::string& name);
