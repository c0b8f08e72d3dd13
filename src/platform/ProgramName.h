#pragma once

// The running program's name as its notes on standard error start: its file, no folder.
const char* ProgramName();
