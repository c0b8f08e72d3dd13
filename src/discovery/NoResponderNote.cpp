/*
 * Prints the first reason given and drops later ones, even when threads race here.
 */
#include "NoResponderNote.h"

#include <atomic>
#include <cstdio>

#include "ProgramName.h"

void NoteNoResponder(const char* why) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    std::fprintf(stderr, "%s: no peer discovery on this network (%s)\n", ProgramName(), why);
}
