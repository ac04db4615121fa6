/*
 * Renames a group in every share's access lists, so that each whole entry "@old" becomes "@new".
 * rewrite_access_lists applies the edit lambda to the three lists of each share. The lambda
 * reports whether anything changed and points each list at its rewritten or copied text in out.
 */
#include <quor/error.h>
#include <quor/group.h>
#include <quor/share.h>
#include <quor/str.h>

#include <cstring>
#include <string>
#include <syslog.h>

#include "share/share_internal.h"

namespace {

// "@old" becomes "@new" where it is a whole entry of the list (its first such entry): 1
// changed, 0 not there.
int ReplaceGrpInString(const char *list, std::string &out, const char *oldName, const char *newName)
{
    // An absent or empty list has nothing to replace.
    if (!list || !*list)
        return 0;
    std::string from = std::string("@") + oldName + ",";
    std::string to = std::string("@") + newName + ",";
    // Commas around the list and after each name make find match only whole entries. For list
    // "@a,@ab" and old name "a", ",@a,@ab," matches ",@a," at 0, so the result is "@b,@ab" and
    // "@ab" is left alone.
    std::string text = std::string(",") + list + ",";
    std::size_t at = text.find("," + from);
    if (at == std::string::npos)
        return 0;
    text.replace(at + 1, from.size(), to);
    // The added leading and trailing commas are dropped again.
    out = text.substr(1, text.size() - 2);
    return 1;
}

} // namespace

extern "C" int QUORGroupRenameInShares(const char *szOldName, const char *szNewName)
{
    if (!szOldName || !szNewName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // The comparison is case-sensitive, so a change of case alone still rewrites the lists.
    if (std::strcmp(szOldName, szNewName) == 0)
        return 0;
    std::string out[3];
    // out outlives each call, so the c_str pointers in lists stay valid until the next call
    // overwrites out.
    auto edit = [&](const char *const in[3], const char *lists[3]) {
        bool changed = false;
        for (int i = 0; i < 3; ++i) {
            int c = ReplaceGrpInString(in[i], out[i], szOldName, szNewName);
            changed = changed || c == 1;
            // An unchanged list is copied as it is, with NULL read as an empty list.
            if (c == 0)
                out[i] = in[i] ? in[i] : "";
            lists[i] = out[i].c_str();
        }
        return changed ? 1 : 0;
    };
    quor::share::ListsStep failedAt{};
    std::string failedShare;
    if (quor::share::rewrite_access_lists(edit, {}, &failedAt, &failedShare) == 0)
        return 0;
    // Only a failure at the Copy step is logged here.
    if (failedAt == quor::share::ListsStep::Copy)
        syslog(LOG_ERR, "%s:%d ReplaceGrpInString fail QUORErr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
    return -1;
}
