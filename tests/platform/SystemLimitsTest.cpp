/*
 * Checks how many connections the system's limits allow and how long the listen queue may be. The
 * arithmetic is tested on plain numbers first, then the derived cap under real limits. Those
 * limits are lowered in forked children, which leaves the test process as it was; a child reports
 * through its exit code, which the parent turns into a result.
 */
#include "SystemLimits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

TEST(SystemLimitsTest, TheCapIsAQuarterOfWhatIsLeftNeverNoneNeverMoreThanTheMost) {
    struct Case {
        // An empty value means the limit is unknown and does not bound the cap. Otherwise a
        // quarter is taken, rounded down: 16383 gives 4095.
        std::optional<long> threads;
        // For example 1024 gives (1024 - 32) / 6 = 165, and 43 gives 11 / 6 = 1. At 32 or below
        // the cap is still 1.
        std::optional<long> descriptors;
        std::size_t cap;
    };
    // Descriptors: 32 kept for the program, then 6 for each connection.
    // clang-format off
    const Case cases[] = {
        {std::nullopt, std::nullopt, 4096},
        {-5,           std::nullopt, 1},
        {0,            std::nullopt, 1},
        {7,            std::nullopt, 1},
        {8,            std::nullopt, 2},
        {100,          std::nullopt, 25},
        {16383,        std::nullopt, 4095},
        {16384,        std::nullopt, 4096},
        {1000000,      std::nullopt, 4096},
        {std::nullopt, -3,           1},
        {std::nullopt, 32,           1},
        {std::nullopt, 43,           1},
        {std::nullopt, 44,           2},
        {std::nullopt, 1024,         165},
        {std::nullopt, 1000000,      4096},
        {100,          1024,         25},   // the tighter of the two
        {1000,         1024,         165},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE((c.threads ? std::to_string(*c.threads) : "unknown") + " threads, " +
                     (c.descriptors ? std::to_string(*c.descriptors) : "unknown") + " descriptors");
        EXPECT_EQ(ConnectionCapFor(c.threads, c.descriptors), c.cap);
    }
    const std::size_t derived = DerivedConnectionCap();
    EXPECT_GE(derived, 1u);
    EXPECT_LE(derived, kMaxConnectionCap);
}

// A process whose descriptor limit leaves it room for about 100 more gets a cap that those
// can serve, whatever threads are left.
TEST(SystemLimitsTest, TheDescriptorLimitBoundsTheCap) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        int open = 0;
        // F_GETFD fails on a number that is not open, so this counts the open ones among the first
        // 4096. With 3 open the limit becomes 103.
        for (int fd = 0; fd < 4096; ++fd) open += ::fcntl(fd, F_GETFD) >= 0 ? 1 : 0;
        files.rlim_cur = static_cast<rlim_t>(open + 100);
        // _exit ends the child without running the exit handlers it inherited from the test
        // program.
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(2);
        // (100 - 32) / 6, less a little for what the count above missed.
        const std::size_t cap = DerivedConnectionCap();
        ::_exit(cap >= 9 && cap <= 11 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not lower the limit; 1: cap out of bounds";
}

// A user whose process limit leaves it 400 threads gets at most a quarter of them.
TEST(SystemLimitsTest, TheUsersProcessLimitBoundsTheCap) {
    if (::geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to become another user";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A quarter of 400 gives the bound of 100 below; threads the user already runs can only
        // lower it.
        const rlimit processes{400, 400};
        // The group has to change first, since after setuid the process may no longer do so. The
        // user changes because the kernel does not hold root to this limit.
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
    // Compared with the live setting, because the value differs from one machine to another.
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int granted = 0;
    if (!(in >> granted)) GTEST_SKIP() << "SKIPPED: no /proc/sys/net/core/somaxconn";
    EXPECT_EQ(SystemListenBacklog(), granted);
}
