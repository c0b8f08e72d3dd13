// The mailbox between connection threads and the UI thread: one wake-up per batch however
// many changes come, nothing kept or woken once closed.
#include "LatestValueMailbox.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(LatestValueMailbox, AStormOfChangesWakesOnceUntilTakenAndTheTakeHoldsThemAll) {
    LatestValueMailbox<int> mailbox;
    std::atomic<int> wakes{0};
    mailbox.Open([&] { ++wakes; });

    constexpr int kThreads = 8;
    constexpr int kChanges = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kChanges; ++i) mailbox.Change([](int& sum) { ++sum; });
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(mailbox.Take(), kThreads * kChanges);
    EXPECT_EQ(mailbox.Take(), 0) << "a take leaves the mailbox empty";
    mailbox.Change([](int& sum) { sum = 7; });
    EXPECT_EQ(wakes, 2) << "the next change after a take wakes again";
    EXPECT_EQ(mailbox.Take(), 7);
}

TEST(LatestValueMailbox, NothingIsKeptOrWokenBeforeOpenAndOnceClosed) {
    LatestValueMailbox<int> mailbox;
    int wakes = 0;
    mailbox.Change([](int& value) { value = 1; });
    EXPECT_FALSE(mailbox.IsOpen());
    EXPECT_EQ(mailbox.Take(), 0);

    mailbox.Open([&] { ++wakes; });
    EXPECT_TRUE(mailbox.IsOpen());
    mailbox.Change([](int& value) { value = 2; });
    mailbox.Close();
    EXPECT_FALSE(mailbox.IsOpen());
    mailbox.Change([](int& value) { value = 3; });
    EXPECT_EQ(wakes, 1) << "only the change while open woke";
    EXPECT_EQ(mailbox.Take(), 0) << "closing dropped the pending value and the later change";
}

}  // namespace
