/* Every public header compiles as C11 and links against the shared library. */
#include <quor/error.h>
#include <quor/hash.h>
#include <quor/list.h>
#include <quor/str.h>
#include <quor/unicode.h>

#include <stdio.h>

int main(void)
{
    SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
    if (SLIBErrorGet() != 0x2000 || SLIBErrorGetFile() != NULL)
        return 1;
    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    printf("quorerr=[0x%04X] %s\n", SLIBErrorGet(), SLIBErrorGetFile());
    if (SLIBErrorGet() != 0x0D00)
        return 1;

    {
        PSLIBSZLIST pList = PslSLIBSzListAlloc(0);
        PSLIBSZHASH pHash = PshSLIBSzHashAlloc(0);
        const char *rgszItem[] = {"a", NULL, "b"};
        char *szJoined = NULL;
        int cbJoined = 0;
        char szUpper[16];
        int ok = pList && pHash && SLIBStrSep("x,y", ",", &pList) == 2 &&
                 SLIBSzHashSetValue(&pHash, "k", SzSLIBSzListGet(pList, 1)) >= 0 &&
                 SLIBStrJoin(rgszItem, 3, ",", &szJoined, &cbJoined) == 0 &&
                 SLIBUnicodeUTF8StrUpper("abc", szUpper, (int)sizeof szUpper) == 3;
        printf("%s %s %s %s\n", SzSLIBSzListGet(pList, 0), SzSLIBSzHashGetValue(pHash, "k"), szJoined, szUpper);
        SLIBStrFree(szJoined);
        SLIBSzHashFree(pHash);
        SLIBSzListFree(pList);
        if (!ok)
            return 1;
    }
    return 0;
}
