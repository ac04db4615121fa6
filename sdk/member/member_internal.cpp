/*
 * Turns a comma-separated list of user and group names into a cleaned list of accounts that exist.
 * split_list cuts the raw text into trimmed, unquoted entries. normalise drops empty, "nobody",
 * duplicate and unknown names, takes each name's stored spelling, and writes the result
 * comma-joined into a caller buffer that it grows as needed. Group names start with @, and names
 * with a backslash are domain names, kept only while the domain is joined and running. The
 * caller's error code is restored at the end.
 */
#include "member_internal.h"

#include <quor/error.h>
#include <quor/list.h>
#include <quor/unicode.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <syslog.h>
#include <unordered_set>

#include "group/group_internal.h"

namespace quor::member {

namespace {

constexpr int kUpperSize = 493;

bool blank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

// An empty list or an empty slot gives an empty entry: ' a , "b c",' gives a, b c and one empty
// entry.
std::vector<std::string_view> split_list(std::string_view list)
{
    std::vector<std::string_view> out;
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view t = list.substr(0, comma);
        while (!t.empty() && blank(t.front()))
            t.remove_prefix(1);
        while (!t.empty() && blank(t.back()))
            t.remove_suffix(1);
        // Written lists quote the names that hold a blank.
        if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
            t = t.substr(1, t.size() - 2);
        out.push_back(t);
        if (comma == std::string_view::npos)
            return out;
        list.remove_prefix(comma + 1);
    }
}

int normalise(const std::vector<std::string_view> &names, char **ppBuf, int *pcbBuf, PGroupDb pGroupDb, PUserDb pUserDb)
{
    if (!ppBuf || !pcbBuf || !pUserDb || !pUserDb->pPWDName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Saved so the error record can be put back after look-ups that overwrite it.
    int code = SLIBErrorGet();
    // The domain state is read only when a domain name comes up: it costs a read of the SMB
    // configuration, and most lists name local accounts only.
    int domainState = -1; // -1 unknown, 0 off, 1 on
    bool userStale = false, groupStale = false;
    // Evaluated once, on the first domain name. It also records whether the user and group
    // databases need a domain rebuild.
    auto domain_on = [&]() {
        if (domainState < 0) {
            userStale = QUORBDbDomainIsNeedToRebuild(pUserDb->pPWDName) == 1;
            groupStale = pGroupDb && pGroupDb->pGRPName && QUORBDbDomainIsNeedToRebuild(pGroupDb->pGRPName) == 1;
            char domain[256];
            int isDomain = 0, running = 0;
            if (QUORWinsQuery1(domain, sizeof domain, &isDomain, &running) < 0)
                isDomain = running = 0;
            // The look-ups report through the error record even when all is well.
            SLIBErrorSetCode(code);
            domainState = isDomain && running ? 1 : 0;
        }
        return domainState == 1;
    };

    std::unordered_set<std::string> seen;
    std::string out;
    std::string name;
    char up[kUpperSize];
    char stored[kUpperSize];
    for (std::string_view entry : names) {
        // Matches nobody in any case, but only as a whole entry.
        if (entry.empty() || (entry.size() == 6 && strncasecmp(entry.data(), "nobody", 6) == 0))
            continue;
        name.assign(entry);
        // An entry with an embedded NUL is skipped, because the C look-ups would see a shorter
        // name.
        if (name.find('\0') != std::string::npos)
            continue;
        bool domainName = name.find('\\') != std::string::npos;
        if (domainName && !domain_on())
            continue;
        // The upper-cased name is the key for both the duplicate check and the look-ups, so names
        // that differ only in case count once.
        int n = SLIBUnicodeUTF8StrUpper(name.c_str(), up, sizeof up);
        if (n <= 0 || n >= kUpperSize) {
            syslog(LOG_ERR, "%s:%d SLIBUnicodeUTF8StrUpper failed, str=%s", QUOR_FILE, __LINE__, name.c_str());
            // The bad-parameter code is set when the name is too long, or when the routine left no
            // error code of its own.
            if (n >= kUpperSize || SLIBErrorGet() == code)
                QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }
        if (!seen.insert(up).second)
            continue;
        const char *kept = nullptr;
        if (up[0] == '@') {
            if (!pGroupDb) {
                QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
                return -1;
            }
            // With stale domain data, a domain name is kept as written, because the database
            // cannot confirm it.
            if (domainName && groupStale) {
                kept = name.c_str();
            } else if (n > 1 && QUORGroupDBCheckExists(pGroupDb, up + 1, n, stored + 1, sizeof stored - 1)) {
                stored[0] = '@';
                kept = stored;
            }
        } else if (domainName && userStale) {
            kept = name.c_str();
        } else if (QUORUserDBCheckExists(pUserDb, up, n + 1, stored, sizeof stored)) {
            kept = stored;
        }
        if (!kept)
            continue;
        if (!out.empty())
            out += ',';
        out += kept;
    }
    // The caller's error code is restored even when nothing was found; an empty result is written
    // as an empty string.
    SLIBErrorSetCode(code);
    int need = static_cast<int>(out.size()) + 1;
    // The buffer grows to fit the joined list plus its terminator.
    if (QUORCheckAndRealloc(reinterpret_cast<void **>(ppBuf), pcbBuf, need) < 0)
        return -1;
    std::memcpy(*ppBuf, out.c_str(), static_cast<std::size_t>(need));
    return 0;
}

} // namespace quor::member
