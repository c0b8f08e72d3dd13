// Without a responder (a system bus address where nothing listens), announcing and browsing
// do nothing, quietly: one line on standard error for the whole process.
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "PeerBrowser.h"
#include "ServiceAnnouncement.h"

namespace {

// Before any thread starts: the responder's client library reads it when it connects.
const bool kNoBus =
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lanfile-bus", 1) == 0;

std::size_t Lines(const std::string& text) {
    std::size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

TEST(NoResponderTest, NothingIsAnnouncedNothingFoundAndOneLineSaysSo) {
    ASSERT_TRUE(kNoBus);
    testing::internal::CaptureStderr();
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool settled = false;
    std::vector<Peer> peers{{"stale", "10.0.0.1", 1}};
    {
        ServiceAnnouncement announcement(5002);
        PeerBrowser browser([&](const std::vector<Peer>& found, bool isSettled) {
            std::lock_guard lock(mutex);
            ++calls;
            peers = found;
            settled = isSettled;
            changed.notify_all();
        });
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0; }));
        EXPECT_FALSE(browser.Running());
        EXPECT_FALSE(announcement.Running());
        ServiceAnnouncement again(5003);  // a second start says nothing more
        lock.unlock();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(settled);
    EXPECT_TRUE(peers.empty());
    EXPECT_EQ(Lines(said), 1u) << said;
    EXPECT_NE(said.find("no peer discovery"), std::string::npos) << said;
}

}  // namespace
