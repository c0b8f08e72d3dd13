#include "SplicePipe.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "Stream.h"
#include "TestSupport.h"

TEST(SplicePipe, MovesWhatArrivedIntoTheFileAtItsOffset) {
    auto pipe = SplicePipe::Create(1 << 16);
    ASSERT_NE(pipe, nullptr);
    auto [ours, peer] = LoopbackPair();
    // The socket's splice waits unless the socket does not.
    ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
    EXPECT_EQ(pipe->FromSocket(ours, 100), SplicePipe::In::kNothingYet);
    ASSERT_TRUE(RawWrite(peer, "abcdef"));
    ASSERT_TRUE(WaitUntil([&, fd = ours] {
        pipe->FromSocket(fd, 100);
        return pipe->Held() == 6;
    }));
    ::shutdown(peer, SHUT_WR);
    EXPECT_EQ(pipe->FromSocket(ours, 100), SplicePipe::In::kEnd);

    TempDir dir;
    const std::string path = dir / "file";
    WriteFileBytes(path, "0123456789");
    auto file =
        std::make_unique<FileStream>(FileDescriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC)));
    std::int64_t offset = 2;
    EXPECT_TRUE(pipe->ToFile(*file, offset));
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(pipe->Held(), 0u);
    file.reset();
    EXPECT_EQ(ReadFileBytes(path), "01abcdef89");
    ::close(ours);
    ::close(peer);
}

TEST(SplicePipe, AFileThatTakesNothingMoreFailsTheWrite) {
    FileDescriptor fullFile(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!fullFile.IsOpen()) GTEST_SKIP() << "SKIPPED: no /dev/full on this machine";
    FileStream full(std::move(fullFile));
    auto pipe = SplicePipe::Create(1 << 16);
    ASSERT_NE(pipe, nullptr);
    auto [ours, peer] = LoopbackPair();
    ASSERT_TRUE(RawWrite(peer, "abc"));
    ASSERT_TRUE(WaitUntil([&, fd = ours] {
        pipe->FromSocket(fd, 100);
        return pipe->Held() == 3;
    }));
    std::int64_t offset = 0;
    EXPECT_FALSE(pipe->ToFile(full, offset));
    EXPECT_EQ(offset, 0);
    ::close(ours);
    ::close(peer);
}
