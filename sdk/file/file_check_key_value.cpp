/*
 * Compares a key's value in a file with an expected text, ignoring case, and returns 1 on a match;
 * it returns absentResult when the key is absent.
 */
#include <quor/error.h>
#include <quor/file.h>

#include <strings.h>
#include <syslog.h>

extern "C" int SLIBFileCheckKeyValue(const char *file, const char *key, const char *expected, int absentResult)
{
    if (!file || !key || !expected)
        return 0;
    char value[512];
    // A value of 512 bytes or more does not fit the buffer, so the call fails, and that counts as
    // a mismatch.
    int r = SLIBFileGetKeyValue(file, key, value, sizeof value, 0);
    if (r < 0) {
        syslog(LOG_ERR, "%s:%d SLIBFileGetKeyValue(%s) failed, quorerr=0x%04X", QUOR_FILE, __LINE__, key,
               SLIBErrorGet());
        return 0;
    }
    if (r == 0)
        return absentResult;
    return strcasecmp(value, expected) == 0 ? 1 : 0;
}
