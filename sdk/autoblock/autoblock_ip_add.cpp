#include <quor/autoblock.h>
#include <quor/error.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "autoblock/autoblock_entry.h"
#include "internal/file_rewrite.h"

namespace {

constexpr mode_t kListMode = 0644;

} // namespace

extern "C" int QUORAutoBlockIPAdd(const char *szIP)
{
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    if (!szIP) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    struct in_addr addr;
    if (inet_aton(szIP, &addr) == 0) {
        QUOR_ERR(QUOR_ERR_BAD_IP_ADDRESS);
        return -1;
    }

    // The new list is made beside the old one and takes its place only when complete; a new
    // list file gets its mode explicitly, whatever the process's creation mask.
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_AUTOBLOCK_FILE) < 0 &&
        (!rw.missing() || rw.create(QUOR_AUTOBLOCK_FILE, kListMode, false, false) < 0)) {
        syslog(LOG_ERR, "%s:%d Fail to open [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, QUOR_AUTOBLOCK_FILE, errno);
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    FILE *out = rw.out();
    if (!out) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    const int fdOut = fileno(out);

    struct stat st;
    bool empty = true;
    if (stat(QUOR_AUTOBLOCK_FILE, &st) == 0)
        empty = st.st_size == 0;
    else if (errno != ENOENT)
        syslog(LOG_ERR, "%s:%d Fail to stat [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, QUOR_AUTOBLOCK_FILE, errno);

    AutoBlockConf conf;
    if (QUORAutoBlockConfGet(&conf) != 0) {
        syslog(LOG_ERR, "%s:%d Fail to get original auto block configuration from /etc/quorinfo.conf, quorerr=[0x%04X]",
               QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }

    int notListed = 1;
    if (!empty) {
        AutoBlockMmapParam p{};
        p.prot = PROT_READ;
        p.flags = MAP_SHARED;
        p.type = AUTOBLOCK_SCAN_COPY;
        p.lockMode = LOCK_EX | LOCK_NB;
        p.openFlags = O_RDONLY;
        p.size = st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
        p.start = 0;
        p.now = static_cast<int>(now);
        p.expire = static_cast<int>(static_cast<uint32_t>(conf.expireDay) * 86400u);
        p.path = QUOR_AUTOBLOCK_FILE;
        notListed = AutoBlockIMmapProcess(&p, fdOut, &addr);
        if (notListed < 0) {
            syslog(LOG_ERR, "%s:%d AutoBlockIMmapProcess() failed, quorerr=[0x%04X]", QUOR_FILE, __LINE__,
                   SLIBErrorGet());
            return -1;
        }
    }

    unsigned char entry[quor::autoblock::kEntrySize];
    quor::autoblock::Encode(AutoBlockEntry{now, addr.s_addr}, entry);
    if (write(fdOut, entry, sizeof entry) != static_cast<ssize_t>(sizeof entry)) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    if (rw.commit() < 0)
        return -1;
    // Told only once the new list is in place: an event never reports a block that failed.
    if (notListed == 1)
        AutoBlockAddNotify(szIP, now, &conf);
    return 0;
}
