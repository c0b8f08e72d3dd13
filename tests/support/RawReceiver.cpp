/*
 * Serves one connection on a task that the constructor starts; listener_ and released_ are
 * declared before done_, so they exist when it runs.
 */
#include "RawReceiver.h"

RawReceiver::RawReceiver(Receiver how)
    : done_(std::async(std::launch::async, [this, how] { return Serve(how); })) {}

RawReceiver::~RawReceiver() {
    // Wakes a Serve that holds its connection; after Bytes() done_ is no longer valid to wait on.
    release_.set_value();
    if (done_.valid()) done_.wait();
}

std::string RawReceiver::Serve(Receiver how) {
    const int fd = listener_.Accept(30000);
    if (fd < 0) return "<no connection>";
    if (how == Receiver::ClosesAtOnce || how == Receiver::ClosesFirst) {
        RawClose(fd);
        return {};
    }
    std::string bytes;
    if (how != Receiver::NeverReads) bytes = RawReadAll(fd);
    if (how == Receiver::ReadsAllThenResets) {
        RawReset(fd);
        return bytes;
    }
    if (how != Receiver::ReadsAllThenCloses) released_.wait();
    RawClose(fd);
    return bytes;
}
