#pragma once

// What the command-line program needs of the console it writes to.

// Whether standard error goes to a terminal, where a bar can be redrawn in place.
bool StandardErrorIsTerminal();
// How many columns the terminal behind standard error has; 80 when it tells none.
int StandardErrorColumns();
// From now on a write to a pipe whose reader has gone, or one past the system's file size
// limit, fails as a write instead of ending the process.
void MakeWriteFailuresNonFatal();
