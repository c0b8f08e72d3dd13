#include "FileSender.h"

#include <exception>
#include <optional>

#include "Exception.h"
#include "Stream.h"
#include "WireFormat.h"

namespace {

// Closes the connection on every path.
class ConnectionGuard {
  public:
    explicit ConnectionGuard(TcpClient& client) : client_(client) {}
    ~ConnectionGuard() { client_.CloseWithoutWaiting(); }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  private:
    TcpClient& client_;
};

}  // namespace

void SendFile(TcpClient& client, const std::string& peerAddress, const std::string& path,
              SendObserver& observer, const CancelCheck& cancelled) {
    try {
        client.Host = peerAddress;
        observer.OnConnecting(peerAddress);
        client.OpenConnection();
        const ConnectionGuard connection(client);
        observer.OnConnected();
        // Opened only once the name line has gone, and held without sharing until the body
        // has been sent.
        std::optional<FileStream> file;
        WriteTransfer(
            client, path,
            [&]() -> Stream& { return file.emplace(path, kOpenRead | kShareExclusive); }, observer,
            cancelled);
        file.reset();
        client.CloseConnection();
        observer.OnDisconnected();
    } catch (...) {
        observer.OnFailed(FailureMessage(std::current_exception()));
        throw;
    }
}
