#include "Stream.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Exception.h"
#include "TestSupport.h"

TEST(FileStream, OpenForReadingNeedsAnExistingRegularFile) {
    TempDir dir;
    ::mkfifo((dir / "fifo").c_str(), 0600);
    for (const char* name : {"missing", "fifo", ""}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        try {
            TFileStream stream(path, fmOpenRead | fmShareExclusive);
            ADD_FAILURE() << "opened";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + path);
        }
    }
}

TEST(FileStream, ExclusiveOpenKeepsOutASecondExclusiveOpener) {
    TempDir dir;
    WriteFileBytes(dir / "f", "abc");
    TFileStream first(dir / "f", fmOpenRead | fmShareExclusive);
    EXPECT_THROW(TFileStream(dir / "f", fmOpenRead | fmShareExclusive), EFOpenError);
    EXPECT_NO_THROW(TFileStream(dir / "f", fmOpenRead));
}

TEST(FileStream, ReadsWritesAndCuts) {
    TempDir dir;
    TFileStream stream(dir / "f", fmCreate);
    EXPECT_EQ(stream.Write("hello world", 11), 11u);
    EXPECT_EQ(stream.Size(), 11);
    stream.SetPosition(6);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "world");
    stream.SetPosition(5);
    stream.SetSize(stream.Position());
    EXPECT_EQ(ReadFileBytes(dir / "f"), "hello");
}
