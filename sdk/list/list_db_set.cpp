/*
 * Stores a list in the record store under a key made of '#' and the section name, lowercased in
 * ASCII. The list is packed into a record of its own allocated size and handed to QUORBDbSet, and
 * either failure is logged to syslog with the section name.
 */
#include <quor/bdb.h>
#include <quor/error.h>
#include <quor/list.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <syslog.h>

#include "internal/owned.h"

extern "C" int QUORListDBSet(RecordStore *pStore, const char *szName, const SLIBSZLIST *pList)
{
    if (!pStore || !szName || !pList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    size_t nameLen = std::strlen(szName);
    // The key is two bytes longer than the name (the '#' and the terminator), and its length is
    // passed on as an int.
    if (nameLen + 2 > static_cast<size_t>(INT_MAX)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    quor::HeapPtr<char> key(static_cast<char *>(std::malloc(nameLen + 2)));
    if (!key) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    key.get()[0] = '#';
    // ASCII only: the section names of the reserved records are plain, and a locale must not
    // change the key.
    for (size_t i = 0; i <= nameLen; ++i) {
        // The loop runs to nameLen inclusive, so the terminator is copied too; for example, "Net"
        // becomes "#net" plus the terminator, 5 bytes.
        char c = szName[i];
        key.get()[i + 1] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    quor::HeapPtr<void> record(QUORListDBPack(pList, pList->allocSize));
    if (!record) {
        syslog(LOG_ERR, "%s (%d): errno=%d, QUORListDBPack() failed, section[%s]\n", QUOR_FILE, __LINE__,
               SLIBErrorGet(), szName);
        return -1;
    }
    // The key length passed here counts the terminator.
    if (QUORBDbSet(pStore, key.get(), static_cast<int>(nameLen + 2), record.get(), pList->allocSize) < 0) {
        syslog(LOG_ERR, "%s (%d): errno=%d, QUORBDbSet() failed, section[%s]\n", QUOR_FILE, __LINE__, SLIBErrorGet(),
               szName);
        return -1;
    }
    return 0;
}
