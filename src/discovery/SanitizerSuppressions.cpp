// Suppressions for the ThreadSanitizer builds of every program that links discovery; nothing
// in other builds.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    // The responder's client library and libdbus under it are not built with
    // ThreadSanitizer and handle their locks in ways TSan misreads: libdbus takes its global
    // lock and a connection's lock in both orders (dispatching on the event thread, closing
    // after that thread has been joined) and makes its locks lazily, and a lock libdbus takes
    // is released inside the client library. Their calls into the runtime are left out; ours,
    // and the event thread's start and join (in libavahi-common), are still followed.
    return "called_from_lib:libdbus-1.so\ncalled_from_lib:libavahi-client.so\n";
}
#endif
