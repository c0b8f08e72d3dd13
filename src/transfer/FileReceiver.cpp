#include "FileReceiver.h"

#include <cstdint>
#include <exception>
#include <string>

#include "Exception.h"
#include "ReceiveTarget.h"
#include "WireFormat.h"

void ReceiveFile(TcpConnection& connection, const FolderSource& folder, ReceiveObserver& observer,
                 const ReceivePolicy& policy) {
    try {
        // Until the file has its name, any end of the connection, the process's death
        // included, reaches the sender as a reset: never as the close that confirms a file.
        connection.ResetOnClose(true);
        observer.OnStarted();
        const std::string fileName = FileNamePart(DecodeNameLine(connection.ReceiveLine()));
        const std::string targetPath = folder() + fileName;
        observer.OnNameLineRead(fileName, targetPath);
        ReceiveTarget target(targetPath, fileName, policy.flush, policy.existing);
        observer.OnTargetCreated();
        const std::int32_t size = connection.ReceiveSize();
        observer.OnSizeRead(size);
        const auto progress = [&observer](std::int64_t stored) { observer.OnBytesStored(stored); };
        bool wentQuiet = false;
        try {
            connection.ReceiveToEnd(target.File(), progress);
        } catch (const BodyWentQuiet&) {
            // Cut off as our own stop cuts it: a body that had arrived whole is the file,
            // and the quiet peer's connection ends here rather than serve another receive.
            if (size >= 0 && target.File().Position() < size) throw;
            wentQuiet = true;
        }
        const std::int64_t stored = target.File().Position();
        // Closed before its announced end, by the sender or by the server's stop: what
        // arrived is not the file.
        if (size >= 0 && stored < size) throw ConnectionClosedGracefully();
        target.Commit();
        // Only once the file has its name: the close is what tells the sender it was kept.
        connection.ResetOnClose(false);
        if (wentQuiet) connection.CloseConnection();
        observer.OnStored(target.StoredPath(), stored);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        observer.OnFailed(ReceiveFailure{FailureMessage(error), error});
        throw;
    }
}
