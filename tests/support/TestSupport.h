#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>

// Helpers shared by the tests: raw loopback peers, temporary folders, whole-file I/O. The
// same on every system: the raw sockets are each system's own (posix/RawSockets.cpp,
// windows/RawSockets.cpp), handed around as ints as the platform layer hands its sockets.
// Paths are UTF-8 on every system.

// Checks done() every few milliseconds until it holds; false when the time ran out. For
// threads other than a window's UI thread, whose events it does not process.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A listening IPv4 socket on 127.0.0.1 and a port the system picks.
class RawListener {
  public:
    RawListener();
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;
    int Port() const { return port_; }
    // Accepts one connection; -1 when none arrives within timeoutMs.
    int Accept(int timeoutMs = 10000);
    // Accepts one connection and reads it until the peer closes; empty, with a test
    // failure, when none arrives within timeoutMs.
    std::string ReadOneTransfer(int timeoutMs = 30000);

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A loopback port held bound but not listening: a connect to it is refused, and no one else
// can take the port while the object lives.
class RefusingPort {
  public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A raw listener that takes one connection and keeps every byte it is sent. With an answer,
// it writes that back while it reads, as a peer that talks back would.
class CapturingPeer {
  public:
    explicit CapturingPeer(std::string answer = {});
    int Port() const { return listener_.Port(); }
    // Waits for the peer's close; "<no connection>" when none came.
    std::string Bytes() { return bytes_.get(); }

  private:
    RawListener listener_;
    std::future<std::string> bytes_;
};

// What a peer read off one connection, and whether the connection ended with a reset rather
// than the sender's orderly close.
struct PeerReading {
    std::string bytes;
    bool reset = false;
};

// A raw listener that takes one connection and reads it to its end, noting how it ended.
// With a gate, it reads nothing until the gate holds (or 30 s have passed): a peer that
// stalls first.
class EndingPeer {
  public:
    explicit EndingPeer(std::function<bool()> gate = {});
    int Port() const { return listener_.Port(); }
    // Waits for the end; "<no connection>" when none came.
    PeerReading Reading() { return reading_.get(); }

  private:
    RawListener listener_;
    std::future<PeerReading> reading_;
};

// A raw client socket connected to 127.0.0.1:port; a test failure when it cannot connect.
int RawConnect(int port);
// Closes a raw socket (an orderly close: our FIN after what was written).
void RawClose(int fd);
// Sends our FIN and keeps the socket open for reading.
void RawShutdownWrite(int fd);
// Writes every byte; false when the peer is gone.
bool RawWrite(int fd, std::string_view bytes);
// Reads until `count` bytes have come or the peer has closed (or timeoutMs passes without a
// byte).
std::string RawRead(int fd, std::size_t count, int timeoutMs = 20000);
// Reads until the peer closes (or timeoutMs passes without a byte).
std::string RawReadAll(int fd, int timeoutMs = 20000);
// Reads until the peer closes or resets (or timeoutMs passes without a byte).
PeerReading RawReadToEnd(int fd, int timeoutMs = 20000);
// Closes with an RST instead of a FIN.
void RawReset(int fd);
// Closes with an RST once our side's system has acknowledged every byte written to fd, so
// that none of them is lost to the reset.
void RawResetOnceDelivered(int fd);
// Waits until the peer sees its connection end (the other side's FIN or RST), passing over
// whatever arrives before; false when it does not come within timeoutMs.
bool PeerSeesClose(int fd, int timeoutMs = 20000);
// Waits until the peer's close (FIN or RST) has reached fd, reading nothing: for a socket
// that the peer sends no byte on. False when it does not come within timeoutMs.
bool WaitForPeerClose(int fd, int timeoutMs = 30000);
// A connected socket pair over loopback TCP: first is ours to wrap, second is the raw peer.
std::pair<int, int> LoopbackPair();

// A fresh folder, removed with everything in it at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path() + "/" + name (a separator that every system takes).
    std::string operator/(std::string_view name) const;

  private:
    std::string path_;
};

// Makes the file at path (or keeps it) exactly `size` bytes long: cut off, or grown with
// zeros that take no disk where the file system can leave a hole. False when it cannot.
bool ResizeFile(const std::string& path, std::uint64_t size);
// Removes a file (or an empty folder); false when there was none or it cannot.
bool RemoveFile(const std::string& path);
// Makes a folder (its parent must exist); false when it cannot.
bool MakeFolder(const std::string& path);
void WriteFileBytes(const std::string& path, std::string_view bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Every entry name in a folder, sorted, with each file's contents: a snapshot to compare.
std::string SnapshotFolder(const std::string& path);
// A file of `size` bytes, holes but for PatternBytes(4096, seed) at its start and its end
// (fewer when it is smaller): a file as large as the size field carries costs no disk.
void WriteSparseFile(const std::string& path, std::int64_t size, std::uint32_t seed = 1);
// Whether a file is `size` bytes long and starts and ends as WriteSparseFile wrote them.
bool MatchesSparseFile(const std::string& path, std::int64_t size, std::uint32_t seed = 1);
// The bytes that a user may still write on the file system that holds `path`.
std::int64_t FreeBytes(const std::string& path);
// A string of `size` bytes that do not repeat in short periods.
std::string PatternBytes(std::size_t size, std::uint32_t seed = 1);
// An IPv4 address given as a number (0x7F000001 for 127.0.0.1) in network byte order, as
// the resolver's and the sockets' addresses are kept.
std::uint32_t NetworkOrder(std::uint32_t address);
// Big-endian 4-byte size field.
std::string SizeField(std::int32_t value);
// A whole transfer: the name line, CR LF, the body's size field and the body.
std::string TransferBytes(const std::string& nameLine, const std::string& body);
