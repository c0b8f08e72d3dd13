#include "ReceivingServerSetup.h"

#include <utility>

#include "PeerThread.h"

namespace {

void ServeConnection(ServerConnection& connection, const ReceivingServerSetup& setup) {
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
