/*
 * Recognises a process by its exact program name and a "receive" anywhere among its arguments.
 */
#include "PortHolder.h"

#include <algorithm>

bool IsCommandLineReceiver(const PortHolder& holder) {
    // With argv empty, begin() + 1 below would be past the end.
    if (holder.name != "lanfile-cli" || holder.argv.empty()) return false;
    return std::find(holder.argv.begin() + 1, holder.argv.end(), "receive") != holder.argv.end();
}
