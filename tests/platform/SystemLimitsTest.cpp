#include "SystemLimits.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

TEST(SystemLimitsTest, TheCapIsAQuarterOfWhatIsLeftNeverNoneNeverMoreThanTheMost) {
    struct Case {
        std::optional<long> left;
        std::size_t cap;
    };
    // clang-format off
    const Case cases[] = {
        {std::nullopt, 4096},
        {-5,           1},
        {0,            1},
        {7,            1},
        {8,            2},
        {100,          25},
        {16383,        4095},
        {16384,        4096},
        {1000000,      4096},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left ? std::to_string(*c.left) : "unknown");
        EXPECT_EQ(ConnectionCapFor(c.left), c.cap);
    }
    const std::size_t derived = DerivedConnectionCap();
    EXPECT_GE(derived, 1u);
    EXPECT_LE(derived, kMaxConnectionCap);
}

// A user whose process limit leaves it 400 threads gets at most a quarter of them.
TEST(SystemLimitsTest, TheUsersProcessLimitBoundsTheCap) {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to become another user";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit processes{400, 400};
        if (::setrlimit(RLIMIT_NPROC, &processes) != 0 || ::setgid(65534) != 0 ||
            ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const std::size_t cap = DerivedConnectionCap();
        ::_exit(cap >= 1 && cap <= 100 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become the other user; 1: cap too high";
}

TEST(SystemLimitsTest, TheListenQueueIsWhatTheSystemGrants) {
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int granted = 0;
    if (!(in >> granted)) GTEST_SKIP() << "SKIPPED: no /proc/sys/net/core/somaxconn";
    EXPECT_EQ(SystemListenBacklog(), granted);
}
