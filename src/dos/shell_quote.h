// Quoting for the POSIX shell: one word that nothing in it can end.
#pragma once

#include <string>

// The text as one word for /bin/sh: unchanged when it is not empty and holds only
// letters, digits and `_ . / - + , : @ =`; otherwise in single quotes, each single quote
// of the text given as '\'' (the quoted text closed, an escaped quote, opened again).
std::string shell_quote_argument(const std::string& text);
