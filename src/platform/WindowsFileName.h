#pragma once

#include <string_view>

// Whether Windows would refuse a file name (UTF-8, one name without its folder) or give it
// another meaning than a file of that name: the device names CON, PRN, AUX, NUL, COM0 to
// COM9, LPT0 to LPT9 (and COM and LPT with a superscript 1, 2 or 3), CONIN$ and CONOUT$, in
// any case and with or without an extension ("nul.tar.gz" is NUL too); a name that ends in a
// dot or a space, which Windows would store without them; the characters < > : " / \ | ? *
// and the control characters; the empty name. A pure check, the same on every system.
bool WindowsRefusesName(std::string_view name);
