#pragma once

// What the command-line program needs of the console it writes to.

// Whether standard error goes to a terminal, where a bar can be redrawn in place.
bool StandardErrorIsTerminal();
// How many columns the terminal behind standard error has; 80 when it tells none.
int StandardErrorColumns();
// From now on a write to a pipe whose reader has gone, or one past the system's file size
// limit, fails as a write instead of ending the process.
void MakeWriteFailuresNonFatal();
// From now on standard output and standard error write the bytes as given: on Windows
// without a carriage return put before each line end, so that a pipe or a file gets the
// same bytes as on POSIX. Before anything is written.
void WriteStandardStreamsAsBytes();
