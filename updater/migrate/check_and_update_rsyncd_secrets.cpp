#include "updater/migrate/migrate.h"

#include <quor/backup.h>
#include <quor/error.h>
#include <quor/str.h>

#include "backup/netbkp_internal.h"
#include "internal/file_rewrite.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace {
// The encoder's buffer holds 2047 characters of output: 1533 input bytes, the zero byte included.
constexpr std::size_t kMaxPlainSecret = 1532;

bool is_base64(std::string_view secret)
{
    std::string work(secret.size() + 1, '\0');
    int cbOut = static_cast<int>(work.size());
    return SLIBBase64Decode(secret.data(), static_cast<int>(secret.size()), work.data(), &cbOut) == 1;
}
} // namespace

// Older builds kept the secret part of each account line in plain text; the current daemon
// reads it as Base64. Lines already converted are copied as they are, so the step can run
// again after an interrupted update. Nothing of a line reaches the log: it holds a secret.
extern "C" int CheckAndUpdateRsyncdSecrets(void)
{
    // The secrets are rewritten as a new file; through a link they would be taken from the
    // link's target and the link replaced.
    struct stat st;
    if (lstat(QUOR_RSYNCD_SECRETS, &st) == 0 && S_ISLNK(st.st_mode)) {
        syslog(LOG_ERR, "%s (%s):%d %s is a link, refused", QUOR_FILE, __func__, __LINE__, QUOR_RSYNCD_SECRETS);
        return -1;
    }
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_RSYNCD_SECRETS) < 0) {
        syslog(LOG_ERR, "%s (%s):%d fail to open [%s]! errno=%d/%m", QUOR_FILE, __func__, __LINE__, QUOR_RSYNCD_SECRETS,
               errno);
        return -1;
    }

    bool changed = false;
    std::string text;
    std::string_view line;
    int r;
    while ((r = rw.next(line)) > 0) {
        text.assign(line);
        int len = SLIBStrTrimSpace(text.data(), nullptr);
        if (len < 0) {
            syslog(LOG_ERR, "%s (%s):%d SLIBStrTrimSpace() failed! errno=[0x%04X]", QUOR_FILE, __func__, __LINE__,
                   SLIBErrorGet());
            changed = true;
            continue;
        }
        text.resize(std::strlen(text.c_str()));
        std::size_t bar = text.find('|');
        if (bar == std::string::npos) {
            changed = true;
            continue;
        }
        std::string_view secret = std::string_view(text).substr(bar + 1);
        std::string out;
        if (is_base64(secret)) {
            out = text + '\n';
        } else if (secret.size() > kMaxPlainSecret) {
            // Too long to encode: keeping the line loses nothing; the daemon refuses it as before.
            syslog(LOG_ERR, "%s (%s):%d secret part too long to encode, line kept as it is", QUOR_FILE, __func__,
                   __LINE__);
            out = text + '\n';
        } else {
            out.assign(text, 0, bar + 1);
            out += SzBase64EncodeOneLine(secret.data(), static_cast<int>(secret.size()) + 1);
            out += '\n';
        }
        if (out != line)
            changed = true;
        if (rw.write(out) < 0)
            return -1;
    }
    if (r < 0)
        return -1;

    if (!changed) {
        rw.abandon();
    } else if (rw.commit() < 0) {
        syslog(LOG_WARNING, "%s (%s):%d rename %s file failed! errno=%d/%m", QUOR_FILE, __func__, __LINE__,
               QUOR_RSYNCD_SECRETS, errno);
        return -1;
    }
    UPDTProtectRsyncdSecrets();
    return 0;
}

extern "C" int UPDTProtectRsyncdSecrets(void)
{
    return quor::netbkp::secrets_protect(__func__);
}
