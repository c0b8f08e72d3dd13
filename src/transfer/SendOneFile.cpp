/*
 * Runs a whole send inside one try block, so a failure at any step, connecting included, reaches
 * the observer before the caller.
 */
#include "SendOneFile.h"

#include <exception>

#include "Exception.h"

namespace {

// Closes the connection on every path; after the close has ended in order there is nothing
// left to do.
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

void SendOneFile(TcpClient& client, const std::string& nameLine, const BodySource& openBody,
                 SendObserver& observer, const CancelCheck& cancelled) {
    try {
        observer.OnConnecting(client.Host);
        client.OpenConnection();
        const ConnectionGuard connection(client);
        observer.OnConnected();
        std::unique_ptr<Stream> body;
        // The lambda keeps the stream in body, which outlives the call, so the reference stays
        // good while WriteTransfer uses it.
        WriteTransfer(
            client, nameLine, [&]() -> Stream& { return *(body = openBody()); }, observer,
            cancelled);
        body.reset();
        client.CloseConnection();
        observer.OnDisconnected();
    } catch (...) {
        // Unwinding has already destroyed body and then the guard, so the observer hears of the
        // failure after both are gone.
        observer.OnFailed(FailureMessage(std::current_exception()));
        throw;
    }
}
