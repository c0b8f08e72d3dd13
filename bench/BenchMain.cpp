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
//   lanfile_bench freeport               a port that is free now
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "Cp1251.h"
#include "Exception.h"
#include "FileReceiver.h"
#include "FileSender.h"
#include "StatusTexts.h"
#include "TIdTCPClient.h"
#include "TIdTCPServer.h"

namespace {

// The displays without a window: the peer address, the receive folder, and the moment the
// file was read.
class BenchDisplay : public DisplayOperations {
  public:
    BenchDisplay(std::string host, std::string folder)
        : host_(std::move(host)), folder_(std::move(folder)) {}
    // The file has been read into memory: what follows is sending.
    void SetStatusText(const std::string& text) override {
        if (text == kStatusFileSent) gatheredAt = EpochRealtime();
    }
    std::string gatheredAt;
    void SetSizeText(const std::string&) override {}
    void SetTargetPathText(const std::string&) override {}
    std::string GetPeerAddress() override { return host_; }
    std::string GetReceiveFolder() override { return folder_; }

  private:
    const std::string host_;
    const std::string folder_;
};

int Receive(const std::string& folder, long count, bool flush) {
    BenchDisplay display("", folder + "/");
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

    TIdTCPServer server;
    server.DefaultPort = 0;
    server.OnExecute = [&](TIdPeerThread& thread) {
        try {
            ReceiveFile(*thread.Connection(), display, flush);
        } catch (...) {
            finish(false);
            throw;
        }
        finish(true);
    };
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
    TIdTCPClient client;
    client.Port = port;
    BenchDisplay display(host, "");
    std::printf("start %s\n", EpochRealtime().c_str());
    for (const std::string& file : files) {
        try {
            RunFileSender(client, display, [&] { return file; });
        } catch (const Exception& failure) {
            std::fprintf(stderr, "lanfile_bench send %s: %s\n", file.c_str(),
                         failure.Message().c_str());
            return 1;
        }
    }
    std::printf("end %s\ngathered %s\n", EpochRealtime().c_str(), display.gatheredAt.c_str());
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
    const auto count = static_cast<std::uint32_t>(size);
    std::string head = Utf8ToCp1251Line(file) + "\r\n";
    for (int shift = 24; shift >= 0; shift -= 8) head += static_cast<char>(count >> shift);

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
                 " blast HOST PORT FILE | freeport\n");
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
    if (args.size() == 1 && args[0] == "freeport") return FreePort();
    return Usage();
}
