// Shared steps of the backup set operations.
#pragma once

#include <quor/backup.h>
#include <quor/hash.h>

namespace quor::backup {

// The line format of a set's keys.
constexpr char kKeyFormat[] = "\t%s=\"%s\"\n";

// A set name that a header carries and that reads back as itself: not empty, at most 194
// characters, no "[" or "]" (they would end or fake the header) and no line end.
bool set_name_ok(const char *name);

// A heap copy of the hash's value for key, or of "" when absent; NULL when memory is short.
char *dup_value(const SLIBSZHASH *hash, const char *key);

// Frees a record of the kind (its strings, then the block).
void free_net(NetBkpSet *set);
void free_local(LocalBkpSet *set);

// The write of one set, around the caller's filling of the hash.
class SetWriter {
public:
    SetWriter(const char *file, const char *oldName) : file_(file), oldName_(oldName) {}
    ~SetWriter();
    SetWriter(const SetWriter &) = delete;
    SetWriter &operator=(const SetWriter &) = delete;

    // Allocates the hash and loads the old section's keys into it. 0 or -1.
    int begin();
    // The hash to put the record's values into (may be replaced as it grows).
    PSLIBSZHASH *hash() { return &hash_; }
    // Replaces the old section, or adds the set under name. 0 or -1.
    int finish(const char *name);

private:
    int add(const char *name);

    const char *file_;
    const char *oldName_;
    PSLIBSZHASH hash_ = nullptr;
    bool fileExists_ = false;
};

} // namespace quor::backup
