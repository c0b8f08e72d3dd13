// Whole transfers between the sender and the receiving server of this process, over
// loopback, through the core's own calls alone: the same test on every system, where the
// other transfer tests need the raw peers of tests/support.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Exception.h"
#include "FileSender.h"
#include "ReceivingServerSetup.h"
#include "Stream.h"
#include "TcpClient.h"
#include "TcpServer.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// A fresh folder, removed with what it holds.
class Folder {
  public:
    Folder() {
        static std::atomic<int> count{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = fs::temp_directory_path() /
                ("lanfile-round-trip-" + std::to_string(stamp) + "-" + std::to_string(++count));
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const fs::path& Path() const { return path_; }
    // The folder text the receiver takes: the folder and a separator.
    std::string Text() const { return Utf8(path_) + "/"; }
    std::string operator/(const std::string& name) const { return Utf8(path_ / PathOf(name)); }
    // The names it holds, hidden ones too.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.push_back(Utf8(entry.path().filename()));
        }
        return names;
    }

  private:
    fs::path path_;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary);
    out << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

// What the receives reported: each stored path, each failure's text.
class Outcomes {
  public:
    void Stored(const std::string& path) {
        std::lock_guard lock(mutex_);
        stored_.push_back(path);
        changed_.notify_all();
    }
    void BytesStored() {
        std::lock_guard lock(mutex_);
        bytesStored_ = true;
        changed_.notify_all();
    }
    // Waits until a receive has stored part of a body; false after 30 s.
    bool WaitForBytes() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return bytesStored_; });
    }
    void Failed(const std::string& text) {
        std::lock_guard lock(mutex_);
        failures_.push_back(text);
        changed_.notify_all();
    }
    // Waits until `count` receives have ended; false after 30 s.
    bool WaitForEnds(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return stored_.size() + failures_.size() >= count; });
    }
    std::vector<std::string> StoredPaths() {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    std::vector<std::string> Failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> stored_;
    std::vector<std::string> failures_;
    bool bytesStored_ = false;
};

class Reporting : public ReceiveObserver {
  public:
    explicit Reporting(std::shared_ptr<Outcomes> outcomes) : outcomes_(std::move(outcomes)) {}
    void OnBytesStored(std::int64_t) override { outcomes_->BytesStored(); }
    void OnStored(const std::string& path, std::int64_t) override { outcomes_->Stored(path); }
    void OnFailed(const ReceiveFailure& failure) override { outcomes_->Failed(failure.text); }

  private:
    std::shared_ptr<Outcomes> outcomes_;
};

// A receiving server on a port the system picks, storing into its own folder.
class Receiver {
  public:
    explicit Receiver(ExistingFile existing = ExistingFile::kReplace) {
        ReceivingServerSetup setup;
        setup.port = 0;
        setup.folder = [text = folder_.Text()] { return text; };
        setup.observe = [outcomes = outcomes_](ServerConnection&) {
            return std::make_unique<Reporting>(outcomes);
        };
        setup.policy.existing = existing;
        server_.SetTerminateWaitTime(5000);
        AssembleReceivingServer(server_, std::move(setup));
        server_.SetActive(true);
    }

    TcpServer& Server() { return server_; }
    int Port() const { return server_.BoundPort(); }
    const Folder& Into() const { return folder_; }
    Outcomes& Ends() { return *outcomes_; }

  private:
    Folder folder_;
    std::shared_ptr<Outcomes> outcomes_ = std::make_shared<Outcomes>();
    TcpServer server_;
};

