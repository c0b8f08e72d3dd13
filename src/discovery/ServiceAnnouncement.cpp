#include "ServiceAnnouncement.h"

#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

#include <cstdio>
#include <string>

#include "AvahiSession.h"
#include "PeerName.h"
#include "ProgramName.h"

namespace {

// Another host of the same name may hold the name; after this many others we give up.
constexpr int kMaxRenames = 16;

void NoteRenamed(const std::string& taken, const std::string& other) {
    std::fprintf(stderr, "%s: another peer announces itself as %s; this one is announced as %s\n",
                 ProgramName(), PlainPeerName(taken).c_str(), PlainPeerName(other).c_str());
}

}  // namespace

// Everything below runs on the session's thread, except construction and destruction.
struct ServiceAnnouncement::Impl {
    int port = 0;
    std::string name;
    int renames = 0;
    AvahiEntryGroup* group = nullptr;
    AvahiSession session;

    void OnClientState(AvahiClient* client, AvahiClientState state) {
        if (state == AVAHI_CLIENT_S_RUNNING) {
            Register(client);
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            // The host itself is being renamed: withdraw and register again once it runs.
            if (group != nullptr) avahi_entry_group_reset(group);
        } else if (state == AVAHI_CLIENT_FAILURE) {
            group = nullptr;  // freed with the client
        }
    }

    void Register(AvahiClient* client) {
        if (group == nullptr) {
            group = avahi_entry_group_new(client, &Impl::OnGroupState, this);
            if (group == nullptr) return;
        }
        if (!avahi_entry_group_is_empty(group)) return;
        if (name.empty()) {
            const char* host = avahi_client_get_host_name(client);
            name = host != nullptr && *host != '\0' ? host : "lanfile";
        }
        if (avahi_entry_group_add_service(group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                          AvahiPublishFlags{}, name.c_str(), kServiceType, nullptr,
                                          nullptr, static_cast<uint16_t>(port), nullptr) < 0) {
            return;
        }
        avahi_entry_group_commit(group);
    }

    static void OnGroupState(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (state != AVAHI_ENTRY_GROUP_COLLISION || ++impl->renames > kMaxRenames) return;
        // Another service holds the name: take the responder's next choice ("name #2"), and
        // say so, since the others now find this host under a name nobody gave it.
        char* other = avahi_alternative_service_name(impl->name.c_str());
        if (other == nullptr) return;
        NoteRenamed(impl->name, other);
        impl->name = other;
        avahi_free(other);
        avahi_entry_group_reset(g);
        impl->Register(avahi_entry_group_get_client(g));
    }
};

ServiceAnnouncement::ServiceAnnouncement(int port) : impl_(std::make_unique<Impl>()) {
    impl_->port = port;
    Impl* impl = impl_.get();
    impl_->session.Open([impl](AvahiClient* client, AvahiClientState state) {
        impl->OnClientState(client, state);
    });
}

// Closing the session frees the client, and with it the group: the responder withdraws the
// service and says goodbye on the network.
ServiceAnnouncement::~ServiceAnnouncement() { impl_->session.Close(); }

bool ServiceAnnouncement::Running() const { return impl_->session.Running(); }
