/*
 * Runs an Avahi client on a threaded poll. Open creates the poll and arms a timeout that is
 * already due, so the event thread starts by running Connect, which creates the client there.
 * Avahi then reports state changes to OnState, which updates running_ before handing the state to
 * the owner's callback. Close joins the event thread, so it must be called from another one.
 */
#include "AvahiSession.h"

#include <avahi-common/error.h>
#include <avahi-common/timeval.h>

#include "NoResponderNote.h"

AvahiSession::~AvahiSession() { Close(); }

void AvahiSession::Open(StateCallback onState, bool quiet) {
    onState_ = std::move(onState);
    quiet_ = quiet;
    poll_ = avahi_threaded_poll_new();
    if (poll_ != nullptr) {
        const AvahiPoll* api = avahi_threaded_poll_get(poll_);
        timeval now{};
        avahi_elapse_time(&now, 0, 0);
        // Freed with the poll.
        if (api->timeout_new(api, &now, &AvahiSession::Connect, this) != nullptr &&
            avahi_threaded_poll_start(poll_) == 0) {
            return;
        }
        avahi_threaded_poll_free(poll_);
        poll_ = nullptr;
    }
    Note("cannot start its thread");
    // Reported on the caller's thread, before Open returns, since no event thread runs. poll_ is
    // null by now, which makes a later Close do nothing.
    if (onState_) onState_(nullptr, AVAHI_CLIENT_FAILURE);
}

void AvahiSession::Close() {
    if (poll_ == nullptr) return;
    // Stopping joins the event thread; only then may the client and what hangs on it go.
    avahi_threaded_poll_stop(poll_);
    // The client goes before the poll, because its watches and timeouts belong to that poll.
    if (client_ != nullptr) avahi_client_free(client_);
    client_ = nullptr;
    avahi_threaded_poll_free(poll_);
    poll_ = nullptr;
    running_ = false;
}

void AvahiSession::Connect(AvahiTimeout* timeout, void* self) {
    auto* session = static_cast<AvahiSession*>(self);
    avahi_threaded_poll_get(session->poll_)->timeout_update(timeout, nullptr);  // once
    int error = 0;
    // Avahi calls OnState for the first time from inside this call, while client_ is still null;
    // callbacks must use the client they are handed.
    session->client_ = avahi_client_new(avahi_threaded_poll_get(session->poll_), AvahiClientFlags{},
                                        &OnState, session, &error);
    if (session->client_ != nullptr) return;
    session->Note(avahi_strerror(error));
    if (session->onState_) session->onState_(nullptr, AVAHI_CLIENT_FAILURE);
}

void AvahiSession::OnState(AvahiClient* client, AvahiClientState state, void* self) {
    auto* session = static_cast<AvahiSession*>(self);
    session->running_ = state == AVAHI_CLIENT_S_RUNNING;
    if (state == AVAHI_CLIENT_FAILURE) {
        session->Note(avahi_strerror(avahi_client_errno(client)));
    }
    if (session->onState_) session->onState_(client, state);
}

void AvahiSession::Note(const char* why) const {
    if (!quiet_) NoteNoResponder(why);
}
