/*
 * Nothing to start here: POSIX sockets need no set-up call before use.
 */
#include "NetworkStartup.h"

void StartNetworking() {}
