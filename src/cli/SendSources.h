#pragma once

#include <string>
#include <vector>

// One thing to send, as the FILE arguments name it.
struct SendSource {
    enum class Kind {
        File,           // a file on disk, sent as it is
        StandardInput,  // "-" or /dev/stdin: spooled, then sent under --name
        Stream,         // a FIFO: spooled, then sent under its full path
        Failed,         // cannot be sent; `failure` says why
    };
    Kind kind = Kind::File;
    std::string path;     // as shown and reported: the argument, or a file found under it
    std::string failure;  // for Failed
};

// The FILE arguments in their order. A folder fails with "is a folder" unless `recursive`,
// which gives every regular file under it in the order of their paths (byte order, so the
// same tree always goes in the same order); folders reached through a symbolic link are not
// entered. A folder that cannot be read fails with "cannot read folder: <system text>".
std::vector<SendSource> ExpandSendArguments(const std::vector<std::string>& arguments,
                                            bool recursive);
