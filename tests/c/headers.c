/* Every public header compiles as C11 and links against the shared library.
   One CHECK per line: areas add their own lines without touching the others'. */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/lock.h>
#include <quor/proc.h>
#include <quor/kernel.h>
#include <quor/net.h>
#include <quor/raid.h>
#include <quor/hash.h>
#include <quor/list.h>
#include <quor/str.h>
#include <quor/unicode.h>
#include <quor/backup.h>
#include <quor/crontab.h>
#include <quor/ftp.h>
#include <quor/ddns.h>
#include <quor/user.h>
#include <quor/bdb.h>
#include <quor/encoding.h>
#include <quor/eventlog.h>
#include <quor/autoblock.h>
#include <quor/mail.h>
#include <quor/group.h>
#include <quor/share.h>
#include <quor/member.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

/* Stops main at the first false expression and prints its source text, so any failure exits with
   status 1 and skips every later check. */
#define CHECK(e)                                                                                                       \
    do {                                                                                                               \
        if (!(e)) {                                                                                                    \
            fprintf(stderr, "failed: %s\n", #e);                                                                       \
            return 1;                                                                                                  \
        }                                                                                                              \
    } while (0)

int main(void)
{
    /* Six words are handed to the flash layout probe below; only the probe's return value is
       checked, not what it leaves in them. */
    uint32_t words[6] = {0};
    char hw[100];
    /* Both containers start with size 0 and are passed by address to the calls that fill them.
       They are freed only after their last use further down; pHash is still read by
       ShareAllocFromConf. */
    PSLIBSZLIST pList = PslSLIBSzListAlloc(0);
    PSLIBSZHASH pHash = PshSLIBSzHashAlloc(0);
    /* The NULL in the middle is one of the three items given to SLIBStrJoin, which must still
       return 0 and a length of 5. */
    const char *rgszItem[] = {"a", NULL, "b"};
    char *szJoined = NULL;
    int cbJoined = 0;
    char szUpper[16];
    /* The nested braces follow the struct's layout, whose size is pinned at 156 below; slaveCount
       starts at 0 here. */
    SLIBNETLINKAGGR aggr = {{0}, 0, 0, 0, {{0}}};

    SLIBErrorSetCode(QUOR_ERR_NOT_FOUND);
    /* Setting a code on its own records no source file, so SLIBErrorGetFile is expected to return
       NULL. */
    CHECK(SLIBErrorGet() == 0x2000 && SLIBErrorGetFile() == NULL);
    CHECK(SLIBErrorLogSet(NULL, "x") == -1);
    /* After every lock is closed, unlocking with both flags together must still report 0. */
    CHECK(SLIBFileLockCloseAll() == 0 && ErrSLIBFileUnlock(QUOR_LOCK_PW | QUOR_LOCK_EX) == 0);
    CHECK(SLIBProcPidFileRead(NULL) == -1 && SLIBProcExec(NULL, NULL, NULL, NULL, NULL) == -1);
    CHECK(SLIBFileGetKeyValue("/nonexistent/quorinfo.conf", "key", NULL, 0, OP_FIND_LAST) == -1);
    /* The 4 passed with "[a]\n" is that text's full length without its terminator. */
    CHECK(SLIBFileLineMatch("root:x:0:0", "root:", OP_MATCH_HEAD) == 1 && SLIBFileIsSectionLine("[a]\n", 4) == 1);
    CHECK(SLIBNetIsIPAddr("10.0.0.254") == 1 && sizeof(SLIBNETIFINFO) == 112 && sizeof(SLIBNETLINKAGGR) == 156);
    /* Link aggregation links; the calls are ones that cannot change the host's files. */
    CHECK(SLIBNetLinkAggrSet(&aggr) == -1 && SLIBErrorGet() == QUOR_ERR_BAD_PARAMETER);
    CHECK(SLIBNetLinkAggrGet("no/such-bond", &aggr) == -1 && SLIBNetLinkAggrPhyGet("bond0", NULL) == -1);
    /* One added slave must give slaveCount 1, so the refused Set and Get above are expected to
       leave the initializer's zero in place. */
    CHECK(SLIBNetLinkAggrOptSlaveAdd(&aggr, "eth0") == 0 && aggr.slaveCount == 1);
    SLIBRaidInfoFree(NULL);
    /* Outside a unit the kernel calls fail; that they link and return is what counts here. */
    CHECK(QUORKernelFlashBuffer(0) <= 0 && QUORKernelFlashLayoutProbe(words) <= 0);
    CHECK(QUORKernelHwVersion(hw, sizeof hw) >= -1);
    /* The macro form sets the code that reads back as 0x0D00 here, and again after the database
       and share calls below. */
    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    CHECK(SLIBErrorGet() == 0x0D00);
    /* SLIBStrSep splits "x,y" into two items, the second starting with 'y'; it takes the list by
       address. */
    CHECK(pList && pHash && SLIBStrSep("x,y", ",", &pList) == 2 && SzSLIBSzListGet(pList, 1)[0] == 'y');
    CHECK(SLIBSzHashSetValue(&pHash, "k", "v") >= 0 && SzSLIBSzHashGetValue(pHash, "k")[0] == 'v');
    CHECK(SLIBStrJoin(rgszItem, 3, ",", &szJoined, &cbJoined) == 0 && cbJoined == 5);
    CHECK(SLIBUnicodeUTF8StrUpper("abc", szUpper, (int)sizeof szUpper) == 3 && szUpper[0] == 'A');
    {
        unsigned char hash[16];
        char scrambled[8];
        int now[6];
        RecordStore *pStore = QUORBDbOpen("", 0, 0, QUOR_BDB_MODE_PUBLIC);
        CHECK(pStore == NULL && SLIBErrorGet() == 0x0D00 && QUORBDbClose(NULL) == -1);
        /* A 16-byte buffer holds the digest, and the check fixes its first byte. */
        CHECK(SLIBEncodingSmbMd4Hash("", hash, (int)sizeof hash) == 0 && hash[0] == 0x31);
        /* The size 15 is one byte short of the buffer used above, and the call is expected to
           return -1 with code 0x0100. */
        CHECK(SLIBEncodingSmbLmHash("x", hash, 15) == -1 && SLIBErrorGet() == 0x0100);
        CHECK(QUORStrCrypt("abc", scrambled, (int)sizeof scrambled) == 0 && SLIBTimeDateGet(now) == 0);
        CHECK(QUORListDBSet(NULL, "x", pList) == -1 && QUORBDbCacheOpen(NULL, NULL) == -1);
    }
    {
        PUserRecord pUser = NULL;
        /* Only the name and the two numeric ids are given, and the returned record must be typed
           as local. */
        CHECK(QUORUserAlloc(&pUser, "bob", NULL, 1030, 100, NULL, NULL, NULL, -1, 0, NULL, 0) == 0);
        CHECK(pUser->type == QUOR_USER_TYPE_LOCAL && QUORUserNameIsValid("a:b") == 0);
        CHECK(QUORUserGetSmbPasswd("bob", NULL, 33, NULL, 33) == -1 && QUORUserDBOpenFile(NULL, "") == -1);
        free(pUser);
    }
    {
        PGroupRecord pGroup = NULL;
        const char *rgszMembers[] = {"bob", "nobody", NULL};
        ShareRecord share = {0};
        /* Three slots are passed, but ppMembers[1] must be NULL, so at most one of "bob" and
           "nobody" is expected to reach the record. */
        CHECK(QUORGroupAlloc2(&pGroup, "staff", 65536, rgszMembers) == 0 && pGroup->ppMembers[1] == NULL);
        CHECK(QUORGroupNameIsValid("a:b") == 0 && QUORGroupDBOpenFile(NULL, "") == -1);
        /* A zeroed ShareRecord is expected to give NULL, while the kind comes from the name
           "usbshare1" alone. */
        CHECK(QUORShareAlloc(&share) == NULL && QUORShareKindGet("usbshare1") == QUOR_SHARE_ENUM_USB);
        CHECK(ShareAllocFromConf(NULL, pHash) == NULL && SLIBErrorGet() == 0x0D00);
        CHECK(QUORUserGetValidUserList2(NULL, NULL, NULL, NULL, NULL) == -1 && QUORUserModifyGroup(NULL) == -1);
        free(pGroup);
    }
    /* The length 5 covers the four letters and the literal's terminating NUL. */
    CHECK(SzBase64EncodeOneLine("abcd", 5) != NULL && NetBackupIsBackupAccount("admin") == 1);
    CHECK(QUORBackupConfGetAll(7, NULL) == -1 && QUORScheduleRemove(NULL) == -1);
    CHECK(QUORFTPAddChrootUser(NULL) == -1 && QUORDDNSConfigGet(NULL, NULL) == -1 && sizeof(DDNSConfig) == 400);
    /* These frees come only after every use of the joined string, the hash and the list above. */
    SLIBStrFree(szJoined);
    SLIBSzHashFree(pHash);
    SLIBSzListFree(pList);
    CHECK(QUORLogWriteByte(-1, "", 0) == -1 && QUORLogChangeSize(0, 4) == -1);
    /* Fixing the struct sizes here makes any layout change in the header fail this test. */
    CHECK(sizeof(AutoBlockEntry) == 8 && sizeof(AutoBlockConf) == 16 && AutoBlockFileOpen(NULL, 0, 6) == -1);
    AutoBlockFileClose(-1);
    /* The send calls report 0 even with NULL arguments, unlike QUORMailTrimTail. */
    CHECK(QUORMailTrimTail(NULL) == -1 && QUORMailSendMessage(NULL, NULL, NULL, NULL) == 0);
    CHECK(QUORMailSendMessageTag("", NULL) == 0 && QUORMailSendMessageTo(NULL, NULL, NULL) == 0);
    return 0;
}
