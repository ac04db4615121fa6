/*
 * Reads "key<sep>value" lines from a file into a caller's hash, either all of them or only the
 * keys in a wanted list. A work copy of that list loses each key as it is found, and reading stops
 * once the copy is empty. Comment lines, and lines that do not split into a non-empty key and
 * value, are skipped. The result is the hash's entry count afterwards, which includes any entries
 * it already held.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <cstring>
#include <syslog.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"
#include "internal/owned.h"

namespace {

constexpr int kWorkListSize = 512;

// Splits "key<sep>value" the strsep way: the key is the first non-empty piece between
// separator characters, the value everything after the separator that ends it.
bool splitAt(std::string_view line, const char *separator, std::string_view &key, std::string_view &value)
{
    const std::size_t nseps = std::strlen(separator);
    const std::string_view seps(separator, nseps);
    // Example with separator "=": "==a= b" gives start 2 and stop 3, so the key is "a" and the
    // value is " b", which is trimmed later.
    std::size_t start = line.find_first_not_of(seps);
    if (start == std::string_view::npos)
        return false;
    std::size_t stop = line.find_first_of(seps, start);
    // A line with no separator after the key is not a pair.
    if (stop == std::string_view::npos)
        return false;
    key = quor::file::trim(line.substr(start, stop - start));
    value = line.substr(stop + 1);
    return !key.empty() && !value.empty();
}

} // namespace

extern "C" int SLIBFileGetKeys(const char *file, PSLIBSZLIST wanted, PSLIBSZHASH *hash, const char *separator)
{
    if (!file || !hash || !*hash || !separator) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The wanted keys are struck off a copy as they are found.
    quor::Owned<SLIBSZLIST, SLIBSzListFree> work(PslSLIBSzListAlloc(kWorkListSize));
    if (!work) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    const bool selective = wanted && wanted->count > 0;
    if (selective && !PslSLIBSzListOr(quor::inout_ptr(work), wanted, 0)) {
        syslog(LOG_ERR, "%s:%d PslSLIBSzListOr() failed!! quorerr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }

    quor::file::InputFile in;
    if (in.open(file) < 0)
        return -1;
    std::string_view line;
    int r = 0;
    quor::file::TextCopy key, value;
    while ((!selective || work->count > 0) && (r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        if (quor::file::is_comment(line))
            continue;
        line = quor::file::c_view(line);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        std::string_view k, v;
        if (!splitAt(line, separator, k, v))
            continue;
        if (!key.assign(k) || !value.assign(quor::file::trim(v))) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (selective) {
            int idx = SLIBSzListFind(work.get(), key.text);
            if (idx < 0)
                continue;
            // Striking the key off means that, in selective mode, only the first line of each
            // wanted key is stored.
            SzSLIBSzListRemove(work.get(), idx);
        }
        if (SLIBSzHashSetValue(hash, key.text, value.text) < 0)
            return -1;
    }
    if (r < 0)
        return -1;
    return (*hash)->entryCount;
}
