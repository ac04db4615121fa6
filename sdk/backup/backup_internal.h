// Shared steps of the backup set operations.
#pragma once

#include <quor/backup.h>
#include <quor/hash.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

namespace quor::backup {

// The line format of a set's keys.
constexpr char kKeyFormat[] = "\t%s=\"%s\"\n";

// A set name that a header carries and that reads back as itself: not empty, at most 194
// characters, no "[" or "]" (they would end or fake the header) and no line end.
bool set_name_ok(const char *name);

// A heap copy of the hash's value for key, or of "" when absent; NULL when memory is short.
char *dup_value(const SLIBSZHASH *hash, const char *key);

// The hash's value for key as a number, or absent when the key is missing.
int int_value(const SLIBSZHASH *hash, const char *key, int absent);

// A string field of a record and the key it is kept under.
struct StringField {
    char **field;
    const char *key;
};

// A zeroed record block of size bytes for the set name read from hash; NULL (code set) when
// either is missing or memory is short.
void *alloc_record(const char *name, const SLIBSZHASH *hash, std::size_t size);

// Copies name into *nameField and each key's value into its field, stopping at the first copy
// that fails. false (code set) when one did: the record is then freed by the caller.
bool dup_strings(char **nameField, const char *name, const SLIBSZHASH *hash, std::initializer_list<StringField> fields);

// A key of the set file with the record's text or number.
struct TextKey {
    const char *key;
    const char *value;
};
struct NumberKey {
    const char *key;
    int value;
};

// Writes the set name with its keys (texts first, then numbers) to file, in place of the
// section oldName or as a new one. A name that cannot stand in a header or a text holding a
// line end is refused before the file is read. 0 or -1 (code set).
int write_set(const char *file, const char *oldName, const char *name, std::initializer_list<TextKey> texts,
              std::initializer_list<NumberKey> numbers);

// Frees a record of the kind (its strings, then the block).
void free_net(NetBkpSet *set);
void free_local(LocalBkpSet *set);

// Frees an array of records of one kind, each with freeOne, then the array.
template <class Set> void free_array(void **sets, int count, void (*freeOne)(Set *))
{
    if (!sets)
        return;
    for (int i = 0; i < count; ++i)
        freeOne(static_cast<Set *>(sets[i]));
    std::free(sets);
}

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
