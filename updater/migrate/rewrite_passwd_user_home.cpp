#include "updater/migrate/account_migrate.h"
#include "updater/migrate/update_config_internal.h"

#include <quor/error.h>
#include <quor/user.h>

#include "internal/file_rewrite.h"
#include "internal/owned.h"

#include <fcntl.h>
#include <pwd.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace quor::migrate;

namespace {

// Lines longer than this are not account lines; reading stops rather than growing for ever.
constexpr std::size_t kMaxEntryBuffer = 1 << 20;

// The home of an account that users made moves under the homes root; the administrator (1024)
// too. System accounts and the guest (1025) keep theirs.
bool moves_home(uid_t uid)
{
    return uid == 1024 || uid > 1025;
}

} // namespace

// The file itself is read, not the password database: a lookup service that fails half way
// would otherwise leave a shortened passwd behind. Any error leaves "/etc/passwd" as it was.
extern "C" int RewritePasswdUserHome(void)
{
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_PASSWD_FILE) < 0) {
        syslog(LOG_ERR, "%s:%d mkstemp passwd tmpfile failed. errno:%d, message:%m", QUOR_FILE, __LINE__, errno);
        return -1;
    }
    FILE *out = rw.out();
    const int fdIn = dup(rw.input().fd());
    quor::Owned<FILE, fclose> in(fdIn >= 0 ? fdopen(fdIn, "re") : nullptr);
    if (!in || !out) {
        if (fdIn >= 0 && !in)
            close(fdIn);
        syslog(LOG_ERR, "%s:%d open passwd tmpfile failed. errno:%d, message:%m", QUOR_FILE, __LINE__, errno);
        return -1;
    }

    std::vector<char> buf(4096);
    char szHome[4096];
    for (;;) {
        struct passwd pw, *pResult = nullptr;
        int err = fgetpwent_r(in.get(), &pw, buf.data(), buf.size(), &pResult);
        if (err == ERANGE && buf.size() < kMaxEntryBuffer) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (err == ENOENT && !pResult)
            break;
        if (err != 0 || !pResult) {
            errno = err ? err : EIO;
            syslog(LOG_ERR, "%s:%d read passwd failed. errno:%d, message:%m", QUOR_FILE, __LINE__, errno);
            return -1;
        }
        // Domain accounts are listed elsewhere; they do not belong in the file.
        if (!pw.pw_name || !*pw.pw_name || std::strchr(pw.pw_name, '\\'))
            continue;
        if (moves_home(pw.pw_uid)) {
            int n = std::snprintf(szHome, sizeof szHome, "%s/%s", kAccountHomesRoot, pw.pw_name);
            if (n < 0 || static_cast<std::size_t>(n) >= sizeof szHome) {
                syslog(LOG_ERR, "%s:%d home of [%s] too long.", QUOR_FILE, __LINE__, pw.pw_name);
                return -1;
            }
            pw.pw_dir = szHome;
        }
        if (putpwent(&pw, out) != 0) {
            syslog(LOG_ERR, "%s:%d putpwent failed. errno:%d, message:%m", QUOR_FILE, __LINE__, errno);
            return -1;
        }
    }
    if (std::ferror(in.get())) {
        syslog(LOG_ERR, "%s:%d read passwd failed. errno:%d, message:%m", QUOR_FILE, __LINE__, errno);
        return -1;
    }
    if (rw.commit() < 0) {
        const int err = errno;
        if (SLIBErrorGet() == QUOR_ERR_RENAME_FAILED)
            syslog(LOG_ERR, "%s:%d rename passwd failed. errno:%d, message:%s", QUOR_FILE, __LINE__, err,
                   std::strerror(err));
        else
            syslog(LOG_ERR, "%s:%d fflush failed. errno:%d, message:%s", QUOR_FILE, __LINE__, err, std::strerror(err));
        return -1;
    }
    return 0;
}
