/*
 * Turns the responder's browse events into a list of peers. A service found by OnBrowse gets a
 * lookup through Resolve or, when all are in use, a place in waiting; OnResolve checks the
 * address, adds the peer, frees the lookup and starts waiting ones. Tell then hands the listener a
 * fresh copy of the list. The maps and the queue have no lock, because they are touched only on
 * the session's event thread once it runs.
 */
#include "PeerBrowser.h"

#include <arpa/inet.h>
#include <avahi-client/lookup.h>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "AvahiSession.h"
#include "LocalSubnet.h"
#include "PeerList.h"
#include "PeerName.h"

namespace {

// Lookups in flight at once: a flood of announcements costs at most this many.
constexpr std::size_t kMaxResolving = 64;
// Services found while every lookup is in use, waiting for one.
constexpr std::size_t kMaxWaiting = 256;

}  // namespace

// Everything below runs on the session's thread, except construction and destruction.
struct PeerBrowser::Impl {
    // What Avahi hands back to OnResolve for one lookup. It carries the key under which the browse
    // found the service, so the result is filed under the key that a later removal will use.
    struct Resolving {
        Impl* impl;
        PeerList::Key key;
        AvahiServiceResolver* resolver = nullptr;
    };

    Listener listener;
    PeerList peers;
    std::map<PeerList::Key, std::unique_ptr<Resolving>> resolving;
    std::deque<PeerList::Key> waiting;
    bool allForNow = false;
    AvahiServiceBrowser* browser = nullptr;
    AvahiSession session;

    void Tell() {
        // Settled needs both conditions: if the first round ends with three lookups still running,
        // the listener sees false until the third has ended.
        if (listener) listener(peers.Peers(), allForNow && resolving.empty());
    }

