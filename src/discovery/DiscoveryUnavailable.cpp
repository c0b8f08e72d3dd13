// The discovery pieces of the Windows build, which has no DNS-SD responder to ask: nothing is
// announced, no peer is found, and the user is told so once. Host names and addresses still
// reach a receiver.
#include <atomic>
#include <cstdio>

#include "PeerBrowser.h"
#include "ServiceAnnouncement.h"

namespace {

void NoteUnavailable() {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fputs("peer discovery is not available in this build\n", stderr);
}

}  // namespace

struct ServiceAnnouncement::Impl {};

ServiceAnnouncement::ServiceAnnouncement(int) {}
ServiceAnnouncement::~ServiceAnnouncement() = default;
bool ServiceAnnouncement::Running() const { return false; }

bool BuiltWithResponderClient() { return false; }

struct PeerBrowser::Impl {};

PeerBrowser::PeerBrowser(Listener listener, bool quiet) {
    if (!quiet) NoteUnavailable();
    if (listener) listener({}, true);
}
PeerBrowser::~PeerBrowser() = default;
bool PeerBrowser::Running() const { return false; }
