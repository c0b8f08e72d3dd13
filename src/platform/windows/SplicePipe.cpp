#include "SplicePipe.h"

// Windows has no pipe that takes a socket's pages: the body goes through memory.
std::unique_ptr<SplicePipe> SplicePipe::Create(std::size_t) { return nullptr; }

SplicePipe::In SplicePipe::FromSocket(SocketHandle, std::size_t) { return In::kUnsupported; }

bool SplicePipe::ToFile(FileStream&, std::int64_t&) { return false; }