    void OnClientState(AvahiClient* client, AvahiClientState state) {
        // client is null here when connecting failed, so this branch must not use it.
        if (state == AVAHI_CLIENT_FAILURE) {
            // The responder went away, and with it everything made on the client.
            browser = nullptr;
            for (auto& [key, entry] : resolving) entry->resolver = nullptr;
            resolving.clear();
            waiting.clear();
            peers = PeerList();
            allForNow = true;
            Tell();
            return;
        }
        // The running state can come again after the host name was in conflict; the browse already
        // made is kept, so services are not browsed twice.
        if (state != AVAHI_CLIENT_S_RUNNING || browser != nullptr) return;
        browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_INET, kServiceType,
                                            nullptr, AvahiLookupFlags{}, &Impl::OnBrowse, this);
    }

    static void OnBrowse(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char* type,
                         const char* domain, AvahiLookupResultFlags flags, void* self) {
        auto* impl = static_cast<Impl*>(self);
        switch (event) {
            case AVAHI_BROWSER_NEW: {
                // A service of this host itself is no peer.
                if ((flags & AVAHI_LOOKUP_RESULT_LOCAL) != 0) return;
                PeerList::Key key{interface, name, domain};
                if (impl->resolving.count(key) != 0) return;
                if (impl->resolving.size() >= kMaxResolving) {
                    // With 64 lookups running and 256 keys waiting, a further service is dropped.
                    // Only the key is stored, and it may be queued twice; OnResolve sorts that
                    // out.
                    if (impl->waiting.size() < kMaxWaiting) impl->waiting.push_back(key);
                    return;
                }
                impl->Resolve(avahi_service_browser_get_client(b), key, protocol, type);
                return;
            }
            case AVAHI_BROWSER_REMOVE: {
                PeerList::Key key{interface, name, domain};
                // The service may be in lookup, waiting or listed, so all three places are
                // cleared. Without ending the lookup, a late answer could list a service that has
                // already gone.
                impl->Forget(key);
                std::erase(impl->waiting, key);
                if (impl->peers.Remove(key)) impl->Tell();
                return;
            }
            case AVAHI_BROWSER_ALL_FOR_NOW:
                impl->allForNow = true;
                impl->Tell();
                return;
            // A failed browse counts as settled too, so a listener that waits for the first round
            // is not left waiting.
            case AVAHI_BROWSER_FAILURE:
                impl->allForNow = true;
                impl->Tell();
                return;
            case AVAHI_BROWSER_CACHE_EXHAUSTED:
                return;
        }
    }

    static void OnResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                          AvahiResolverEvent event, const char* name, const char*, const char*,
                          const char*, const AvahiAddress* address, uint16_t port, AvahiStringList*,
                          AvahiLookupResultFlags, void* self) {
        auto* entry = static_cast<Resolving*>(self);
        // What is needed later is taken out of entry first: Forget destroys entry and frees its
        // resolver, yet the loop after it still uses impl and client.
        Impl* impl = entry->impl;
        const PeerList::Key key = entry->key;
        AvahiClient* client = avahi_service_resolver_get_client(entry->resolver);
        // A failed lookup or an address that does not qualify adds nothing, but still gives its
        // place back below.
        if (event == AVAHI_RESOLVER_FOUND && address != nullptr &&
            address->proto == AVAHI_PROTO_INET && !IsOwnAddress(address->data.ipv4.address) &&
            InLocalSubnet(address->data.ipv4.address, interface)) {
            char dotted[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &address->data.ipv4.address, dotted, sizeof dotted);
            // The key keeps the name as announced, to match later events; only the name for
            // display is made plain. Add leaves out a new peer when the list is full.
            impl->peers.Add(key, Peer{PlainPeerName(name), dotted, port});
        }
        impl->Forget(key);  // ends entry
        // The lookup given back goes to the service that has waited longest.
        while (!impl->waiting.empty() && impl->resolving.size() < kMaxResolving) {
            // Copied, since pop_front destroys the element. Each turn takes one key off the queue,
            // so the loop ends even if no lookup can be created.
            const PeerList::Key next = impl->waiting.front();
            impl->waiting.pop_front();
            // Skips a key whose lookup is already running, as a second resolver for it would find
            // its place in the map taken.
            if (impl->resolving.count(next) == 0) {
                impl->Resolve(client, next, AVAHI_PROTO_INET, kServiceType);
            }
        }
        // Called even when no peer was added, because the end of the last lookup may settle the
        // list.
        impl->Tell();
    }

    void Resolve(AvahiClient* client, const PeerList::Key& key, AvahiProtocol protocol,
                 const char* type) {
        // Held on the heap so that the pointer given to Avahi stays valid when ownership moves
        // into the map. If no resolver can be made, the entry is dropped and takes up no place.
        auto entry = std::make_unique<Resolving>(Resolving{this, key});
        entry->resolver = avahi_service_resolver_new(
            client, key.interfaceIndex, protocol, key.name.c_str(), type, key.domain.c_str(),
            AVAHI_PROTO_INET, AvahiLookupFlags{}, &Impl::OnResolve, entry.get());
        if (entry->resolver != nullptr) resolving.emplace(key, std::move(entry));
    }

    // Ends the lookup of key, if one runs.
    void Forget(const PeerList::Key& key) {
        auto found = resolving.find(key);
        if (found == resolving.end()) return;
        if (found->second->resolver != nullptr)
            avahi_service_resolver_free(found->second->resolver);
        resolving.erase(found);
    }
};

bool BuiltWithResponderClient() { return true; }

PeerBrowser::PeerBrowser(Listener listener, bool quiet) : impl_(std::make_unique<Impl>()) {
    // Set before Open, since the event thread may report as soon as it starts.
    impl_->listener = std::move(listener);
    Impl* impl = impl_.get();
    impl_->session.Open(
        [impl](AvahiClient* client, AvahiClientState state) { impl->OnClientState(client, state); },
        quiet);
}

// Joins the event thread while Impl is still whole; freeing the client also frees the browser and
// resolvers made on it.
PeerBrowser::~PeerBrowser() { impl_->session.Close(); }

bool PeerBrowser::Running() const { return impl_->session.Running(); }
