/*
 * Reads every section of the network or local backup set file into an array of records of that
 * kind. The sections are counted first to size the array, then the file is read line by line. A
 * header builds the pending set from the keys gathered so far and starts a new name. Each key line
 * is trimmed, split at its pair and stored in the key hash. The last pending set is built at the
 * end of the file. Reading holds every allocation and frees it on each early return, and on
 * success the array passes to the caller.
 */
#include <quor/backup.h>
#include <quor/error.h>
#include <quor/hash.h>
#include <quor/list.h>
#include <quor/str.h>

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "backup/backup_internal.h"
#include "internal/file_rewrite.h"
#include "internal/file_text.h"

namespace {

// Everything the reader holds, released on every path.
struct Reading {
    // The kind decides which free routine the destructor uses for each built record.
    int type;
    void **sets = nullptr;
    // Only the first built slots hold records; slots past built are still null from calloc.
    int built = 0;
    PSLIBSZLIST pair = nullptr;
    PSLIBSZHASH keys = nullptr;
    ~Reading()
    {
        SLIBSzListFree(pair);
        SLIBSzHashFree(keys);
        if (sets) {
            // On success the array has been handed over and sets is NULL again.
            for (int i = 0; i < built; ++i) {
                if (type == BACKUP_TYPE_NETBKP)
                    quor::backup::free_net(static_cast<NetBkpSet *>(sets[i]));
                else
                    quor::backup::free_local(static_cast<LocalBkpSet *>(sets[i]));
            }
            std::free(sets);
        }
    }
};

// Builds the record of the pending set into the next slot. 0 or -1 (logged).
int build(Reading &rd, int count, const char *name)
{
    // The count comes from an earlier read of the file. If more headers are found now than were
    // counted, the record is refused rather than written past the array.
    if (rd.built >= count) {
        syslog(LOG_ERR, "%s:%d iCount [%d] >= cBkpset [%d].", QUOR_FILE, __LINE__, rd.built, count);
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return -1;
    }
    // The record takes its values from the keys gathered for the current set; absent keys take
    // their defaults.
    void *set = rd.type == BACKUP_TYPE_NETBKP ? static_cast<void *>(QUORNetBkpConfAlloc(name, rd.keys))
                                              : static_cast<void *>(QUORLocalBkpConfAlloc(name, rd.keys));
    if (!set) {
        syslog(LOG_ERR,
               rd.type == BACKUP_TYPE_NETBKP
                   ? "%s:%d QUORNetBkpConfAlloc() failed!! szCurSetName=[%s], idx=[%d], errno=[0x%04X]"
                   : "%s:%d QUORLocalBkpConfAlloc() failed!! szCurSetName=[%s], idx=[%d], errno=[0x%04X]",
               QUOR_FILE, __LINE__, name, rd.built, SLIBErrorGet());
        return -1;
    }
    rd.sets[rd.built++] = set;
    return 0;
}

} // namespace

extern "C" int QUORBackupConfGetAll(int type, void ***prgSets)
{
    if (!prgSets || (type != BACKUP_TYPE_NETBKP && type != BACKUP_TYPE_LOCALBKP)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    *prgSets = nullptr;
    const char *file = type == BACKUP_TYPE_NETBKP ? QUOR_NETBKP_CONF : QUOR_LOCALBKP_CONF;
    const int count = QUORBackupConfSectionCount(file);
    if (count < 0) {
        syslog(LOG_ERR, "%s:%d QUORBackupConfSectionCount() failed!! errno=[0x%04X]", QUOR_FILE, __LINE__,
               SLIBErrorGet());
        return -1;
    }
    // A missing file is counted as 0 sections, so it reads as no sets rather than as an error.
    if (count == 0)
        return 0;

    Reading rd{type};
    rd.sets = static_cast<void **>(std::calloc(static_cast<std::size_t>(count), sizeof(void *)));
    rd.pair = PslSLIBSzListAlloc(512);
    rd.keys = PshSLIBSzHashAlloc(1024);
    if (!rd.sets || !rd.pair || !rd.keys) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    quor::file::InputFile in;
    if (in.open(file) < 0)
        return -1;

    char name[QUOR_BKPSET_NAME_MAX + 1] = "";
    quor::file::TextCopy text;
    std::string_view line;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (quor::file::is_section_line(line)) {
            // The pending set is built before the header replaces its name.
            if (name[0] && build(rd, count, name) < 0)
                return -1;
            auto found = quor::file::section_name(line);
            // The name is cleared before checking, so an invalid header leaves no set current. Its
            // lines are then dropped by the empty-name test below.
            name[0] = '\0';
            if (!found || found->empty() || found->size() > QUOR_BKPSET_NAME_MAX ||
                found->find('\0') != std::string_view::npos) {
                // The body of a header that names no set is skipped.
                QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
                syslog(LOG_ERR, "%s:%d Failed to parse section name[%.*s], errno=[0x%04X]", QUOR_FILE, __LINE__,
                       static_cast<int>(quor::file::without_line_end(quor::file::c_view(line)).size()),
                       quor::file::c_view(line).data(), SLIBErrorGet());
                continue;
            }
            std::memcpy(name, found->data(), found->size());
            name[found->size()] = '\0';
            // The hash is cleared so a new set never inherits the keys of the one before it.
            SLIBSzHashRemoveAll(rd.keys);
            continue;
        }
        if (!name[0])
            continue;
        if (!text.assign(quor::file::c_view(line))) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (SLIBStrTrimSpace(text.text, nullptr) < 0) {
            syslog(LOG_ERR, "%s:%d SLIBStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", QUOR_FILE, __LINE__, name,
                   SLIBErrorGet());
            return -1;
        }
        // A line that trims to nothing is skipped.
        if (!text.text[0])
            continue;
        SLIBSzListRemoveAll(rd.pair);
        // The line may hold a password: the log names the set, never the line.
        if (SLIBStrSepPair(text.text, &rd.pair) < 0 || rd.pair->count < 2) {
            syslog(LOG_ERR, "%s:%d SLIBStrSepPair [%s] failed!! errno=[0x%04X]", QUOR_FILE, __LINE__, name,
                   SLIBErrorGet());
            // A line without a key and a value is logged and skipped; it does not fail the read.
            continue;
        }
        if (SLIBSzHashSetValue(&rd.keys, SzSLIBSzListGet(rd.pair, 0), SzSLIBSzListGet(rd.pair, 1)) < 0) {
            syslog(LOG_ERR, "%s:%d SLIBSzHashSetValue() failed. errno=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
            return -1;
        }
    }
    if (r < 0)
        return -1;
    if (name[0] && build(rd, count, name) < 0)
        return -1;
    // If every header was invalid, nothing is handed over; the destructor frees the empty array.
    if (rd.built == 0)
        return 0;
    *prgSets = rd.sets;
    // Clearing sets hands the array to the caller, so the destructor frees only the temporary
    // lists.
    rd.sets = nullptr;
    return rd.built;
}
