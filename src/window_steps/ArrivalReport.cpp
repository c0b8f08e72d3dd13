#include "ArrivalReport.h"

#include <utility>

#include "Path.h"
#include "StatusTexts.h"

namespace {

constexpr std::size_t kMostNameBytes = 255;
constexpr std::size_t kMostFailureBytes = 1024;

// The folder with the system's separators ("\" and "/" on Windows).
std::string FolderOf(const std::string& path) { return SplitPath(path).first; }

// Cut at a character's start, never inside one.
std::string ShownText(const std::string& name, std::size_t most) {
    std::string shown;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (shown.size() >= most && (c & 0xC0) != 0x80) {
            shown += "…";
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            shown += "\xEF\xBF\xBD";
        } else {
            shown += name[i];
        }
    }
    return shown;
}

}  // namespace

ArrivalReport::ArrivalReport(std::shared_ptr<ArrivalSink> sink, const ServerConnection& connection)
    : sink_(std::move(sink)), connection_(connection) {
    arrival_.peerAddress = connection.PeerAddressText();
}

void ArrivalReport::OnNameLineRead(const std::string& fileName, const std::string& targetPath) {
    // At the peer's close before a line end the line reads empty: that is no name line, and a
    // name line without a file name names nothing that could arrive.
    named_ = !fileName.empty();
    arrival_.fileName = fileName;
    arrival_.folder = FolderOf(targetPath);
}

void ArrivalReport::OnSizeRead(std::int32_t size) {
    if (size >= 0) arrival_.bytes = size;
}

void ArrivalReport::OnStored(const std::string& path, std::int64_t bytes) {
    arrival_.stored = true;
    arrival_.folder = FolderOf(path);
    arrival_.bytes = bytes;
    sink_->OnArrival(arrival_);
}

void ArrivalReport::OnFailed(const ReceiveFailure& failure) {
    if (!named_ || connection_.ClosedLocally()) return;
    arrival_.failureText = failure.text;
    sink_->OnArrival(arrival_);
}

ArrivalTexts ArrivalNotificationTexts(const Arrival& arrival) {
    ArrivalTexts texts;
    texts.summary = arrival.stored ? kStatusReceived : kStatusReceiveBroken;
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string as an overlapping
    // copy.
    std::string& body = texts.body;
    body.append(ShownText(arrival.fileName, kMostNameBytes));
    if (arrival.bytes >= 0) {
        body.append("\n").append(kArrivalSizeCaption).append(std::to_string(arrival.bytes));
    }
    body.append("\n").append(kArrivalSenderCaption).append(arrival.peerAddress);
    if (!arrival.stored && !arrival.failureText.empty()) {
        // A socket failure's two lines ("Socket Error # 10054", CR LF, its text) as one.
        std::string failure;
        for (std::size_t i = 0; i < arrival.failureText.size(); ++i) {
            const char c = arrival.failureText[i];
            if (c == '\r' && i + 1 < arrival.failureText.size() &&
                arrival.failureText[i + 1] == '\n') {
                failure.push_back(' ');
                ++i;
            } else {
                failure.push_back(c);
            }
        }
        while (!failure.empty() && failure.back() == ' ') failure.pop_back();
        body.append("\n").append(ShownText(failure, kMostFailureBytes));
    }
    return texts;
}
