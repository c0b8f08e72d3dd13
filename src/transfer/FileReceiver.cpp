#include "FileReceiver.h"

#include <cstdint>
#include <string>

#include "Cp1251.h"
#include "Exception.h"
#include "ReceiveTarget.h"
#include "StatusTexts.h"

std::string FileNamePart(const std::string& nameLine) {
    const auto last = nameLine.find_last_of("\\/:");
    return last == std::string::npos ? nameLine : nameLine.substr(last + 1);
}

void ReceiveFile(TIdTCPConnection& connection, DisplayOperations& display, bool flush) {
    // The numbers are the steps of a receive, in the order they run.
    try {
        display.SetStatusText(kStatusClientConnected);                        // 1
        const std::string nameLine = Cp1251ToUtf8(connection.ReceiveLine());  // 2
        const std::string fileName = FileNamePart(nameLine);                  // 3
        const std::string targetPath = display.GetReceiveFolder() + fileName;
        display.SetStatusText(kStatusNameReceived);          // 4
        display.SetTargetPathText(targetPath);               // 5
        ReceiveTarget target(targetPath, fileName, flush);   // 6
        display.SetStatusText(kStatusFileCreated);           // 7
        const std::int32_t size = connection.ReceiveSize();  // 8
        display.SetStatusText(kStatusSizeReceived);          // 9
        display.SetSizeText(std::to_string(size));           // 10
        display.SetStatusText(kStatusReceiving);             // 11
        connection.ReceiveToEnd(target.Stream());            // 12
        // Closed before its announced end, by the sender or by the server's stop: what
        // arrived is not the file.
        if (size >= 0 && target.Stream().Position() < size) throw EIdConnClosedGracefully();
        target.Commit();                         // 13
        display.SetStatusText(kStatusReceived);  // 14
    } catch (...) {
        display.SetStatusText(kStatusReceiveBroken);
        throw;
    }
}
