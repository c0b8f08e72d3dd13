// Defaults for the sanitizer builds of every program that links the window library (the
// window program and its tests); nothing in a plain build.

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    // Qt is not built with ThreadSanitizer and synchronises its own threads (the D-Bus
    // connection, the file dialog's file information gatherer, its pooled threads) with
    // atomics that TSan cannot see, so memory handed between them inside Qt is reported as
    // a race (reports in QCoreApplicationPrivate::sendPostedEvents, QArrayData::allocate,
    // memmove inside libQt6Core). With this option only accesses made by instrumented code,
    // which is all of ours, are checked; lock and thread events are still followed.
    return "ignore_noninstrumented_modules=1";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    // A 1032-byte buffer that libdbus allocates for the session bus connection Qt's desktop
    // integration opens, and keeps until the process ends; none of our code calls libdbus.
    return "leak:libdbus-1.so\n";
}
#endif
