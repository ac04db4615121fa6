// The per-process lock table shared by the lock operations of this folder.
#pragma once

#include <cstdio>

namespace quor::lock {

struct Entry {
    FILE *stream; // open read stream while this process holds the lock
    const char *path;
    unsigned bit;
    int count; // unreleased acquisitions by this process
    int mode;  // flock mode the lock was taken with
};

// The eighteen entries in acquisition order, followed by one whose bit is 0.
Entry *table();

// Drops one acquisition of each held entry selected by bits; the last one unlocks and
// closes. Returns false if an unlock or a close failed (the entry is reset regardless).
bool release(unsigned bits);

} // namespace quor::lock
