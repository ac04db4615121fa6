/* A program of the unit's image built against the installed library alone. */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/str.h>
#include <quor/unicode.h>

#include <stdio.h>

int main(void)
{
    PSLIBSZLIST pList = PslSLIBSzListAlloc(0);
    char szUpper[16];

    if (!pList || SLIBStrSep("eth0,eth1", ",", &pList) != 2)
        return 1;
    if (SLIBUnicodeUTF8StrUpper("bond0", szUpper, (int)sizeof szUpper) != 5)
        return 2;
    SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
    printf("%s %s 0x%04X\n", SzSLIBSzListGet(pList, 1), szUpper, (unsigned)SLIBErrorGet());
    SLIBSzListFree(pList);
    return 0;
}
