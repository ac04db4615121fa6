/*
 * Counts users of the requested kinds, local or domain, by enumerating them into a scratch list
 * that is freed before QUORUserEnum's result is returned.
 */
#include <quor/error.h>
#include <quor/user.h>

extern "C" int QUORUserTotalNum(int kinds)
{
    if (!(kinds & (QUOR_USER_ENUM_LOCAL | QUOR_USER_ENUM_DOMAIN))) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PSLIBSZLIST list = PslSLIBSzListAlloc(1024);
    if (!list)
        return -1;
    int n = QUORUserEnum(&list, kinds);
    SLIBSzListFree(list);
    return n;
}
