// The character rule that user, group and share names share; only their length limits differ.
#pragma once

namespace quor {

// 1 when szName is non-empty, neither starts with a blank or '-' nor ends with a blank, has at
// most maxChars characters, and holds only ASCII letters, digits, blanks, '-', '.', '_' or
// non-ASCII characters; 0 otherwise.
int AccountNameIsValid(const char *szName, int maxChars);

} // namespace quor
