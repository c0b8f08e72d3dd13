/*
 * Checks opening, sharing and basic reading and writing of file streams against real files in a
 * temporary folder.
 */
#include "Stream.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Exception.h"
#include "TestSupport.h"

TEST(FileStream, OpenForReadingNeedsAnExistingRegularFile) {
    TempDir dir;
    ::mkfifo((dir / "fifo").c_str(), 0600);
    // A plain open of a fifo for reading waits for a writer, so a stream that did that would hang
    // here. The empty name leaves the folder itself as the path.
    for (const char* name : {"missing", "fifo", ""}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        try {
            FileStream stream(path, kOpenRead | kShareExclusive);
            ADD_FAILURE() << "opened";
        } catch (const FileOpenError& e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + path);
        }
    }
}

TEST(FileStream, ExclusiveOpenKeepsOutASecondExclusiveOpener) {
    TempDir dir;
    WriteFileBytes(dir / "f", "abc");
    FileStream first(dir / "f", kOpenRead | kShareExclusive);
    EXPECT_THROW(FileStream(dir / "f", kOpenRead | kShareExclusive), FileOpenError);
    // Without the exclusive flag the open succeeds even while the first stream holds the file.
    EXPECT_NO_THROW(FileStream(dir / "f", kOpenRead));
}

TEST(FileStream, ReadsWritesAndCuts) {
    TempDir dir;
    FileStream stream(dir / "f", kCreate);
    EXPECT_EQ(stream.Write("hello world", 11), 11u);
    EXPECT_EQ(stream.Size(), 11);
    stream.SetPosition(6);
    char buffer[16] = {};
    EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "world");
    stream.SetPosition(5);
    stream.SetSize(stream.Position());
    // Read back while the stream is still open, so the write and the cut must have reached the
    // file already.
    EXPECT_EQ(ReadFileBytes(dir / "f"), "hello");
}