// Sends the file at path to the receiver; the failure's text, empty when it was sent.
std::string Send(int port, const std::string& path) {
    TcpClient client;
    client.Port = port;
    SendObserver quiet;
    try {
        SendFile(client, "127.0.0.1", path, quiet);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

struct Case {
    const char* name;
    std::size_t size;
};

TEST(RoundTripTest, EveryFileArrivesWholeUnderItsNameAndNothingElseIsLeft) {
    // clang-format off
    const Case cases[] = {
        {"empty.bin",                                     0},
        {"one.txt",                                       1},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\x81.txt", 1000},  // Привет Ё.txt
        {"just-over-a-small-body.bin",                    (64 << 10) + 1},
        {"several-pieces.bin",                            (5 << 20) + 7},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver;
        Folder source;
        const std::string bytes = Pattern(c.size);
        WriteBytes(source / c.name, bytes);

        EXPECT_EQ(Send(receiver.Port(), source / c.name), "");
        ASSERT_TRUE(receiver.Ends().WaitForEnds(1));
        EXPECT_EQ(receiver.Ends().Failures(), std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(receiver.Into() / c.name), bytes);
        EXPECT_EQ(receiver.Into().Names(), std::vector<std::string>{c.name});
    }
}

TEST(RoundTripTest, FourAtOnceEachArriveWhole) {
    Receiver receiver;
    Folder source;
    std::vector<std::future<std::string>> sends;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        WriteBytes(source / name, Pattern((1 << 20) + static_cast<std::size_t>(i)));
        sends.push_back(std::async(std::launch::async, [&receiver, path = source / name] {
            return Send(receiver.Port(), path);
        }));
    }
    for (auto& send : sends) EXPECT_EQ(send.get(), "");
    ASSERT_TRUE(receiver.Ends().WaitForEnds(4));
    for (int i = 0; i < 4; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        EXPECT_EQ(ReadBytes(receiver.Into() / name),
                  Pattern((1 << 20) + static_cast<std::size_t>(i)));
    }
    EXPECT_EQ(receiver.Into().Names().size(), 4u);
}

TEST(RoundTripTest, AFileThatIsThereIsKeptWholeWhenAskedTo) {
    Receiver receiver(ExistingFile::kKeep);
    WriteBytes(receiver.Into() / "there.txt", "old");
    Folder source;
    WriteBytes(source / "there.txt", "new bytes");

    // The receiver refuses before the body, and its close tells the sender so.
    EXPECT_NE(Send(receiver.Port(), source / "there.txt"), "");
    ASSERT_TRUE(receiver.Ends().WaitForEnds(1));
    EXPECT_EQ(receiver.Ends().Failures(),
              std::vector<std::string>{"File exists: " + receiver.Into().Text() + "there.txt"});
    EXPECT_EQ(ReadBytes(receiver.Into() / "there.txt"), "old");
    EXPECT_EQ(receiver.Into().Names(), std::vector<std::string>{"there.txt"});
}

TEST(RoundTripTest, AFileThatIsThereIsReplacedInOneStep) {
    Receiver receiver;
    WriteBytes(receiver.Into() / "there.txt", "old");
    Folder source;
    WriteBytes(source / "there.txt", "new bytes");

    EXPECT_EQ(Send(receiver.Port(), source / "there.txt"), "");
    ASSERT_TRUE(receiver.Ends().WaitForEnds(1));
    EXPECT_EQ(ReadBytes(receiver.Into() / "there.txt"), "new bytes");
    EXPECT_EQ(receiver.Into().Names(), std::vector<std::string>{"there.txt"});
}

// A body that stops coming after its first part, until the test lets it go on.
class GatedStream : public MemoryStream {
  public:
    GatedStream(std::size_t size, std::shared_future<void> gate) : gate_(std::move(gate)) {
        const std::string bytes = Pattern(size);
        Write(bytes.data(), bytes.size());
        SetPosition(0);
    }
    std::size_t Read(char* buffer, std::size_t count) override {
        if (Position() > 0) gate_.wait();
        return MemoryStream::Read(buffer, count);
    }

  private:
    std::shared_future<void> gate_;
};

TEST(RoundTripTest, AStopEndsAReceiveMidBodyAndLeavesNothing) {
    Receiver receiver;
    std::promise<void> open;
    const std::shared_future<void> gate = open.get_future().share();
    auto sender = std::async(std::launch::async, [&] {
        TcpClient client;
        client.Port = receiver.Port();
        client.SetConfirmTimeout(1000);
        GatedStream body(1 << 20, gate);
        try {
            client.OpenConnection();
            client.SendLine("half.bin");
            client.SendStreamedWithSize(body, body.Size());
            client.CloseConnection();
        } catch (const std::exception&) {
            // Cut off by the stop, as it should be.
        }
    });
    // The receive waits in the middle of the body, blocked in a receive.
    ASSERT_TRUE(receiver.Ends().WaitForBytes()) << "no part of the body arrived";

    // The stop wakes the listener's wait and the receive's, and the receive leaves nothing.
    receiver.Server().SetActive(false);
    ASSERT_TRUE(receiver.Ends().WaitForEnds(1));
    EXPECT_EQ(receiver.Ends().StoredPaths(), std::vector<std::string>{});
    EXPECT_EQ(receiver.Into().Names(), std::vector<std::string>{});
    open.set_value();
    sender.get();
}

}  // namespace
