#pragma once

#include <string>
#include <string_view>

// Makes a text safe to print on a terminal. File names come from the network, and a name
// must not be able to move the cursor, recolour the screen or send the terminal commands.
// CR LF (the line break inside socket error texts) becomes one space, or nothing at the end,
// so that a failure fits on one line; every other C0 control, DEL and C1 control, and every byte
// that is not part of valid UTF-8, is shown as \xNN; a backslash is doubled so that no escape is
// ambiguous, except where it separates a path's folders (Windows), whose names hold neither
// backslashes nor controls.
std::string TerminalText(std::string_view text);

// The number of characters of a UTF-8 text, each code point counted as one column.
std::size_t DisplayColumns(std::string_view text);
// The text cut to at most `columns` such characters.
std::string CutToColumns(std::string_view text, std::size_t columns);
