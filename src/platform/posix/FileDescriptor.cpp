/*
 * Closes a descriptor and drops the result, so callers learn of no failure.
 */
#include "FileDescriptor.h"

#include <unistd.h>

void CloseDescriptor(int fd) noexcept { ::close(fd); }
