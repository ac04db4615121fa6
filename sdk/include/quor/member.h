/* Member lists: the normalisation of group member and share user lists against the account
 * databases, and the propagation of user renames into every such list. */
#ifndef QUOR_MEMBER_H
#define QUOR_MEMBER_H

#include <quor/group.h>
#include <quor/hash.h>
#include <quor/user.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The names that exist, each once, as stored, joined by "," into *ppBuf (a caller-owned heap
 * buffer grown as needed; *pcbBuf its size). No group database: "@group" entries fail. */
int QUORUserGetValidUserList(const char *const *rgszNames, char **ppBuf, int *pcbBuf);
int QUORUserGetValidUserList2(const char *szCommaList, char **ppBuf, int *pcbBuf, PGroupDb pGroupDb, PUserDb pUserDb);
/* Applies the rename map (upper-cased old name -> new name) to a comma list: 1 changed (*ppOut
 * a heap buffer grown as needed), 0 unchanged (*ppOut is szList), -1. */
int QUORUserModifyListConfig(const char *szList, char **ppOut, int *pcbOut, PSLIBSZHASH pRenameMap);
/* The rename map applied to every group and every share; the caller holds lock_pw, lock_gr
 * and lock_smb. */
int QUORUserModifyGroup(PSLIBSZHASH pRenameMap);
int QUORUserModifySmbConf(PSLIBSZHASH pRenameMap);

#ifdef __cplusplus
}
#endif
#endif
