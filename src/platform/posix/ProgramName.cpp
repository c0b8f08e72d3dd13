/*
 * Returns glibc's short name: argv[0] after its last slash.
 */
#include "ProgramName.h"

#include <errno.h>

const char* ProgramName() { return program_invocation_short_name; }
