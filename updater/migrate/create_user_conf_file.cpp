#include "updater/migrate/account_migrate.h"
#include "updater/migrate/update_config_internal.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/user.h>

#include "internal/file_rewrite.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace quor::migrate;

namespace {

constexpr const char *kQuorInfo = "/etc/quorinfo.conf";
constexpr const char *kMailFile = "/etc/mail";

struct CreatedFile {
    const char *path;
    bool remove;
    ~CreatedFile()
    {
        if (remove && unlink(path) != 0)
            quor::file::note_write_failure();
    }
};

struct UserList {
    PLocalUserInfo head = nullptr;
    ~UserList() { QUORLocalUserInfoFree(&head); }
};

int privilege_number()
{
    char szValue[4] = {};
    if (SLIBFileGetKeyValue(kQuorInfo, "download_enabled", szValue, sizeof szValue, 0) < 0)
        syslog(LOG_ERR, "%s:%d SLIBFileGetKeyValue failed. quorerr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
    return !std::strcmp(szValue, "yes") ? 11 : 3;
}

} // namespace

// The whole file is written beside the old one and renamed over it only when complete, so a
// failure part way leaves the settings file as it was.
extern "C" int CreateUserConfFile(void)
{
    // Older builds have no such file; one this step had to create is removed again when the
    // step fails, so that the unit is left as it was rather than with an empty user list.
    struct stat st;
    CreatedFile created{QUOR_USER_CONF_FILE, lstat(QUOR_USER_CONF_FILE, &st) != 0 && errno == ENOENT};
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (account_ensure_file(QUOR_USER_CONF_FILE) < 0 || rw.open(QUOR_USER_CONF_FILE) < 0) {
        syslog(LOG_ERR, "%s:%d open %s failed. errno:%d, message:%m", QUOR_FILE, __LINE__, QUOR_USER_CONF_FILE, errno);
        return -1;
    }

    const int privilege = privilege_number();
    UserList users;
    if (QUORLocalUserInfoEnum(&users.head) < 0) {
        syslog(LOG_ERR, "%s:%d QUORLocalUserInfoEnum failed. quorerr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    char szMail[1024];
    char szLine[1524];
    for (PLocalUserInfo p = users.head; p; p = p->next) {
        if (p->uid <= 1025)
            continue;
        szMail[0] = '\0';
        if (SLIBFileGetKeyValue(kMailFile, p->szName, szMail, sizeof szMail, 0) < 0) {
            syslog(LOG_ERR, "%s:%d SLIBFileGetKeyValue failed. quorerr=[0x%04X]", QUOR_FILE, __LINE__, SLIBErrorGet());
            szMail[0] = '\0';
        }
        std::snprintf(szLine, sizeof szLine, "%s:%d:%s", p->szName, privilege, szMail);
        if (rw.write(szLine) < 0 || rw.write("\n") < 0) {
            syslog(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%m", QUOR_FILE, __LINE__, errno);
            return -1;
        }
    }
    if (rw.commit() < 0) {
        const int err = errno;
        if (SLIBErrorGet() == QUOR_ERR_RENAME_FAILED)
            syslog(LOG_ERR, "%s:%d rename %s failed. errno:%d, message:%s", QUOR_FILE, __LINE__, QUOR_USER_CONF_FILE,
                   err, std::strerror(err));
        else
            syslog(LOG_ERR, "%s:%d fprintf failed. errno:%d, message:%s", QUOR_FILE, __LINE__, err, std::strerror(err));
        return -1;
    }
    created.remove = false;
    return 0;
}
