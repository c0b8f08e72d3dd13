#pragma once

#include <avahi-client/client.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <functional>

// One connection to the mDNS responder on an event thread of its own. Connecting (a few
// calls on the system bus, which may be slow or hang) happens on that thread too, so the
// caller never waits for the responder. The state callback runs on that thread with the
// responder's lock held; everything made on the client is used only from there. When no
// responder answers, the callback gets a null client and AVAHI_CLIENT_FAILURE, once.
class AvahiSession {
  public:
    using StateCallback = std::function<void(AvahiClient* client, AvahiClientState state)>;

    AvahiSession() = default;
    ~AvahiSession();
    AvahiSession(const AvahiSession&) = delete;
    AvahiSession& operator=(const AvahiSession&) = delete;

    // Starts the event thread, which then connects. Call once. With quiet, a missing
    // responder is not noted on standard error.
    void Open(StateCallback onState, bool quiet = false);
    // Ends the event thread first, so that no callback runs while the client goes.
    void Close();
    // Whether the responder has answered and not failed since.
    bool Running() const { return running_.load(); }

  private:
    static void Connect(AvahiTimeout* timeout, void* self);
    static void OnState(AvahiClient* client, AvahiClientState state, void* self);
    void Note(const char* why) const;

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;  // the event thread's until Close has joined it
    StateCallback onState_;
    bool quiet_ = false;
    std::atomic<bool> running_{false};
};
