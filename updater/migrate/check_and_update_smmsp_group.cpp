#include "updater/migrate/migrate.h"

#include <quor/error.h>
#include <quor/file.h>

#include <syslog.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {
constexpr const char *kGroupFile = "/etc/group";
constexpr const char *kSmmspKey = "smmsp:";
constexpr std::string_view kAdmin = "admin";
constexpr std::string_view kNobody = "nobody";
} // namespace

// The mail submission program runs with the smmsp group; admin must be in it to send the
// unit's notification mail. The member field is edited as a list, so that names which merely
// contain "admin" do not count and every other member stays where it was.
extern "C" void CheckAndUpdateSmmspGroup(void)
{
    char szLine[1024] = {};
    if (SLIBFileGetLine(kGroupFile, kSmmspKey, szLine, sizeof szLine, OP_MATCH_HEAD) <= 0) {
        syslog(LOG_ERR, "%s (%s):%d SLIBFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]", QUOR_FILE, __func__,
               __LINE__, kGroupFile, kSmmspKey, SLIBErrorGet());
        return;
    }

    // name:password:gid:members
    std::string_view line(szLine);
    std::size_t at = 0;
    for (int i = 0; i < 3 && at != std::string_view::npos; ++i) {
        at = line.find(':', at);
        if (at != std::string_view::npos)
            ++at;
    }
    if (at == std::string_view::npos) {
        syslog(LOG_ERR, "%s (%s):%d malformed group line! file=[%s] key=[%s]", QUOR_FILE, __func__, __LINE__,
               kGroupFile, kSmmspKey);
        return;
    }

    std::vector<std::string_view> members;
    std::string_view field = line.substr(at);
    while (!field.empty()) {
        std::size_t comma = field.find(',');
        members.push_back(field.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        field.remove_prefix(comma + 1);
        if (field.empty())
            members.push_back(field); // a trailing comma stays where it was
    }
    if (std::find(members.begin(), members.end(), kAdmin) != members.end())
        return;
    // admin goes before nobody, the way the group is written on a new unit.
    members.insert(std::find(members.begin(), members.end(), kNobody), kAdmin);

    std::string newLine(line.substr(0, at));
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i)
            newLine += ',';
        newLine += members[i];
    }
    if (SLIBFileSetLine(kGroupFile, kSmmspKey, newLine.c_str(), OP_MATCH_HEAD) < 0)
        syslog(LOG_ERR, "%s (%s):%d SLIBFileSetLine() write %s failed! key=[%s] errno=[0x%04X]", QUOR_FILE, __func__,
               __LINE__, kGroupFile, kSmmspKey, SLIBErrorGet());
}
