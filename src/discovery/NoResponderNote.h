#pragma once

// Says on standard error, once per process, that peers are neither announced nor found, and
// why. Announcing and browsing both call it; the user sees one line at most.
void NoteNoResponder(const char* why);
