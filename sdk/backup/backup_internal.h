// Shared steps of the backup set operations.
#pragma once

#include <quor/backup.h>
#include <quor/error.h>
#include <quor/hash.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>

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

// A record's text field and the key it is kept under; its number fields with their value when
// the key is absent.
template <class Set> struct TextMember {
    const char *key;
    char *Set::*member;
};
template <class Set> struct NumberMember {
    const char *key;
    int Set::*member;
    int absent;
};

// Each kind's fields, once, in the order the set file holds them: reading, writing and freeing
// a record all go by these tables. The local kind's "dest_type" is a name of a number and is
// read and written beside the table (first of the texts).
inline constexpr TextMember<NetBkpSet> kNetTexts[] = {
    {"bkp_server", &NetBkpSet::szServer},
    {"bkp_ip", &NetBkpSet::szServerIP},
    {"bkp_auth_user", &NetBkpSet::szAuthUser},
    {"server_pass", &NetBkpSet::szServerPass},
    {"last_bkp_time", &NetBkpSet::szLastBkpTime},
    {"bkp_module", &NetBkpSet::szModule},
    {"server_pass2", &NetBkpSet::szServerPass2},
    {"bkp_shares", &NetBkpSet::szShares},
    {"bkp_apps", &NetBkpSet::szApps},
};
inline constexpr NumberMember<NetBkpSet> kNetNumbers[] = {
    {"last_bkp_status", &NetBkpSet::lastBkpStatus, -1},
    {"ssh", &NetBkpSet::ssh, 0},
    {"server_type", &NetBkpSet::serverType, 1},
    {"blockbkp", &NetBkpSet::blockBkp, 0},
    {"incrbkp", &NetBkpSet::incrBkp, 0},
};
inline constexpr TextMember<LocalBkpSet> kLocalTexts[] = {
    {"dest_share", &LocalBkpSet::szDestShare},
    {"bkp_shares", &LocalBkpSet::szShares},
    {"bkp_apps", &LocalBkpSet::szApps},
    {"last_bkp_time", &LocalBkpSet::szLastBkpTime},
    {"last_bkp_result", &LocalBkpSet::szLastBkpResult},
    {"dest_id", &LocalBkpSet::szDestId},
};
inline constexpr NumberMember<LocalBkpSet> kLocalNumbers[] = {
    {"incrbkp", &LocalBkpSet::incrBkp, 0},
};

// A zeroed record block of size bytes for the set name read from hash; NULL (code set) when
// either is missing or memory is short.
void *alloc_record(const char *name, const SLIBSZHASH *hash, std::size_t size);

// Frees a record of the kind (its strings, then the block).
template <class Set, std::size_t T> void free_set(Set *s, const TextMember<Set> (&texts)[T])
{
    if (!s)
        return;
    std::free(s->szName);
    for (const auto &f : texts)
        std::free(s->*f.member);
    std::free(s);
}
// A record of the kind from the set name and the hash's keys (absent ones take their
// defaults): every number, the name, then each text, stopping at the first copy that fails.
// NULL (code set) then, with the part-filled record freed.
template <class Set, std::size_t T, std::size_t N>
Set *alloc_set(const char *name, const SLIBSZHASH *hash, const TextMember<Set> (&texts)[T],
               const NumberMember<Set> (&numbers)[N])
{
    auto *s = static_cast<Set *>(alloc_record(name, hash, sizeof(Set)));
    if (!s)
        return nullptr;
    for (const auto &f : numbers)
        s->*f.member = int_value(hash, f.key, f.absent);
    s->szName = strdup(name);
    bool ok = s->szName != nullptr;
    if (!ok)
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    for (std::size_t i = 0; ok && i < T; ++i)
        ok = (s->*texts[i].member = dup_value(hash, texts[i].key)) != nullptr;
    if (!ok) {
        free_set(s, texts);
        return nullptr;
    }
    return s;
}

inline void free_net(NetBkpSet *s)
{
    free_set(s, kNetTexts);
}
inline void free_local(LocalBkpSet *s)
{
    free_set(s, kLocalTexts);
}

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
int write_set(const char *file, const char *oldName, const char *name, std::span<const TextKey> texts,
              std::span<const NumberKey> numbers);

// Writes a record of the kind by its tables, with lead (when given) as its first text.
template <class Set, std::size_t T, std::size_t N>
int write_record(const char *file, const char *oldName, const Set &s, const TextMember<Set> (&texts)[T],
                 const NumberMember<Set> (&numbers)[N], const TextKey *lead = nullptr)
{
    TextKey t[T + 1];
    NumberKey n[N];
    std::size_t nt = 0;
    if (lead)
        t[nt++] = *lead;
    for (const auto &f : texts)
        t[nt++] = {f.key, s.*f.member};
    for (std::size_t i = 0; i < N; ++i)
        n[i] = {numbers[i].key, s.*numbers[i].member};
    return write_set(file, oldName, s.szName, std::span<const TextKey>(t, nt), n);
}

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
