#pragma once

// What becomes of a file that is already there under the name of an incoming one.
enum class ExistingFile {
    Replace,  // the window's way: the incoming file takes its place once it is whole
    Keep,     // the incoming file is refused; the one there stays untouched
    Rename,   // the incoming file is stored as "name (1).ext", "name (2).ext", ...
};
