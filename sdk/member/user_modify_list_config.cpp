/*
 * Rewrites one comma-separated name list through a rename map. Each non-empty entry is upper-cased
 * for the lookup, replaced by its mapped value when it has one, and joined back with commas.
 * Returns 1 when an entry was renamed, 0 when none was, and -1 on error.
 */
#include <quor/error.h>
#include <quor/member.h>
#include <quor/unicode.h>

#include <cstring>
#include <string>
#include <syslog.h>

#include "member_internal.h"

// Both results leave the list in *ppOut, a heap buffer of the caller's: the input copied when
// nothing changed, so that a caller holds one kind of pointer whatever the outcome.
extern "C" int QUORUserModifyListConfig(const char *szList, char **ppOut, int *pcbOut, PSLIBSZHASH pRenameMap)
{
    if (!szList || !ppOut || !pcbOut || !pRenameMap) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    bool changed = false;
    std::string out;
    if (*szList) {
        char up[493];
        std::string token;
        std::string_view rest = szList;
        while (true) {
            std::size_t comma = rest.find(',');
            // Entries are taken as written, surrounding blanks included. Empty entries between
            // commas are dropped from the rebuilt list.
            token.assign(rest.substr(0, comma));
            if (!token.empty()) {
                int n = SLIBUnicodeUTF8StrUpper(token.c_str(), up, sizeof up);
                if (n <= 0 || n >= static_cast<int>(sizeof up)) {
                    syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed [%s]", QUOR_FILE, __LINE__, token.c_str());
                    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
                    return -1;
                }
                const char *mapped = SzSLIBSzHashGetValue(pRenameMap, up);
                if (mapped) {
                    changed = true;
                    token = mapped;
                }
                // An entry mapped to an empty string is removed: "a,b,c" with b mapped to "" gives
                // "a,c", and the call returns 1.
                if (!token.empty()) {
                    if (!out.empty())
                        out += ',';
                    out += token;
                }
            }
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    // Without a rename the input is returned byte for byte, so "a,,b" stays "a,,b" with its empty
    // entry.
    const char *result = changed ? out.c_str() : szList;
    int need = static_cast<int>(std::strlen(result)) + 1;
    // need counts the terminator, so it is at least 1, even for an empty list.
    if (QUORCheckAndRealloc(reinterpret_cast<void **>(ppOut), pcbOut, need) < 0) {
        syslog(LOG_ERR, "%s:%d QUORCheckAndRealloc() failed. quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    std::memmove(*ppOut, result, static_cast<std::size_t>(need));
    return changed ? 1 : 0;
}
