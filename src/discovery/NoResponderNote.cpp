/*
 * Uses an atomic exchange, so that when several threads call at once just one prints.
 */
#include "NoResponderNote.h"

#include <errno.h>

#include <atomic>
#include <cstdio>

void NoteNoResponder(const char* why) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fprintf(stderr, "%s: no peer discovery on this network (%s)\n",
                 program_invocation_short_name, why);
}
