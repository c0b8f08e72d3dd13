/*
 * Supplies the parts of the test helpers that need no system-specific code: peers that run on a
 * background task, temporary folders, whole-file access and generated test bytes. The peers
 * accept, read to the end and close on their own task, and hand the result over through a future.
 * File helpers take UTF-8 text and turn it into a path through PathOf. The sparse file writer and
 * its checker share SparseEnds and PatternBytes, so both must be given the same size and seed to
 * agree.
 */
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SystemFolder.h"

namespace fs = std::filesystem;

namespace {

// UTF-8 text to a path and back, the same on every system (Windows' narrow path calls would
// read the machine's code page instead).
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// timeout. A done() that blocks can stretch the wait past the timeout.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string RawListener::ReadOneTransfer(int timeoutMs) {
    const int fd = Accept(timeoutMs);
    if (fd < 0) {
        ADD_FAILURE() << "no connection arrived";
        return {};
    }
    // timeoutMs bounds only the accept; reading has its own default time-out.
    std::string bytes = RawReadAll(fd);
    RawClose(fd);
    return bytes;
}

// bytes_ is declared after listener_ and so destroyed first, and a future from std::async waits
// for its task: the listener outlives its use.
CapturingPeer::CapturingPeer(std::string answer) {
    bytes_ = std::async(std::launch::async, [this, answer = std::move(answer)] {
        const int fd = listener_.Accept();
        if (fd < 0) return std::string("<no connection>");
        // Writing on a second thread keeps the two sides from blocking each other when both have
        // full buffers. It is joined before the close because it still uses fd.
        std::thread talker([&] { RawWrite(fd, answer); });
        std::string bytes = RawReadAll(fd);
        talker.join();
        RawClose(fd);
        return bytes;
    });
}

EndingPeer::EndingPeer(std::function<bool()> gate) {
    reading_ = std::async(std::launch::async, [this, gate = std::move(gate)] {
        const int fd = listener_.Accept();
        if (fd < 0) return PeerReading{"<no connection>", false};
        // A gate that times out is a test failure, yet the connection is still read, so Reading()
        // gets a result.
        if (gate && !WaitUntil(gate)) ADD_FAILURE() << "the peer's gate never opened";
        PeerReading reading = RawReadToEnd(fd);
        RawClose(fd);
        return reading;
    });
}

std::pair<int, int> LoopbackPair() {
    RawListener listener;
    // Connecting before accepting works on one thread, because the system completes the handshake
    // for a listening socket.
    const int client = RawConnect(listener.Port());
    const int server = listener.Accept();
    return {server, client};
}

TempDir::TempDir() : path_(MakeTempFolder()) {}

TempDir::~TempDir() {
    if (path_.empty()) return;
    const fs::path path = PathOf(path_);
    // The error_code overloads keep the destructor from throwing. A range-for would advance with
    // the throwing operator++, hence the explicit increment(). The loop body runs before the
    // iterator descends, so a folder gets its permissions back before it is entered.
    std::error_code ignored;
    // Folders a test made read-only must be writable again to be removed.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::string RawRead(int fd, std::size_t count, int timeoutMs) {
    std::string out;
    while (out.size() < count) {
        // Asks only for what is still missing, so later bytes stay in the socket: with count 10
        // and 4 bytes read, the next call asks for 6. The time-out starts anew with each call.
        const std::string some = RawReadSome(fd, count - out.size(), timeoutMs);
        if (some.empty()) break;
        out += some;
    }
    return out;
}

bool ResizeFile(const std::string& path, std::uint64_t size) {
    std::error_code error;
    // resize_file needs an existing file.
    if (!fs::exists(PathOf(path), error)) WriteFileBytes(path, "");
    fs::resize_file(PathOf(path), size, error);
    return !error;
}

// Fixes the bytes in memory whatever the machine's own order: 0x7F000001 is stored as 7F 00 00 01,
// which a little-endian machine reads as 0x0100007F.
std::uint32_t NetworkOrder(std::uint32_t address) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
        static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
    std::uint32_t stored = 0;
    std::memcpy(&stored, bytes, sizeof stored);
    return stored;
}

