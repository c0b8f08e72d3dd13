/*
 * Tells whether a path leads to a directory, following symbolic links.
 */
#include "Folder.h"

#include <sys/stat.h>

bool IsExistingFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
