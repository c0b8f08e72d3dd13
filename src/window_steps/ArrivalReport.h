#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ReceiveObserver.h"
#include "ServerConnection.h"

// What the window tells the desktop of a receive that ended: a file stored, or a receive
// that failed after its name line came. No Qt here.

struct Arrival {
    bool stored = false;
    std::string fileName;     // the name line's file name, as the peer sent it
    std::string folder;       // the folder the file went to, or was to go to
    std::int64_t bytes = -1;  // stored: its length; failed: the announced size, -1 when none
    std::string peerAddress;  // dotted quad
    std::string failureText;  // failed only
};

// Takes arrivals from any connection thread, without waiting for the UI thread.
class ArrivalSink {
  public:
    virtual ~ArrivalSink() = default;
    virtual void OnArrival(const Arrival& arrival) = 0;
};

// When a receive ends after a name line with a file name in it, tells the sink; a receive
// that our own stop cut off is not told. Its own connection thread only.
class ArrivalReport : public ReceiveObserver {
  public:
    ArrivalReport(std::shared_ptr<ArrivalSink> sink, const ServerConnection& connection);

    void OnNameLineRead(const std::string& fileName, const std::string& targetPath) override;
    void OnSizeRead(std::int32_t size) override;
    void OnStored(const std::string& path, std::int64_t bytes) override;
    void OnFailed(const ReceiveFailure& failure) override;

  private:
    std::shared_ptr<ArrivalSink> sink_;
    const ServerConnection& connection_;
    bool named_ = false;
    Arrival arrival_;
};

// The notification's texts, plain (a caller that shows them where markup is read escapes
// them). Control characters of the peer's file name are shown as U+FFFD, and a name longer
// than a screen line is cut.
struct ArrivalTexts {
    std::string summary;
    std::string body;
};
ArrivalTexts ArrivalNotificationTexts(const Arrival& arrival);

inline constexpr char kArrivalSizeCaption[] = "Размер файла, байт: ";
inline constexpr char kArrivalSenderCaption[] = "Отправитель: ";
inline constexpr char kArrivalOpenFolder[] = "Открыть папку";
