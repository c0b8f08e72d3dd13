/*
 * Sends a disk file to a peer through SendOneFile.
 */
#include "FileSender.h"

#include <memory>

#include "SendOneFile.h"
#include "Stream.h"

void SendFile(TcpClient& client, const std::string& peerAddress, const std::string& path,
              SendObserver& observer, const CancelCheck& cancelled) {
    client.Host = peerAddress;
    // The opener borrows path, so it must not be kept beyond this call.
    SendOneFile(
        client, path,
        [&path] { return std::make_unique<FileStream>(path, kOpenRead | kShareExclusive); },
        observer, cancelled);
}
