/*
 * Helpers for an id store whose keys are decimal ids. They find the highest key, read a current-id
 * value from an index line "#$index$value$" in a plain file, save that value as a raw int, and
 * search for an unused id. free_id starts just after the saved current id, or after the last key
 * when none is saved, and walks its range circularly.
 */
#include "user_internal.h"

#include <quor/error.h>

#include <cstdio>
#include <cstring>

#include "internal/file_rewrite.h"

namespace quor::user {

// Takes the last key in cursor order. An empty store gives 0, and so does a key whose text up to
// its first NUL is not a number.
int last_id_key(RecordStore *pIds, long &id)
{
    id = 0;
    if (QUORBDbCursorSetType(pIds, QUOR_BDB_CURSOR_LAST) < 0) {
        QUOR_ERR(QUOR_ERR_OPERATION_FAILED);
        return -1;
    }
    Buf key, value;
    if (QUORBDbCursorGet(pIds, 1, &key.p, &key.cb, &value.p, &value.cb) < 0) {
        if (SLIBErrorGet() == QUOR_ERR_END_OF_RECORDS)
            return 0;
        QUOR_ERR(QUOR_ERR_DB_READ_FAILED);
        return -1;
    }
    if (!to_int(key.view().substr(0, key.view().find('\0')), id))
        id = 0;
    return 0;
}

// Stops at the first line holding the marker. A value within [min, max] is stored in current;
// anything else leaves current unchanged. It runs only while current is negative, so callers pass
// -1. For example, with index "uid", the line "#$uid$1030$" and range 1026 to 65535, current
// becomes 1030.
void index_line_value(quor::file::InputFile &in, const char *szIndex, long min, long max, long &current)
{
    char index[64];
    int cbIndex = std::snprintf(index, sizeof index, "#$%s$", szIndex);
    std::string_view raw;
    // The index sits on one of the first lines; a malformed one means the id is taken from the store.
    while (current < 0 && in.next(raw, QUOR_ERR_FILE_READ_FAILED) > 0) {
        std::size_t at = raw.find(std::string_view(index, static_cast<std::size_t>(cbIndex)));
        if (at == std::string_view::npos)
            continue;
        std::string_view rest = raw.substr(at + static_cast<std::size_t>(cbIndex));
        std::size_t end = rest.find('$');
        long v;
        if (end != std::string_view::npos && to_int(rest.substr(0, end), v) && v >= min && v <= max)
            current = v;
        else
            break;
    }
}

int set_current_id(RecordStore *pIds, const char *szKey, int cbKey, long current)
{
    // The value is stored as a native int of exactly sizeof(int) bytes, the size free_id checks
    // before trusting it.
    int value = static_cast<int>(current);
    if (QUORBDbSet(pIds, szKey, cbKey, &value, sizeof value) < 0) {
        QUOR_ERR(QUOR_ERR_DB_WRITE_FAILED);
        return -1;
    }
    return 0;
}

int free_id(RecordStore *pIds, const char *szCurKey, int cbCurKey, int low, int max, int noFreeCode)
{
    long start;
    Buf cur;
    // A saved current id must be exactly an int. Any other result, except a clean not-found with
    // no data, fails with a read error.
    if (QUORBDbGet(pIds, szCurKey, cbCurKey, &cur.p, &cur.cb) == 0 && cur.cb == static_cast<int>(sizeof(int))) {
        int v;
        std::memcpy(&v, cur.p, sizeof v);
        start = static_cast<long>(v) + 1;
    } else if (cur.cb == 0 && SLIBErrorGet() == QUOR_ERR_NOT_FOUND) {
        Buf key, value;
        start = 0;
        if (QUORBDbCursorSetType(pIds, QUOR_BDB_CURSOR_LAST) < 0)
            return -1;
        if (QUORBDbCursorGet(pIds, 1, &key.p, &key.cb, &value.p, &value.cb) == 0) {
            long last;
            if (to_int(key.view(), last))
                start = last + 1;
        } else if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS) {
            QUOR_ERR(QUOR_ERR_DB_READ_FAILED);
            return -1;
        }
    } else {
        QUOR_ERR(QUOR_ERR_DB_READ_FAILED);
        return -1;
    }
    // Example: with low 1026 and max 65535, a start of 0 or 70000 becomes 1026.
    if (start < low || start > max)
        start = low;
    int id = static_cast<int>(start);
    Buf name;
    // Probes each id from start, wrapping from max back to low, and returns the first id with no
    // record. After one full lap it fails with noFreeCode. For example, low 1026, max 1028 and
    // start 1027 probe 1027, 1028 and then 1026.
    do {
        UidKey key(id);
        if (QUORBDbGet(pIds, key.text, key.len, &name.p, &name.cb) < 0) {
            if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
                return id;
            return -1;
        }
        id = id >= max ? low : id + 1;
    } while (id != static_cast<int>(start));
    QUOR_ERR(noFreeCode);
    return -1;
}

} // namespace quor::user
