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

struct ListLock {
    int fd = -1;
    ListLock() = default;
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    ~ListLock() { release(); }
    void release()
    {
        AutoBlockFileClose(fd);
        fd = -1;
    }
};

} // namespace

extern "C" int QUORAutoBlockIPAdd(const char *szIP)
{
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    if (!szIP) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    // Only a plain dotted quad names one host: inet_aton would also take "1.2.3" (as 1.2.0.3)
    // and anything after a blank, and that text would go on into the event and the mail.
    // 0.0.0.0 would be an entry every reader skips as empty. What goes downstream is the
    // address written back out, never the caller's text.
    struct in_addr addr;
    char ip[INET_ADDRSTRLEN];
    if (inet_pton(AF_INET, szIP, &addr) != 1 || addr.s_addr == 0 || !inet_ntop(AF_INET, &addr, ip, sizeof ip)) {
        QUOR_ERR(QUOR_ERR_BAD_IP_ADDRESS);
        return -1;
    }

    AutoBlockConf conf;
    if (QUORAutoBlockConfGet(&conf) != 0) {
        syslog(LOG_ERR, "%s:%d Fail to get original auto block configuration from /etc/quorinfo.conf, quorerr=[0x%04X]",
               QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }

    // The list stays locked from the scan until the new list has taken its place: two adders
    // at the same instant would otherwise each copy the old list and one address would be
    // lost. A list made here starts empty, with its final mode.
    ListLock lock;
    lock.fd = quor::autoblock::LockCurrentList(QUOR_AUTOBLOCK_FILE);
    if (lock.fd < 0)
        return -1;

    // The new list is made beside the old one and takes its place only when complete, with
    // the old one's owner and mode.
    quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_AUTOBLOCK_FILE) < 0) {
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
    if (fstat(lock.fd, &st) != 0) {
        syslog(LOG_ERR, "%s:%d Fail to stat [%s], errno=[%d/%m]", QUOR_FILE, __LINE__, QUOR_AUTOBLOCK_FILE, errno);
        st.st_size = 0;
    }

    int notListed = 1;
    if (st.st_size > 0) {
        AutoBlockMmapParam p{};
        p.prot = PROT_READ;
        p.flags = MAP_SHARED;
        p.type = AUTOBLOCK_SCAN_COPY;
        p.lockMode = LOCK_EX | LOCK_NB;
        p.openFlags = O_RDONLY;
        p.size = st.st_size > INT_MAX ? INT_MAX : static_cast<int>(st.st_size);
        p.start = 0;
        p.now = static_cast<int>(now);
        p.expire = static_cast<int>(quor::autoblock::ExpirySeconds(conf.expireDay));
        p.path = QUOR_AUTOBLOCK_FILE;
        notListed = quor::autoblock::ScanLocked(p, lock.fd, fdOut, &addr);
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
    lock.release();
    // Told only once the new list is in place: an event never reports a block that failed.
    if (notListed == 1)
        AutoBlockAddNotify(ip, now, &conf);
    return 0;
}
