// The benchmark driver. bench/run.sh runs each side of a transfer as its own process under
// /usr/bin/time, so that wall time, CPU time and peak memory are those of one side alone.
//
//   lanfile_bench receive FOLDER COUNT   the receiving server with the file receiver, on a
//                                        port the system picks ("port N" on stdout); ends
//                                        after COUNT transfers ("done <instant> failed <n>")
//   lanfile_bench send HOST PORT FILE... the transfer button's steps, one run per file
//   lanfile_bench blast HOST PORT FILE   a feeder that costs the receiver nothing: the whole
//                                        transfer mapped in memory before it connects
//                                        ("start <instant>" when it connects)
//   lanfile_bench stall HOST PORT COUNT  COUNT peers that each send a name line, a size field
//                                        and 256 KiB of the body, then stop ("stalled" once all
//                                        have sent); they close when stdin ends
//   lanfile_bench freeport               a port that is free now
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "Exception.h"
#include "FileSender.h"
#include "ReceivingServerSetup.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "WireFormat.h"

namespace {

// What this process holds in memory now, in KiB: its resident pages and its memory files,
// which would hold a file outside the resident count.
long HeldKib() {
    long kib = 0;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "VmRSS: %ld", &kib) == 1) break;
        }
        std::fclose(status);
    }
    for (int fd = 0; fd < 1024; ++fd) {
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        char link[256] = {};
        if (::readlink(proc.c_str(), link, sizeof link - 1) <= 0) continue;
        struct stat info {};
        if (std::strncmp(link, "/memfd:", 7) == 0 && ::fstat(fd, &info) == 0) {
            kib += static_cast<long>(info.st_blocks / 2);
        }
    }
    return kib;
}

// What the sender held once its body had gone, memory files included: a sender that kept
// the file anywhere in memory would show it here.
class HeldAtBodyEnd : public SendObserver {
  public:
    void OnBodySent(std::int64_t) override {
        if (measureHeld) heldKib = std::max(heldKib, HeldKib());
    }
    long heldKib = 0;
    bool measureHeld = false;  // it costs more than a small file's whole send
};

// Counts each receive's end for the waiting main thread.
class FinishReport : public ReceiveObserver {
  public:
    explicit FinishReport(std::function<void(bool)> finish) : finish_(std::move(finish)) {}
    void OnStored(const std::string&, std::int64_t) override { finish_(true); }
    void OnFailed(const ReceiveFailure&) override { finish_(false); }

  private:
    std::function<void(bool)> finish_;
};

void RaiseDescriptorLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

int Receive(const std::string& folder, long count, bool flush) {
    RaiseDescriptorLimit();
    std::mutex mutex;
    std::condition_variable finished;
    long done = 0;
    long failed = 0;
    std::string doneAt;
    auto finish = [&](bool ok) {
        const std::lock_guard<std::mutex> lock(mutex);
        ++done;
        if (!ok) ++failed;
        if (done == count) {
            doneAt = EpochRealtime();
            finished.notify_one();
        }
    };

    TcpServer server;
    ReceivingServerSetup setup;
    setup.port = 0;
    // Every peer of a run comes from one address, at most `count` of them at once.
    setup.limits.maxConnections = static_cast<std::size_t>(count) + 1;
    setup.limits.maxPerAddress = static_cast<std::size_t>(count) + 1;
    setup.folder = [receiveFolder = folder + "/"] { return receiveFolder; };
    setup.observe = [&](ServerConnection&) { return std::make_unique<FinishReport>(finish); };
    setup.policy.flush = flush;
    AssembleReceivingServer(server, std::move(setup));
    server.SetActive(true);
    std::printf("port %d\n", server.BoundPort());
    std::fflush(stdout);

    // A benchmark stops by itself: ten minutes is far beyond any run of bench/run.sh.
    std::unique_lock<std::mutex> lock(mutex);
    const bool all =
        finished.wait_for(lock, std::chrono::minutes(10), [&] { return done == count; });
    if (!all) doneAt = EpochRealtime();
    std::printf("done %s failed %ld\n", doneAt.c_str(), failed + (count - done));
    std::fflush(stdout);
    lock.unlock();
    server.SetActive(false);
    return all && failed == 0 ? 0 : 1;
}

