// The wire target: the receiving operations on a connection whose peer is played from
// memory (MemoryPeer.h), and what they return checked against the format (WireModel.h). The
// body goes into memory: no thread, no file, no wait and no socket per input. A crash, sanitizer
// report, leak, uncaught non-platform exception or broken check is a finding. FuzzScript.h says how
// an input is read.

#include <cstdint>
#include <string>

#include "Exception.h"
#include "FuzzScript.h"
#include "MemoryPeer.h"
#include "Stream.h"
#include "TcpConnection.h"
#include "WireModel.h"

namespace {

// A target with old bytes in it: ReceiveToEnd writes from its first byte and must cut it.
constexpr std::string_view kOldBytes = "old bytes that must be cut off";

enum Operation { kLine = 0, kSize = 1, kToEnd = 2, kClose = 3 };
// The receiver's steps in its order, as four operation codes: line, size, body, close.
constexpr std::uint8_t kReceiverSteps = kLine | kSize << 2 | kToEnd << 4 | kClose << 6;

void CheckLine(WireModel& model, const std::string& line, std::size_t cap, bool closedLocally) {
    if (line.size() > cap) Broken("ReceiveLine returned a line longer than the cap");
    if (!model.InSync()) return;
    const auto expected = model.NextLine();
    if (expected) {
        if (line == *expected) return model.TakeLine();
        // A local close while part of a line was buffered ends the wait with an empty line.
        if (line.empty() && closedLocally) return model.LoseSync();
        Broken("ReceiveLine returned other bytes than the next line");
    }
    if (!line.empty()) Broken("ReceiveLine returned a line that has no LF");
}

void CheckSize(WireModel& model, std::int32_t size) {
    if (!model.InSync()) return;
    const auto expected = model.NextSize();
    if (!expected || *expected != size) Broken("ReceiveSize returned other than the next 4 bytes");
    model.TakeSize();
}

// What a body's target holds once ReceiveToEnd is done, or failed: every byte that arrived,
// from its first byte on.
void CheckBody(WireModel& model, const MemoryStream& target, bool whole) {
    if (!model.InSync()) return;
    const std::string_view got(target.Bytes().data(), static_cast<std::size_t>(target.Position()));
    const std::string_view rest = model.Rest();
    if (got != rest.substr(0, got.size())) Broken("ReceiveToEnd wrote other bytes than arrived");
    if (whole && got.size() != rest.size()) Broken("ReceiveToEnd lost bytes before the end");
    model.Take(got.size());
}

// Up to four operations in the order the codes give, each failure caught as a peer's
// failure and the next operation run regardless: bytes survive every failure.
void RunOperations(const FuzzScript& script, std::uint8_t codes, std::string_view bytes,
                   TcpConnection& connection) {
    WireModel model(bytes);
    const std::size_t cap = connection.MaxLineLength();
    // Every byte is read before any end comes; a reset then fails the operation.
    const bool reset = script.end == FuzzScript::End::Reset;
    const bool localClose = script.end == FuzzScript::End::LocalClose;
    bool closedHere = false;
    for (int i = 0; i < 4; ++i) {
        const int code = (codes >> (2 * i)) & 3;
        MemoryStream target;
        try {
            switch (code) {
                case kLine:
                    CheckLine(model, connection.ReceiveLine(), cap, closedHere || localClose);
                    break;
                case kSize:
                    CheckSize(model, connection.ReceiveSize());
                    break;
                case kToEnd: {
                    target.Write(kOldBytes.data(), kOldBytes.size());
                    target.SetPosition(0);
                    // The receiver's steps watch what is stored, as the file receiver does;
                    // the bare operations go without.
                    std::int64_t last = 0;
                    TcpConnection::StoredProgress progress;
                    if (!script.bareOperations) {
                        progress = [&](std::int64_t stored) {
                            if (stored < last || stored != target.Position()) {
                                Broken("ReceiveToEnd reported other than what it stored");
                            }
                            last = stored;
                        };
                    }
                    connection.ReceiveToEnd(target, progress);
                    if (target.Position() != target.Size()) {
                        Broken("ReceiveToEnd left the target uncut");
                    }
                    CheckBody(model, target, !closedHere && !reset);
                    break;
                }
                default:
                    connection.CloseConnection();
                    closedHere = true;
                    break;
            }
        } catch (const LineTooLong&) {
            if (model.InSync() && model.RunBeforeLf() <= cap)
                Broken("a line within the cap refused");
            model.LoseSync();
        } catch (const Exception&) {
            // A reset comes only once every byte before it has been read: a body that fails
            // on it holds them all.
            if (code == kToEnd && reset && !closedHere) CheckBody(model, target, true);
            model.LoseSync();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const FuzzScript script = FuzzScript::Decode(data, size);
    MemoryPeerConnection connection(script);
    script.Configure(connection);
    RunOperations(script, script.bareOperations ? script.operations : kReceiverSteps, script.bytes,
                  connection);
    connection.CloseConnection();
    return 0;
}
