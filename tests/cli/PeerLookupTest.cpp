/*
 * Checks how PickPeer turns a typed name and port into the address to send to, using a fixed list
 * of peers and no network. Each row gives the input and either the expected target or a refusal.
 */
#include "PeerLookup.h"

#include <gtest/gtest.h>

namespace {

// "twin" is one name on two addresses and "ports" one address on two ports, so either name alone
// is ambiguous.
const std::vector<Peer> kPeers{
    {"desk", "10.0.0.2", 5002}, {"Laptop", "10.0.0.3", 6000}, {"twin", "10.0.0.4", 5002},
    {"twin", "10.0.0.5", 5002}, {"ports", "10.0.0.6", 5002},  {"ports", "10.0.0.6", 7000},
};

struct PickCase {
    const char* what;
    const char* host;
    int port;
    bool portGiven;
    bool ok;
    const char* toHost;
    int toPort;
};

// Without a given port, `port` is only a default that the peer's own replaces: laptop with 5002
// goes to 6000. A given port narrows the choice instead, so "ports" with 7000 fits one peer, while
// "laptop" with 5002 fits none and passes through as a host name.
TEST(PeerLookupTest, ANameSendsToItsOnePeerOrIsRefusedWhenItPointsAtSeveral) {
    // clang-format off
    const PickCase cases[] = {
        {"a peer's name",                    "desk",         5002, false, true,  "10.0.0.2",     5002},
        {"in another case, on its own port", "laptop",       5002, false, true,  "10.0.0.3",     6000},
        {"the port given wins",              "laptop",       6000, true,  true,  "10.0.0.3",     6000},
        {"given port no peer of it has",     "laptop",       5002, true,  true,  "laptop",       5002},
        {"no such peer: a host name",        "example.lan",  5002, false, true,  "example.lan",  5002},
        {"part of a name is no name",        "des",          5002, false, true,  "des",          5002},
        {"two addresses: refused",           "twin",         5002, false, false, "",             0},
        {"two ports: refused",               "ports",        5002, false, false, "",             0},
        {"two ports, one given",             "ports",        7000, true,  true,  "10.0.0.6",     7000},
    };
    // clang-format on
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.what);
        SendTarget target;
        std::string why;
        EXPECT_EQ(PickPeer(kPeers, c.host, c.port, c.portGiven, &target, &why), c.ok);
        if (!c.ok) {
            EXPECT_EQ(why,
                      std::string(c.host) + ": several peers have that name; give the address");
            // A refusal is judged by its message alone; the target is not looked at.
            continue;
        }
        EXPECT_EQ(target.host, c.toHost);
        EXPECT_EQ(target.port, c.toPort);
    }
}

}  // namespace
