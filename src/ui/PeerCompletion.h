#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "LatestValueMailbox.h"
#include "Peer.h"

class QCompleter;
class QLineEdit;
class QObject;

// The completion list of the peer address field: the peers found on the network, each as
// its IPv4 address and name in plain text. It opens with all peers when the field is tabbed
// or clicked into (or Down is pressed in it), and with the peers whose name or address
// contains the text when it is typed into; choosing one puts its address into the field,
// nothing more. The field stays an ordinary edit field.
//
// Offer may be called from any thread, as the browse does from its own: it keeps only the
// latest list and posts one wake-up to the UI thread, which then puts that list into the
// completer as part of its ordinary event processing, like the display bridge's changes.
// After Detach the offers are dropped and no widget is touched. Widgets are touched on the UI
// thread only.
class PeerCompletion {
  public:
    // UI thread. The completer and the wake-up receiver become children of owner.
    static std::shared_ptr<PeerCompletion> Create(QLineEdit* field, QObject* owner);

    PeerCompletion() = default;
    PeerCompletion(const PeerCompletion&) = delete;
    PeerCompletion& operator=(const PeerCompletion&) = delete;

    // Any thread: the whole list of peers to offer now.
    void Offer(const std::vector<Peer>& peers);
    // UI thread, before the field is destroyed.
    void Detach();
    // UI thread: the completer, null once detached.
    QCompleter* Completer() const;

  private:
    class Attachment;

    void ApplyOffered();  // UI thread

    LatestValueMailbox<std::optional<std::vector<Peer>>> offered_;
    Attachment* attachment_ = nullptr;  // UI thread only; null once detached
};
