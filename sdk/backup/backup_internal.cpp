/*
 * Holds the shared steps for backup set records: name checks, values taken from a parsed key hash,
 * zeroed record blocks, and the write of one set. write_set checks the name and text values, then
 * SetWriter::begin loads the old section's keys when the file and an old name exist. The caller's
 * values are laid over those keys, so keys it does not set are kept. finish replaces the old
 * section, or adds the set, and creates the file with a fixed mode when it is missing.
 */
#include "backup/backup_internal.h"

#include <quor/error.h>
#include <quor/file.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <syslog.h>

#include "internal/file_rewrite.h"

namespace quor::backup {

namespace {

// A new network set file holds server passwords: it is readable by its owner only, whatever
// the creation mask. A new local set file holds no secret and is readable by all, but never
// writable by others or executable: the backup program runs its sets as root.
constexpr mode_t kNewNetFileMode = 0600;
constexpr mode_t kNewLocalFileMode = 0644;

} // namespace

bool set_name_ok(const char *name)
{
    // A "[" or "]" would end or fake the header, and a line end would split it.
    return name && *name && std::strlen(name) <= QUOR_BKPSET_NAME_MAX && !std::strpbrk(name, "[]\r\n");
}

char *dup_value(const SLIBSZHASH *hash, const char *key)
{
    const char *v = hash ? SzSLIBSzHashGetValue(hash, key) : nullptr;
    // An absent key gives an empty copy, so a text field is never NULL in a built record.
    char *copy = strdup(v ? v : "");
    if (!copy)
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    return copy;
}

int int_value(const SLIBSZHASH *hash, const char *key, int absent)
{
    const char *v = hash ? SzSLIBSzHashGetValue(hash, key) : nullptr;
    // Text that is not a number reads as 0 through atoi, not as the absent value.
    return v ? std::atoi(v) : absent;
}

void *alloc_record(const char *name, const SLIBSZHASH *hash, std::size_t size)
{
    if (!name || !hash) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    void *record = std::calloc(1, size);
    if (!record)
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    return record;
}

int write_set(const char *file, const char *oldName, const char *name, std::span<const TextKey> texts,
              std::span<const NumberKey> numbers)
{
    if (!set_name_ok(name)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // All texts are checked before the file is touched, so a refused value leaves the file
    // unchanged.
    for (const auto &t : texts)
        if (t.value && std::strpbrk(t.value, "\r\n")) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }

    SetWriter writer(file, oldName);
    if (writer.begin() < 0)
        return -1;
    for (const auto &t : texts)
        if (SLIBSzHashSetValue(writer.hash(), t.key, t.value ? t.value : "") < 0)
            return -1;
    for (const auto &n : numbers) {
        // Sixteen bytes hold any int in decimal; the longest, "-2147483648", takes 12 with its
        // terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%d", n.value);
        if (SLIBSzHashSetValue(writer.hash(), n.key, text) < 0)
            return -1;
    }
    return writer.finish(name);
}

SetWriter::~SetWriter()
{
    SLIBSzHashFree(hash_);
}

int SetWriter::begin()
{
    hash_ = PshSLIBSzHashAlloc(1024);
    if (!hash_) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    struct stat st;
    // A missing file is not an error: it makes finish create the file. Any other stat failure
    // stops the write.
    if (::stat(file_, &st) == 0) {
        fileExists_ = true;
    } else if (errno != ENOENT) {
        syslog(LOG_ERR, "%s:%d Failed to stat file [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, file_, errno);
        QUOR_ERR(QUOR_ERR_STAT_FAILED);
        return -1;
    }
    // The old section's keys are loaded so that keys the caller does not set survive the rewrite.
    if (fileExists_ && oldName_ && *oldName_ && SLIBFileGetSection(file_, oldName_, &hash_) < 0)
        return -1;
    return 0;
}

int SetWriter::finish(const char *name)
{
    if (fileExists_ && oldName_ && *oldName_) {
        int r = ErrSLIBFileSetSection(file_, oldName_, name, hash_, kKeyFormat);
        if (r < 0) {
            syslog(LOG_ERR,
                   "%s:%d ErrSLIBFileSetSection() failed!! szFile=[%s], old_section=[%s], new_section=[%s], "
                   "errno=[0x%04X]",
                   QUOR_FILE, __LINE__, file_, oldName_, name, SLIBErrorGet());
            return -1;
        }
        // A result of 1 means the old section was replaced in place.
        if (r == 1)
            return 0;
        // No section of the old name: the set is added.
    }
    return add(name);
}

int SetWriter::add(const char *name)
{
    int r;
    if (fileExists_) {
        r = ErrSLIBFileAddSection(file_, name, hash_, kKeyFormat);
    } else {
        // A new file is written whole through its temporary file, with its mode fixed here
        // rather than by the process's creation mask.
        quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
        // The mode is chosen by comparing the path with the network set file: 0600 for it, 0644
        // for any other.
        const bool net = std::strcmp(file_, QUOR_NETBKP_CONF) == 0;
        if (rw.create(file_, net ? kNewNetFileMode : kNewLocalFileMode, !net, false) < 0) {
            syslog(LOG_ERR, "%s:%d Failed to open file [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, file_, errno);
            return -1;
        }
        FILE *out = rw.out();
        // The result is 1 only when output was opened, the section was written and the commit took
        // effect. This is the same success value that ErrSLIBFileAddSection is checked against
        // below.
        r = out && SLIBSzHash2File(out, name, hash_, kKeyFormat) == 0 && rw.commit() == 0 ? 1 : -1;
    }
    if (r != 1) {
        syslog(LOG_ERR, "%s:%d ErrSLIBFileAddSection() failed!! szFile=[%s], section=[%s], errno=[0x%04X]", QUOR_FILE,
               __LINE__, file_, name, SLIBErrorGet());
        return -1;
    }
    return 0;
}

} // namespace quor::backup
