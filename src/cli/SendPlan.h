#pragma once

#include <string>
#include <vector>

#include "ProgressDisplay.h"
#include "SendCommand.h"
#include "SendSources.h"
#include "SendTransfer.h"

// What a send decides before its first connection.

// Each source as a transfer, in their order, under the name line it goes by.
std::vector<SendTransfer> PlanTransfers(const std::vector<SendSource>& sources,
                                        const SendOptions& options);

// The sendable files that would arrive under one name, as the receiver keeps only the name
// line's last part: each such group as its refusal.
std::vector<std::string> SameNameRefusals(const std::vector<SendTransfer>& transfers);

// A send to a name says where the name led before it connects: anyone can announce a name,
// and a host name may point elsewhere than its user thinks. The address found replaces
// options.host for every file; a name the lookup cannot find is left to each file's
// connect, which fails with the lookup's text. `name` is the HOST that the user gave.
void ResolveOnce(const std::string& name, SendOptions& options, ProgressDisplay& display);
