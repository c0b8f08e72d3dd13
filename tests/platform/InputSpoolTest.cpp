// The spool's bound: an input is taken whole up to the limit, and one byte past it ends the
// spool with nothing, both where the system moves a pipe's bytes itself and where they are
// read here.
#include "InputSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

std::string Contents(FileStream& spool) {
    std::string bytes(static_cast<std::size_t>(spool.Size()), '\0');
    spool.SetPosition(0);
    EXPECT_EQ(spool.Read(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// A FIFO's input comes through the pipe path.
std::unique_ptr<FileStream> SpoolFromFifo(const TempDir& dir, const std::string& bytes,
                                          std::int64_t limit) {
    const std::string fifo = dir / "fifo";
    ::unlink(fifo.c_str());
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A spool that stops at its limit closes the reading end: the writer's write fails then,
    // and must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::string_view left = bytes;
        while (!left.empty()) {
            const ssize_t n = ::write(fd, left.data(), left.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            left.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(fd);
    });
    auto spool = SpoolNamedPipe(fifo, limit);
    writer.join();
    return spool;
}

// Standard input from a file comes through the reading path.
std::unique_ptr<FileStream> SpoolFromFileOnStandardInput(const TempDir& dir,
                                                         const std::string& bytes,
                                                         std::int64_t limit) {
    const std::string file = dir / "input";
    WriteFileBytes(file, bytes);
    const int saved = ::dup(STDIN_FILENO);
    const int input = ::open(file.c_str(), O_RDONLY);
    EXPECT_GE(input, 0);
    ::dup2(input, STDIN_FILENO);
    ::close(input);
    auto spool = SpoolStandardInput(limit);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    return spool;
}

}  // namespace

TEST(InputSpool, TakesAnInputWholeUpToTheLimitAndNothingPastIt) {
    struct Case {
        std::size_t size;
        std::int64_t limit;
        bool taken;
    };
    // clang-format off
    const Case cases[] = {
        {0,       0,       true},
        {1,       0,       false},
        {99999,   100000,  true},
        {100000,  100000,  true},
        {100001,  100000,  false},
        {3 << 20, 1 << 20, false},   // pieces past the limit are not read
    };
    // clang-format on
    TempDir dir;
    for (const auto& spoolFrom : {SpoolFromFifo, SpoolFromFileOnStandardInput}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.size) + " of " + std::to_string(c.limit) +
                         (spoolFrom == SpoolFromFifo ? " from a FIFO" : " from a file"));
            const std::string bytes = PatternBytes(c.size);
            const auto spool = spoolFrom(dir, bytes, c.limit);
            ASSERT_EQ(spool != nullptr, c.taken);
            if (spool) {
                EXPECT_TRUE(Contents(*spool) == bytes);
            }
        }
    }
}