bool RemoveFile(const std::string& path) {
    std::error_code error;
    return fs::remove(PathOf(path), error);
}

// Also false when the folder already exists.
bool MakeFolder(const std::string& path) {
    std::error_code error;
    return fs::create_directory(PathOf(path), error);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Looks at the entry itself, so a symbolic link counts even when its target is gone.
bool FileExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(PathOf(path), ignored));
}

// Subfolders appear by name only and are not entered. The sort is needed because directory
// iteration has no fixed order.
std::string SnapshotFolder(const std::string& path) {
    std::vector<std::string> entries;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(PathOf(path), ignored)) {
        std::string line = Utf8(entry.path().filename());
        if (entry.is_regular_file(ignored)) line += " = " + ReadFileBytes(Utf8(entry.path()));
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const auto& line : entries) out += line + "\n";
    return out;
}

namespace {

// The two ends of a sparse file: where each starts, and how long it is.
std::pair<std::int64_t, std::int64_t> SparseEnds(std::int64_t size) {
    // A size of 10000 gives start 5904 and length 4096; a size of 100 gives 0 and 100, so both
    // ends are the whole file.
    const std::int64_t end = std::min<std::int64_t>(size, 4096);
    return {size - end, end};
}

}  // namespace

void WriteSparseFile(const std::string& path, std::int64_t size, std::uint32_t seed) {
    // Emptied first, so that nothing of an earlier file survives in the middle.
    WriteFileBytes(path, "");
    const auto [tailAt, length] = SparseEnds(size);
    const std::string ends = PatternBytes(static_cast<std::size_t>(length), seed);
    // Grown without writing, the file is a hole but for its two ends.
    ASSERT_TRUE(ResizeFile(path, static_cast<std::uint64_t>(size))) << path;
    // Opening with in as well as out keeps the grown file; out alone would cut it to nothing.
    std::fstream out(PathOf(path), std::ios::in | std::ios::out | std::ios::binary);
    out.write(ends.data(), static_cast<std::streamsize>(ends.size()));
    out.seekp(tailAt);
    out.write(ends.data(), static_cast<std::streamsize>(ends.size()));
    EXPECT_TRUE(out.flush()) << path;
}

bool MatchesSparseFile(const std::string& path, std::int64_t size, std::uint32_t seed) {
    std::error_code error;
    // On an error file_size returns the largest value, which a size of -1 would equal, so the
    // error is tested too.
    if (fs::file_size(PathOf(path), error) != static_cast<std::uintmax_t>(size) || error) {
        return false;
    }
    std::ifstream in(PathOf(path), std::ios::binary);
    const auto [tailAt, length] = SparseEnds(size);
    const std::string ends = PatternBytes(static_cast<std::size_t>(length), seed);
    std::string head(ends.size(), '\0');
    std::string tail(ends.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    in.seekg(tailAt);
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    // A short read leaves the stream failed. The middle of the file is not compared.
    return in && head == ends && tail == ends;
}

std::int64_t FreeBytes(const std::string& path) {
    std::error_code error;
    const fs::space_info space = fs::space(PathOf(path), error);
    return error ? 0 : static_cast<std::int64_t>(space.available);
}

// A xorshift generator that keeps the low byte of its state at each step, so equal seeds give
// equal bytes. Seed 0 starts from 1, and the first step makes that 0x42021, giving the byte 0x21.
// The + 1 matters there, since a state of 0 would never change.
std::string PatternBytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

std::string SizeField(std::int32_t value) {
    // Shifts the unsigned form, high byte first: 258 becomes 00 00 01 02.
    const auto v = static_cast<std::uint32_t>(value);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The size counts the body alone: for "abc" the field is 00 00 00 03.
std::string TransferBytes(const std::string& nameLine, const std::string& body) {
    return nameLine + "\r\n" + SizeField(static_cast<std::int32_t>(body.size())) + body;
}
