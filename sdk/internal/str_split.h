// Cutting a caller's string into a list, shared by the splitting operations of sdk/str/.
// The caller's text is never touched: every cut is made in a heap copy.
#pragma once

#include <quor/list.h>

#include "internal/owned.h"

namespace quor::str {

using Chars = quor::HeapPtr<char>;

// A heap copy of szValue to cut in place; empty, with out of memory raised, when it cannot be
// made.
Chars copy_or_raise(const char *szValue);

// Appends every token that next() cuts from a copy of szValue to *ppList, in order. Returns the
// number of tokens pushed, or -1 with the code set (out of memory, or whatever the push raised).
int split_into(const char *szValue, const char *szDelim, PSLIBSZLIST *ppList, char *(*next)(char **, const char *));

} // namespace quor::str
