/*
 * Rewrites a key=value file from a hash of new values and a hash of keys to drop. An existing line
 * whose key is in the values hash is replaced in place, the first line of a dropped key is
 * removed, and all other lines are copied. Keys still left in the values hash are then appended.
 * Each key written is removed from the caller's values hash. A missing file is created with mode
 * 0644. Returns the number of lines replaced, dropped or appended.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <syslog.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"
#include "internal/owned.h"

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";
constexpr mode_t kNewFileMode = 0644;
constexpr int kKeyListSize = 1024;

} // namespace

extern "C" int SLIBFileSetKeys(const char *file, PSLIBSZHASH values, PSLIBSZHASH drop, const char *format)
{
    if (!file || !values || !quor::file::pairs_ok(values)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!format)
        format = kDefaultFormat;

    quor::file::Rewrite rw(QUOR_ERR_FILE_WRITE_FAILED);
    if (rw.open(file) < 0) {
        if (!rw.missing() || rw.create(file, kNewFileMode, false, true) < 0)
            return -1;
    }

    int count = 0;
    // A file that was just created has nothing to read, so only the append step runs.
    if (!rw.missing()) {
        std::string_view line;
        int r;
        while ((r = rw.next(line)) > 0) {
            quor::file::TextCopy key;
            const char *value = nullptr;
            int move = quor::file::line_key_move(line, values, drop, key, &value);
            if (move == 2 &&
                (rw.format(format, key.text, value) < 0 || quor::file::line_key_moved(values, key.text) < 0))
                move = -1;
            if (move < 0) {
                syslog(LOG_ERR, "%s:%d SLIBILineKeyMoveHash2File() failed! szBuf=%.*s, szFormat=%s", QUOR_FILE,
                       __LINE__, static_cast<int>(quor::file::c_view(line).size()), line.data(), format);
                return -1;
            }
            if (move > 0)
                ++count;
            else if (rw.copy(line) < 0)
                return -1;
        }
        if (r < 0)
            return -1;
    }

    quor::Owned<SLIBSZLIST, SLIBSzListFree> left(PslSLIBSzListAlloc(kKeyListSize));
    if (!left) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    // After the copy pass, the values hash holds only keys that no line named, so these are the
    // ones to append.
    if (SLIBSzHashEnumKey(values, quor::inout_ptr(left)) < 0) {
        syslog(LOG_ERR, "%s:%d SLIBSzHashEnumKey() failed!", QUOR_FILE, __LINE__);
        return -1;
    }
    if (left->count > 0 && rw.endLine() < 0)
        return -1;
    for (int i = 0; i < left->count; ++i) {
        const char *key = SzSLIBSzListGet(left.get(), i);
        // Empty keys are skipped.
        if (!key || !*key)
            continue;
        if (rw.format(format, key, SzSLIBSzHashGetValue(values, key)) < 0 ||
            quor::file::line_key_moved(values, key) < 0)
            return -1;
        ++count;
    }
    return rw.commit() < 0 ? -1 : count;
}
