#pragma once

// The TCP port every transfer connection goes to; the window listens on it.
inline constexpr int kTransferPort = 5002;