int Send(const std::string& host, int port, const std::vector<std::string>& files) {
    TcpClient client;
    client.Port = port;
    HeldAtBodyEnd held;
    held.measureHeld = files.size() == 1;
    std::printf("start %s\n", EpochRealtime().c_str());
    for (const std::string& file : files) {
        try {
            SendFile(client, host, file, held);
        } catch (const Exception& failure) {
            std::fprintf(stderr, "lanfile_bench send %s: %s\n", file.c_str(),
                         failure.Message().c_str());
            return 1;
        }
    }
    std::printf("end %s\nheld %ld\n", EpochRealtime().c_str(), held.heldKib);
    return 0;
}

bool SendAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent < 0) return false;
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

int Blast(const std::string& host, int port, const std::string& file) {
    const int in = ::open(file.c_str(), O_RDONLY);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0) {
        std::perror(file.c_str());
        return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* body =
        size == 0 ? nullptr : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0);
    if (body == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    const SizeFieldBytes sizeField = EncodeSizeField(static_cast<std::int32_t>(size));
    std::string head = EncodeNameLine(file) + "\r\n";
    head.append(sizeField.data(), sizeField.size());

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    std::printf("start %s\n", EpochRealtime().c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !SendAll(fd, head.data(), head.size()) ||
        !SendAll(fd, static_cast<const char*>(body), size)) {
        std::perror("blast");
        return 1;
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    std::printf("end %s\n", EpochRealtime().c_str());
    if (body != nullptr) ::munmap(body, size);
    ::close(in);
    return 0;
}

int Connect(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
}

// Peers that stop in the middle of the body: what each costs a receiver while it waits.
int Stall(const std::string& host, int port, long count) {
    RaiseDescriptorLimit();
    // 1 MiB announced, a quarter of it sent.
    const std::string body = std::string("\x00\x10\x00\x00", 4) + std::string(256 << 10, 'x');
    std::vector<int> peers;
    for (long i = 0; i < count; ++i) {
        // A name of its own: a second receive of the same file would be refused.
        const std::string head = "stalled-" + std::to_string(i) + ".bin\r\n" + body;
        const int fd = Connect(host, port);
        if (fd < 0 || !SendAll(fd, head.data(), head.size())) {
            std::perror("stall");
            return 1;
        }
        peers.push_back(fd);
    }
    // Every byte has left once the send queues are empty.
    for (const int fd : peers) {
        for (int unsent = 1; unsent > 0;) {
            if (::ioctl(fd, SIOCOUTQ, &unsent) != 0) break;
            if (unsent > 0) std::this_thread::yield();
        }
    }
    std::printf("stalled %s\n", EpochRealtime().c_str());
    std::fflush(stdout);
    char byte = 0;
    while (::read(0, &byte, 1) > 0) {
    }
    for (const int fd : peers) ::close(fd);
    return 0;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("freeport");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    ::close(fd);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: lanfile_bench receive FOLDER COUNT [fsync] | send HOST PORT FILE... |"
                 " blast HOST PORT FILE | stall HOST PORT COUNT | freeport\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if ((args.size() == 3 || (args.size() == 4 && args[3] == "fsync")) && args[0] == "receive") {
        return Receive(args[1], std::stol(args[2]), args.size() == 4);
    }
    if (args.size() >= 4 && args[0] == "send") {
        return Send(args[1], std::stoi(args[2]), {args.begin() + 3, args.end()});
    }
    if (args.size() == 4 && args[0] == "blast") return Blast(args[1], std::stoi(args[2]), args[3]);
    if (args.size() == 4 && args[0] == "stall") {
        return Stall(args[1], std::stoi(args[2]), std::stol(args[3]));
    }
    if (args.size() == 1 && args[0] == "freeport") return FreePort();
    return Usage();
}
