// Several files from the window in one go: each over its own connection, refused as a whole
// when two would arrive under one name, ended by a failure or a cancel. Without Qt.
#include "SendBatch.h"

#include <thread>

#include <gtest/gtest.h>

#include "AntiFreeze.h"
#include "ReceivingServer.h"
#include "RecordingDisplay.h"
#include "StatusTexts.h"
#include "TestSupport.h"

namespace {

// What a batch showed of its progress, in order.
class ProgressLog : public SendProgressOperations {
  public:
    std::vector<std::string> log;
    void SetSendProgress(std::int64_t sent, std::int64_t total) override {
        log.push_back(std::to_string(sent) + "/" + std::to_string(total));
    }
    void EndSendProgress() override { log.push_back("end"); }
};

std::string BatchFailure(const WindowSend& send, const std::vector<std::string>& files) {
    try {
        RunSendBatch(send, files);
        return {};
    } catch (const Exception& e) {
        return e.Message();
    }
}

}  // namespace

TEST(SendBatch, TwoFilesThatWouldArriveAsOneAreRefusedBeforeAnythingIsSent) {
    TempDir dir;
    ASSERT_TRUE(MakeFolder(dir / "a"));
    ASSERT_TRUE(MakeFolder(dir / "b"));
    const std::vector<std::string> files = {dir / "first.bin", dir / "a/same.txt",
                                            dir / "b/same.txt"};
    for (const std::string& file : files) WriteFileBytes(file, "x");
    RecordingDisplay display("", "127.0.0.1");
    RefusingPort nobody;  // a connect would fail with another text
    TcpClient client;
    client.Port = nobody.Port();
    ProgressLog progress;
    EXPECT_EQ(BatchFailure({client, display, {}, &progress, {}}, files),
              "Файлы " + files[1] + " и " + files[2] +
                  " придут под одним именем same.txt, ничего не передано");
    EXPECT_TRUE(display.Statuses().empty());
    EXPECT_TRUE(progress.log.empty());
}

// With several such pairs the refusal tells the one that the files' order meets first.
TEST(SendBatch, TheRefusalTellsThePairItMeetsFirst) {
    struct Case {
        std::vector<std::string> files;
        const char* first;
        const char* second;
        const char* name;
    };
    const Case cases[] = {
        {{"/a/x", "/b/y", "/c/y", "/d/x"}, "/b/y", "/c/y", "y"},
        {{"/a/x", "/b/y", "/c/x", "/d/y"}, "/a/x", "/c/x", "x"},
        {{"/a/x", "/b/x", "/c/x"}, "/a/x", "/b/x", "x"},
    };
    RefusingPort nobody;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.size());
        RecordingDisplay display("", "127.0.0.1");
        TcpClient client;
        client.Port = nobody.Port();
        EXPECT_EQ(BatchFailure({client, display, {}, nullptr, {}}, c.files),
                  std::string("Файлы ") + c.first + " и " + c.second + " придут под одним именем " +
                      c.name + ", ничего не передано");
    }
}

TEST(SendBatch, EachFileGoesOverItsOwnConnectionAndAFailureEndsTheRest) {
    ReceivingServer server;
    TempDir dir;
    const std::string first = dir / "first.bin";
    const std::string missing = dir / "missing.bin";
    const std::string last = dir / "last.bin";
    WriteFileBytes(first, PatternBytes(1000, 1));
    WriteFileBytes(last, PatternBytes(10, 2));
    RecordingDisplay display("", "127.0.0.1");
    TcpClient client;
    client.Port = server.Port();
    ProgressLog progress;

    EXPECT_EQ(BatchFailure({client, display, {}, &progress, {}}, {first, missing, last}),
              "Cannot open file " + missing);
    // The whole status sequence for the first, the second's up to its failure, then the count.
    EXPECT_EQ(display.Statuses(),
              (std::vector<std::string>{kStatusConnecting, kStatusConnected, kStatusSendingFile,
                                        kStatusFileSent, kStatusDisconnected, kStatusConnecting,
                                        kStatusConnected, kStatusSendingFile,
                                        "Передано файлов до ошибки: 1 из 3."}));
    EXPECT_EQ(progress.log, (std::vector<std::string>{"0/1000", "1000/1000", "end"}));
    ASSERT_TRUE(WaitUntil([&] { return FileExists(server.Folder() / "first.bin"); }));
    EXPECT_EQ(ReadFileBytes(server.Folder() / "first.bin"), PatternBytes(1000, 1));
    EXPECT_FALSE(FileExists(server.Folder() / "last.bin"));
    EXPECT_FALSE(client.Connected());
}

TEST(SendBatch, ACancelEndsTheBatchWithItsOwnTextAndNoFailure) {
    ReceivingServer server;
    TempDir dir;
    const std::string first = dir / "first.bin";
    const std::string second = dir / "second.bin";
    WriteFileBytes(first, PatternBytes(12u << 20, 1));
    WriteFileBytes(second, "second");
    RecordingDisplay display("", "127.0.0.1");
    TcpClient client;
    client.Port = server.Port();
    bool cancel = false;
    AntiFreeze antiFreeze;
    int yields = 0;
    antiFreeze.ProcessEvents = [&] { cancel = ++yields == 2; };  // the body's first piece

    EXPECT_EQ(BatchFailure({client, display, {}, nullptr, [&] { return cancel; }}, {first, second}),
              "");
    EXPECT_EQ(display.LastStatus(), kStatusSendCancelled);
    EXPECT_EQ(display.StatusCount(kStatusConnecting), 1) << "the second file is never begun";
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(WaitUntil([&] { return server.Display().LastStatus() == kStatusReceiveBroken; }));
    EXPECT_EQ(SnapshotFolder(server.Folder().Path()), "") << "nothing stored";
}

// The window's steps, sender and receiver, over every count the size field carries, its
// largest included: each file lands, the sender hears it kept, and the receiver ends on
// "Прием окончен." with nothing broken off after it. The large files are sparse and take a
// few seconds each over loopback.
TEST(SendBatch, EverySizeTheSizeFieldCarriesIsStoredAndConfirmed) {
    ReceivingServer server;
    constexpr std::int64_t kLargest = 2147483647;
    if (FreeBytes(server.Folder().Path()) < kLargest + (std::int64_t{512} << 20)) {
        GTEST_SKIP() << "SKIPPED: no room for a file of 2 GiB in " << server.Folder().Path();
    }
    TempDir dir;
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{1}, kLargest - 1, kLargest}) {
        SCOPED_TRACE(size);
        const std::string name = "size-" + std::to_string(size) + ".bin";
        WriteSparseFile(dir / name, size);
        RecordingDisplay display("", "127.0.0.1");
        TcpClient client;
        client.Port = server.Port();
        const int receivedBefore = server.Display().StatusCount(kStatusReceived);
        EXPECT_EQ(BatchFailure({client, display, {}, nullptr, {}}, {dir / name}), "");
        EXPECT_EQ(display.LastStatus(), kStatusDisconnected);
        ASSERT_TRUE(WaitUntil(
            [&] { return server.Display().StatusCount(kStatusReceived) == receivedBefore + 1; }));
        EXPECT_TRUE(MatchesSparseFile(server.Folder() / name, size));
        RemoveFile(server.Folder() / name);
        RemoveFile(dir / name);
    }
    // A stray failure after the largest would be told after its "Прием окончен.".
    ASSERT_TRUE(WaitUntil([&] { return server.Server().LiveConnectionCount() == 0; }));
    EXPECT_EQ(server.Display().StatusCount(kStatusReceiveBroken), 0);
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
}
