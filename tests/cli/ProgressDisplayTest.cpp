/*
 * Checks the text a progress display writes, for a terminal and for other output, and the number
 * formats it uses. The fixture hands the display a temporary file as its stream and a clock read
 * from a field, so a test moves time by hand and no sleeping is needed. A test then plays a
 * transfer in order: name the file, begin with its size, update, and report the result. What was
 * written is read back from the same file and compared.
 */
#include "ProgressDisplay.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A display writing into a temporary file (a stream in memory is no standard C) with a clock
// the test moves.
class ProgressDisplayTest : public ::testing::Test {
  protected:
    ~ProgressDisplayTest() override {
        if (out_ != nullptr) std::fclose(out_);
    }

    ProgressDisplay Make(bool terminal, int columns = 80) {
        return ProgressDisplay(out_, terminal, columns, [this] { return now_; });
    }

    // Returns the whole output since the start of the test, not just what is new. The seek back to
    // the end lets the display go on appending after a read.
    std::string Written() {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        char piece[4096];
        for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, out_)) > 0;) {
            text.append(piece, n);
        }
        std::fseek(out_, 0, SEEK_END);
        return text;
    }

    static std::size_t Count(const std::string& text, const std::string& what) {
        std::size_t count = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    }

    std::FILE* out_ = std::tmpfile();
    std::chrono::steady_clock::time_point now_{};
};

TEST_F(ProgressDisplayTest, ElsewhereThanOnATerminalOnlyTheResultLinesAppear) {
    ProgressDisplay display = Make(false);
    display.NextFile("a.bin");
    display.Begin(2048);
    for (int i = 1; i <= 64; ++i) {
        // 64 steps of 32 bytes, one second apart, give 2048 bytes in 64 s, hence the 32 B/s below.
        now_ += 1s;
        display.Update(i * 32);
    }
    display.Sent(2048, 64.0);
    display.NextFile("b\x1b[2J.bin");
    display.Failed("Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(Written(),
              "sent a.bin: 2048 bytes in 64.0 s (32 B/s)\n"
              "failed b\\x1B[2J.bin: Socket Error # 10061 Connection refused.\n");
}

TEST_F(ProgressDisplayTest, OnATerminalTheBarIsRedrawnAtMostFiveTimesASecond) {
    ProgressDisplay display = Make(true);
    display.NextFile("big.iso");
    display.Begin(100 * 1024 * 1024);
    // A thousand pieces within one second: the first draw and then one per 200 ms.
    for (int i = 1; i <= 1000; ++i) {
        now_ += 1ms;
        display.Update(i * 32768);
    }
    const std::string screen = Written();
    // Draws fall at 0, 200, 400, 600, 800 and 1000 ms. The last has 32768000 of 104857600 bytes:
    // 31.25 percent, 6 of 20 cells, and 68.75 MiB left at 31.25 MiB/s is about 2 s.
    EXPECT_EQ(Count(screen, "\r\033[K"), 1u + 5u) << screen;
    EXPECT_NE(screen.find(
                  "big.iso [######..............] 31% 31.2 MiB / 100.0 MiB  31.2 MiB/s  0:02 left"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find('\n'), std::string::npos);
    display.Sent(32768000, 1.0);
    EXPECT_NE(Written().find("\r\033[Ksent big.iso: 32768000 bytes in 1.0 s (31.2 MiB/s)\n"),
              std::string::npos);
}

TEST_F(ProgressDisplayTest, TheBarNeverWrapsOnANarrowTerminal) {
    for (const int columns : {20, 40, 80}) {
        SCOPED_TRACE(columns);
        ProgressDisplay display = Make(true, columns);
        display.NextFile(std::string(300, 'n') + "\xD0\xB6\xD0\xB6\xD0\xB6");
        display.Begin(1000);
        const std::string screen = Written();
        // The last redraw starts after the four bytes of the clearing sequence.
        const std::string line = screen.substr(screen.rfind("\r\033[K") + 4);
        std::size_t characters = 0;
        // Counts characters, not bytes: UTF-8 continuation bytes have the top bits 10 and are
        // skipped.
        for (const char c : line) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_LT(characters, static_cast<std::size_t>(columns));
        EXPECT_GT(characters, 0u);
    }
}

TEST(ProgressFormatTest, BytesAndDurations) {
    EXPECT_EQ(FormatBytes(0), "0 B");
    EXPECT_EQ(FormatBytes(1023), "1023 B");
    EXPECT_EQ(FormatBytes(1024), "1.0 KiB");
    EXPECT_EQ(FormatBytes(1536), "1.5 KiB");
    EXPECT_EQ(FormatBytes(1024.0 * 1024 * 1024), "1.0 GiB");
    EXPECT_EQ(FormatDuration(7), "0:07");
    EXPECT_EQ(FormatDuration(754), "12:34");
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
    // A negative duration stands for an unknown one and shows dashes.
    EXPECT_EQ(FormatDuration(-1), "--:--");
}

}  // namespace
