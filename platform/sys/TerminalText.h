// Text from outside (device names, file names) made safe to print on a terminal.
//
// A name a sound server or a file system hands us may hold control characters: ESC sequences
// that move the cursor, clear the screen or retitle the window when printed raw. Escaped, such a
// name prints as one visible line that still tells the names apart.
//
// Threading: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// `text` (UTF-8) with every control character (C0, DEL, C1) and every byte that is not part of a
// valid UTF-8 sequence written as \xNN, and a backslash as \\; everything else as it is.
std::string EscapeForTerminal(std::string_view text);

} // namespace sys
