#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "FileReceiver.h"
#include "ReceiveObserver.h"
#include "ServerConnection.h"
#include "ServerLimits.h"
#include "TcpServer.h"
#include "TransferPort.h"
#include "TurnedAway.h"

// Makes the observer of one accepted connection, on its thread, before a byte of it is
// read; null turns the connection away unread.
using ReceiveObserverFactory =
    std::function<std::unique_ptr<ReceiveObserver>(ServerConnection& connection)>;

// The parts of a receiving server.
struct ReceivingServerSetup {
    int port = kTransferPort;  // 0: one the system picks
    ServerLimits limits;       // resolved by the server at its start
    TurnedAwayEvent onTurnedAway;
    FolderSource folder;
    ReceiveObserverFactory observe;  // empty: every connection received, unobserved
    ReceivePolicy policy;
};

// Makes `server` a receiving server (it is started with SetActive) on the setup's port and
// limits: each connection it accepts runs the file receiver on its own thread; the limits
// in force are read back from the server once it runs (TcpServer::Limits). The setup is shared by
// the connection threads, which may outlive the server's stop wait.
void AssembleReceivingServer(TcpServer& server, ReceivingServerSetup setup);
