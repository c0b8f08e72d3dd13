#include "ReceivingServerSetup.h"

#include <utility>

#include "PeerThread.h"

namespace {

void ServeConnection(ServerConnection& connection, const ReceivingServerSetup& setup) {
    // Called again on a connection whose body filled the size field's whole count: the
    // sender's close before a further name line is its orderly end, which confirms the
    // file stored, not a transfer broken off.
    if (connection.FirstLineReceived() && !connection.AwaitFurtherTransfer()) {
        connection.CloseConnection();
        return;
    }
    ReceiveObserver unobserved;
    std::unique_ptr<ReceiveObserver> observer;
    if (setup.observe) {
        observer = setup.observe(connection);
        if (!observer) {
            connection.CloseConnection();
            return;
        }
    }
    ReceiveFile(connection, setup.folder, observer ? *observer : unobserved, setup.policy);
}

}  // namespace

void AssembleReceivingServer(TcpServer& server, ReceivingServerSetup setup) {
    server.SetDefaultPort(setup.port);
    server.SetLimits(setup.limits);
    server.SetOnTurnedAway(setup.onTurnedAway);
    auto shared = std::make_shared<const ReceivingServerSetup>(std::move(setup));
    server.SetOnExecute(
        [shared](PeerThread& thread) { ServeConnection(*thread.Connection(), *shared); });
}
