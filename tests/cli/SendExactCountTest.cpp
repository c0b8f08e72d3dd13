#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ProgressDisplay.h"
#include "SendCommand.h"
#include "Stream.h"
#include "TestSupport.h"

namespace {

// A file on disk that changes between two reads of the sender: right after the first read
// it is cut or grown (with zeros) to `changedSize` bytes.
class ChangingFile : public Stream {
  public:
    ChangingFile(const std::string& path, std::int64_t changedSize)
        : file_(path, kOpenRead), path_(path), changedSize_(changedSize) {}

    std::size_t Read(char* buffer, std::size_t count) override {
        file_.SetPosition(position_);
        const std::size_t n = file_.Read(buffer, count);
        position_ = file_.Position();
        if (!changed_) {
            changed_ = true;
            EXPECT_EQ(::truncate(path_.c_str(), changedSize_), 0);
        }
        return n;
    }
    std::size_t Write(const char*, std::size_t) override { return 0; }
    std::int64_t Size() const override { return file_.Size(); }
    void SetSize(std::int64_t) override {}

  private:
    FileStream file_;
    std::string path_;
    std::int64_t changedSize_;
    bool changed_ = false;
};

struct Arrived {
    std::string bytes;
    bool reset = false;  // ended by a reset rather than an orderly close
};

Arrived ReadUntilTheEnd(int fd) {
    Arrived arrived;
    char buffer[65536];
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 20000) <= 0) {
            ADD_FAILURE() << "the sender stayed silent";
            return arrived;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            arrived.reset = errno == ECONNRESET;
            return arrived;
        }
        if (n == 0) return arrived;
        arrived.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// In memory: what the command writes to standard error and standard output.
class Capture {
  public:
    ~Capture() {
        std::fclose(file_);
        std::free(buffer_);
    }
    std::FILE* File() { return file_; }
    std::string Text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_ = open_memstream(&buffer_, &size_);
};

// The size field announces the size the file had when it was opened; exactly that many
// bytes follow, however the file changes meanwhile.
TEST(SendExactCountTest, AFileThatChangesWhileItIsSentSendsExactlyTheAnnouncedCount) {
    constexpr std::int64_t kMiB = 1 << 20;
    struct Case {
        const char* what;
        std::int64_t size;         // when opened: the announced count
        std::int64_t changedSize;  // after the first read
        bool sent;
        const char* line;  // after "failed|sent PATH: "
    };
    // clang-format off
    const Case cases[] = {
        {"shrunk", 4 * kMiB, 1 * kMiB, false, "shorter than announced: 1048576 of 4194304 bytes\n"},
        {"grown",  1 * kMiB, 2 * kMiB, true,  "1048576 bytes in "},
        {"emptied", 100000,  0,        false, "shorter than announced: 32768 of 100000 bytes\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "changing.bin";
        const std::string original = PatternBytes(static_cast<std::size_t>(c.size));
        WriteFileBytes(path, original);

        RawListener listener;
        auto arrived = std::async(std::launch::async, [&listener] {
            const int fd = listener.Accept(30000);
            if (fd < 0) return Arrived{"<no connection>", false};
            Arrived result = ReadUntilTheEnd(fd);
            ::close(fd);
            return result;
        });
        SendOptions options;
        options.host = "127.0.0.1";
        options.port = listener.Port();
        options.files = {path};
        options.json = true;
        Capture err;
        Capture out;
        ProgressDisplay display(err.File(), false, 80);
        const int status = RunSend(options, display, out.File(), [&c](const std::string& opened) {
            return std::make_unique<ChangingFile>(opened, c.changedSize);
        });
        const Arrived got = arrived.get();

        const auto sentBody = static_cast<std::size_t>(
            std::min(c.size, std::max(c.changedSize, std::int64_t{32768})));
        const std::string expected =
            TransferBytes("changing.bin", original).substr(0, 12 + 6 + sentBody);
        EXPECT_EQ(status, c.sent ? 0 : 1);
        EXPECT_NE(err.Text().find((c.sent ? "sent " : "failed ") + path + ": " + c.line),
                  std::string::npos)
            << err.Text();
        EXPECT_NE(out.Text().find(c.sent ? "\"ok\":true" : "\"ok\":false"), std::string::npos)
            << out.Text();
        if (c.sent) {
            // Every announced byte and no more, then the orderly close.
            EXPECT_FALSE(got.reset);
            EXPECT_EQ(got.bytes.size(), expected.size());
            EXPECT_TRUE(got.bytes == expected);
        } else {
            // A reset, so that no peer takes the part for the whole; what arrived before it is
            // a part of the transfer and never more than the file held.
            EXPECT_TRUE(got.reset);
            EXPECT_LE(got.bytes.size(), expected.size());
            EXPECT_TRUE(got.bytes == expected.substr(0, got.bytes.size()));
        }
    }
}

}  // namespace
