/*
 * Reads the hostname, username and passwd keys of one named section of the DDNS configuration into
 * a DDNSConfig. It returns 0 with the config untouched when the section is absent, and 1 when all
 * three keys were copied. It returns -1 on a read failure or when any key is missing; in that case
 * the keys that were found are still copied.
 */
#include <quor/ddns.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <syslog.h>

#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>

#include "internal/owned.h"

extern "C" int QUORDDNSConfigGet(const char *szName, DDNSConfig *pConfig)
{
    if (!szName || !pConfig) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PSLIBSZHASH raw = PshSLIBSzHashAlloc(1024);
    if (!raw) {
        int err = errno;
        syslog(LOG_ERR, "%s(%s:%d): Failed to allocate hash for name %s in file %s, errno=%s/%d, quor_error=[%X]\n",
               __func__, QUOR_FILE, __LINE__, szName, QUOR_DDNS_CONF, std::strerror(err), err, SLIBErrorGet());
        return -1;
    }
    // SLIBFileGetSection takes the hash by address and may leave a different pointer in raw. The
    // wrapper therefore gives up the old pointer without freeing it and takes ownership of
    // whatever raw holds after the call.
    quor::Owned<SLIBSZHASH, SLIBSzHashFree> hash(raw);
    int r = SLIBFileGetSection(QUOR_DDNS_CONF, szName, &raw);
    hash.release();
    hash.reset(raw);
    if (r < 0) {
        int err = errno;
        syslog(LOG_ERR, "%s(%s:%d): Failed to get section from %s by name %s , ret=%d, errno=%s/%d\n", __func__,
               QUOR_FILE, __LINE__, QUOR_DDNS_CONF, szName, r, std::strerror(err), err);
        return r;
    }
    if (r == 0)
        return 0;

    std::snprintf(pConfig->szName, sizeof pConfig->szName, "%s", szName);
    struct Field {
        const char *key;
        char *out;
        std::size_t size;
    } fields[] = {
        {"hostname", pConfig->szHostname, sizeof pConfig->szHostname},
        {"username", pConfig->szUsername, sizeof pConfig->szUsername},
        {"passwd", pConfig->szPasswd, sizeof pConfig->szPasswd},
    };
    int result = 1;
    // A missing key does not stop the loop, so every key that exists is still filled in.
    for (const Field &f : fields) {
        const char *value = SzSLIBSzHashGetValue(hash.get(), f.key);
        if (!value) {
            int err = errno;
            syslog(LOG_ERR, "%s(%s:%d): Failed to get by key %s by name %s at %s, errno=%s/%d\n", __func__, QUOR_FILE,
                   __LINE__, f.key, szName, QUOR_DDNS_CONF, std::strerror(err), err);
            result = -1;
            continue;
        }
        std::snprintf(f.out, f.size, "%s", value);
    }
    return result;
}
