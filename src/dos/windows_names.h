// The names Windows holds. The DOS view keeps to them on every host: no host creates a
// name that Windows would not make, and the Windows build passes over the host names
// that Windows cannot use.
#pragma once

#include <string_view>

// A name that Windows makes: not empty, none of the characters \ / : * ? " < > | and no
// control character, no dot or blank at its end, and no device name (CON, PRN, AUX, NUL,
// COM0 to COM9, LPT0 to LPT9, COM and LPT with a superscript 1, 2 or 3, without regard to
// case) before its first dot, with or without an extension: "nul", "Con.txt",
// "aux .c" and "lpt1.tar.gz" are device names.
bool windows_makes_name(std::string_view name);

// A host name that Windows can use: none of '"', '<', '>' and '|', which the DOS view
// shows on POSIX and which Wine hands on from the host's file system as they are.
bool windows_holds_name(std::string_view name);
