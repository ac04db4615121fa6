#include <quor/bdb.h>

#include <ctime>

#include "bdb_internal.h"

extern "C" int QUORBDbDomainExpireTimeSet(RecordStore *pStore)
{
    // Stored as the 4-byte int of the file format; the freshness check compares it modulo 2^32.
    auto now = static_cast<int>(static_cast<unsigned>(time(nullptr)));
    return quor::bdb::metaSet(pStore, QUOR_BDB_KEY_EXPIRE_TIME, QUOR_BDB_KEY_EXPIRE_TIME_LEN, now);
}
