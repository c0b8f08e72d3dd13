// The discovery pieces of a build without the responder's client library: they behave as
// when no responder runs.
#include "NoResponderNote.h"
#include "PeerBrowser.h"
#include "ServiceAnnouncement.h"

struct ServiceAnnouncement::Impl {};

ServiceAnnouncement::ServiceAnnouncement(int) { NoteNoResponder("built without it"); }
ServiceAnnouncement::~ServiceAnnouncement() = default;
bool ServiceAnnouncement::Running() const { return false; }

bool BuiltWithResponderClient() { return false; }

struct PeerBrowser::Impl {};

PeerBrowser::PeerBrowser(Listener listener, bool quiet) {
    if (!quiet) NoteNoResponder("built without it");
    if (listener) listener({}, true);
}
PeerBrowser::~PeerBrowser() = default;
bool PeerBrowser::Running() const { return false; }
