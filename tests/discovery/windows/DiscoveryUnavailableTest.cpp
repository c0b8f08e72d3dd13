// The Windows build has no responder to ask: peers are never found, and the user is told so
// once, in plain words.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PeerBrowser.h"
#include "ServiceAnnouncement.h"

TEST(DiscoveryUnavailable, BrowsingSettlesEmptyAndSaysSoOnce) {
    EXPECT_FALSE(BuiltWithResponderClient());
    testing::internal::CaptureStderr();
    int calls = 0;
    {
        const ServiceAnnouncement announcement(5002);
        EXPECT_FALSE(announcement.Running());
        for (int round = 0; round < 2; ++round) {
            const PeerBrowser browser([&](const std::vector<Peer>& peers, bool settled) {
                ++calls;
                EXPECT_TRUE(peers.empty());
                EXPECT_TRUE(settled);
            });
            EXPECT_FALSE(browser.Running());
        }
        const PeerBrowser quiet([](const std::vector<Peer>&, bool) {}, true);
    }
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "peer discovery is not available in this build\n");
}
