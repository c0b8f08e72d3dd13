#pragma once

#include <string>
#include <vector>

// One thing to send, as the FILE arguments name it.
struct SendSource {
    enum class Kind {
        kFile,           // a file on disk, sent as it is
        kStandardInput,  // "-" or /dev/stdin: spooled, then sent under --name
        kStream,         // a FIFO: spooled, then sent
        kFailed,         // cannot be sent; `why` says why
        kSkipped,        // not sent, and no failure: `why` says why
    };
    Kind kind = Kind::kFile;
    std::string path;   // as shown and reported: the argument, or a file found under it
    std::string below;  // for a file found under a folder argument: its path below that folder
    std::string why;    // for Failed and Skipped
};

// The FILE arguments in their order. An argument is taken as what it names, through a
// symbolic link too. A folder fails with "is a folder" unless `recursive`, which gives every
// regular file under it in the order of their paths (byte order, so the same tree always
// goes in the same order). A symbolic link found inside a folder is skipped, unless
// `followLinks`, which takes what it points at (a folder reached a second time, as through a
// loop of links, is skipped then). A folder that cannot be read fails with
// "cannot read folder: <system text>".
std::vector<SendSource> ExpandSendArguments(const std::vector<std::string>& arguments,
                                            bool recursive, bool followLinks = false);
