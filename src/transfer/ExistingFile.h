#pragma once

// What becomes of a file that is already there under the name of an incoming one.
enum class ExistingFile {
    kReplace,  // the window's way: the incoming file takes its place once it is whole
    kKeep,     // the incoming file is refused; the one there stays untouched
    kRename,   // the incoming file is stored as "name (1).ext", "name (2).ext", ...
};
