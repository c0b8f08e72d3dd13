/*
 * Checks how discovered services are stored, listed and looked up by name, and which addresses
 * count as local. PeerList holds entries by key, but Peers() gives a view sorted by name in which
 * equal peers are merged, so the two can differ in length. PeersNamed works on a plain vector, and
 * the subnet test reads the machine's real loopback interface.
 */
#include "PeerList.h"

#include <string>

#include <gtest/gtest.h>

#include "LocalSubnet.h"

#include <arpa/inet.h>
#include <net/if.h>

namespace {

// The interface index is part of the key, so one name on interfaces 2 and 3 makes two separate
// entries.
PeerList::Key KeyOf(const std::string& name, int interfaceIndex = 2) {
    return {interfaceIndex, name, "local"};
}

TEST(PeerListTest, PeersComeGoAndAreReplacedInNameOrder) {
    PeerList list;
    EXPECT_TRUE(list.Add(KeyOf("zeta"), {"zeta", "10.0.0.9", 5002}));
    EXPECT_TRUE(list.Add(KeyOf("alpha"), {"alpha", "10.0.0.2", 5002}));
    EXPECT_EQ(list.Peers(),
              (std::vector<Peer>{{"alpha", "10.0.0.2", 5002}, {"zeta", "10.0.0.9", 5002}}));

    // The same service again (a new address): replaced, not added.
    EXPECT_TRUE(list.Add(KeyOf("alpha"), {"alpha", "10.0.0.3", 5002}));
    EXPECT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.Peers().front().address, "10.0.0.3");

    EXPECT_TRUE(list.Remove(KeyOf("zeta")));
    EXPECT_FALSE(list.Remove(KeyOf("zeta")));
    EXPECT_FALSE(list.Remove(KeyOf("alpha", 3)));  // another interface: another service
    EXPECT_EQ(list.Peers(), (std::vector<Peer>{{"alpha", "10.0.0.3", 5002}}));
}

TEST(PeerListTest, OnePeerSeenOnTwoInterfacesIsListedOnceAndGoesWithTheLast) {
    PeerList list;
    list.Add(KeyOf("b", 2), {"b", "10.0.0.2", 5002});
    list.Add(KeyOf("b", 3), {"b", "10.0.0.2", 5002});
    // Two keys hold equal peers here. Removing the key for interface 2 must leave the peer listed,
    // because interface 3 still reports it.
    EXPECT_EQ(list.Peers().size(), 1u);
    list.Remove(KeyOf("b", 2));
    EXPECT_EQ(list.Peers().size(), 1u);
    list.Remove(KeyOf("b", 3));
    EXPECT_TRUE(list.Peers().empty());
}

TEST(PeerListTest, AFloodOfAnnouncementsStopsAtTheBound) {
    PeerList list;
    for (std::size_t i = 0; i < PeerList::kMaxPeers; ++i) {
        // Appended rather than "p" + ...: GCC 12 warns falsely of overlapping copies there.
        std::string name = "p";
        name += std::to_string(i);
        // Every entry carries the same peer under a different key, so the bound has to count keys,
        // not the merged list.
        ASSERT_TRUE(list.Add(KeyOf(name), {"p", "10.0.0.1", 5002}));
    }
    EXPECT_FALSE(list.Add(KeyOf("one-too-many"), {"x", "10.0.0.1", 5002}));
    EXPECT_EQ(list.Size(), PeerList::kMaxPeers);
    // A listed one may still change, and a freed place may be taken.
    EXPECT_TRUE(list.Add(KeyOf("p0"), {"p0", "10.0.0.5", 5002}));
    list.Remove(KeyOf("p1"));
    EXPECT_TRUE(list.Add(KeyOf("one-too-many"), {"x", "10.0.0.1", 5002}));
}

TEST(PeerListTest, NamesMatchInEitherCaseAndOnlyWhole) {
    const std::vector<Peer> peers{{"Lanfile-B", "10.0.0.2", 5002},
                                  {"lanfile-b2", "10.0.0.3", 5002},
                                  {"lanfile-b", "10.0.0.4", 6000}};
    // Both matches come back in input order with their own spelling and port; the name is not
    // assumed to be unique.
    EXPECT_EQ(PeersNamed(peers, "lanfile-b"), (std::vector<Peer>{{"Lanfile-B", "10.0.0.2", 5002},
                                                                 {"lanfile-b", "10.0.0.4", 6000}}));
    EXPECT_TRUE(PeersNamed(peers, "lanfile").empty());
    EXPECT_TRUE(PeersNamed(peers, "").empty());
}

std::uint32_t Address(const char* dotted) {
    in_addr address{};
    ::inet_pton(AF_INET, dotted, &address);
    // The value stays in network byte order, as inet_pton stores it.
    return address.s_addr;
}

TEST(LocalSubnetTest, OnlyAddressesInsideTheInterfacesSubnetCount) {
    // The loopback interface carries 127.0.0.1/8 on every Linux machine.
    const int loopback = static_cast<int>(::if_nametoindex("lo"));
    // if_nametoindex gives 0 when there is no such interface, which would make the checks below
    // meaningless.
    ASSERT_GT(loopback, 0);
    EXPECT_TRUE(InLocalSubnet(Address("127.0.0.1"), loopback));
    EXPECT_TRUE(InLocalSubnet(Address("127.200.3.4"), loopback));
    EXPECT_FALSE(InLocalSubnet(Address("128.0.0.1"), loopback));
    EXPECT_FALSE(InLocalSubnet(Address("203.0.113.7"), loopback));
    // The right subnet on the wrong interface is no peer of this network either.
    EXPECT_FALSE(InLocalSubnet(Address("127.0.0.1"), loopback + 1000));
}

}  // namespace
