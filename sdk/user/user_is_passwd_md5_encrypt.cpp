/*
 * Returns 1 when "$1$" occurs and more than twelve characters follow its start.
 */
#include <quor/user.h>

#include <cstring>

extern "C" int QUORUserIsPasswdMD5Encrypt(const char *szPasswd)
{
    if (!szPasswd)
        return 0;
    const char *p = std::strstr(szPasswd, "$1$");
    return p && std::strlen(p) > 12 ? 1 : 0;
}
