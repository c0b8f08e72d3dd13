#include "FileReceiver.h"

#include <cstdint>
#include <string>

#include "Cp1251.h"
#include "Exception.h"
#include "ReceiveTarget.h"
#include "StatusTexts.h"

namespace {

// Writes through to the target and tells how much it holds after every write.
class ProgressStream : public Stream {
  public:
    ProgressStream(Stream& inner, const std::function<void(std::int64_t)>& progress)
        : inner_(inner), progress_(progress) {
        position_ = inner_.Position();
    }
    std::size_t Read(char* buffer, std::size_t count) override {
        const std::size_t n = inner_.Read(buffer, count);
        position_ = inner_.Position();
        return n;
    }
    std::size_t Write(const char* buffer, std::size_t count) override {
        const std::size_t n = inner_.Write(buffer, count);
        position_ = inner_.Position();
        progress_(position_);
        return n;
    }
    std::int64_t Size() const override { return inner_.Size(); }
    void SetSize(std::int64_t size) override {
        inner_.SetSize(size);
        position_ = inner_.Position();
    }
    void SetPosition(std::int64_t position) override {
        inner_.SetPosition(position);
        position_ = inner_.Position();
    }

  private:
    Stream& inner_;
    const std::function<void(std::int64_t)>& progress_;
};

}  // namespace

std::string FileNamePart(const std::string& nameLine) {
    const auto last = nameLine.find_last_of("\\/:");
    return last == std::string::npos ? nameLine : nameLine.substr(last + 1);
}

void ReceiveFile(TcpConnection& connection, DisplayOperations& display, bool flush) {
    ReceiveExtras extras;
    extras.flush = flush;
    ReceiveFile(connection, display, extras);
}

void ReceiveFile(TcpConnection& connection, DisplayOperations& display,
                 const ReceiveExtras& extras) {
    // The numbers are the steps of a receive, in the order they run.
    try {
        display.SetStatusText(kStatusClientConnected);                        // 1
        const std::string nameLine = Cp1251ToUtf8(connection.ReceiveLine());  // 2
        const std::string fileName = FileNamePart(nameLine);                  // 3
        const std::string targetPath = display.GetReceiveFolder() + fileName;
        display.SetStatusText(kStatusNameReceived);                                 // 4
        display.SetTargetPathText(targetPath);                                      // 5
        ReceiveTarget target(targetPath, fileName, extras.flush, extras.existing);  // 6
        display.SetStatusText(kStatusFileCreated);                                  // 7
        const std::int32_t size = connection.ReceiveSize();                         // 8
        display.SetStatusText(kStatusSizeReceived);                                 // 9
        display.SetSizeText(std::to_string(size));                                  // 10
        display.SetStatusText(kStatusReceiving);                                    // 11
        if (extras.progress) {
            ProgressStream counted(target.File(), extras.progress);
            connection.ReceiveToEnd(counted);  // 12
        } else {
            connection.ReceiveToEnd(target.File());  // 12
        }
        // Closed before its announced end, by the sender or by the server's stop: what
        // arrived is not the file.
        if (size >= 0 && target.File().Position() < size) throw ConnectionClosedGracefully();
        target.Commit();  // 13
        if (target.StoredPath() != targetPath) display.SetTargetPathText(target.StoredPath());
        display.SetStatusText(kStatusReceived);  // 14
    } catch (...) {
        display.SetStatusText(kStatusReceiveBroken);
        throw;
    }
}
