#include "FileReceiver.h"

#include <cstdint>
#include <string>

#include "Cp1251.h"
#include "Exception.h"
#include "ReceiveTarget.h"

std::string FileNamePart(const std::string& nameLine) {
    const auto last = nameLine.find_last_of("\\/:");
    return last == std::string::npos ? nameLine : nameLine.substr(last + 1);
}

void ReceiveFile(TIdTCPConnection& connection, DisplayOperations& display) {
    try {
        display.SetStatusText("Подключился клиент.");                         // 1
        const std::string nameLine = Cp1251ToUtf8(connection.ReceiveLine());  // 2
        const std::string fileName = FileNamePart(nameLine);                  // 3
        const std::string targetPath = display.GetReceiveFolder() + fileName;
        display.SetStatusText("Получено имя файла.");        // 4
        display.SetTargetPathText(targetPath);               // 5
        ReceiveTarget target(targetPath, fileName);          // 6
        display.SetStatusText("Создан пустой файл.");        // 7
        const std::int32_t size = connection.ReceiveSize();  // 8
        display.SetStatusText("Получен размер файла.");      // 9
        display.SetSizeText(std::to_string(size));           // 10
        display.SetStatusText("Прием файла, подождите.");    // 11
        connection.ReceiveToEnd(target.Stream());            // 12
        // Cut off by the server's stop, or the sender closed before its announced end:
        // what arrived is not the file.
        if (connection.ClosedLocally()) throw EIdConnClosedGracefully();
        if (size >= 0 && target.Stream().Position() < size) throw EIdConnClosedGracefully();
        target.Commit();                          // 13
        display.SetStatusText("Прием окончен.");  // 14
    } catch (...) {
        display.SetStatusText("Прием прерван.");
        throw;
    }
}
