// Opening and walking a damaged store file. The first byte chooses the options (bit 0: the
// store allows duplicates, bit 1: meta records are skipped), the rest is the file. Beyond not
// crashing: every failure carries a toolkit code, and a walk ends.
#include <fcntl.h>

#include <cstdlib>
#include <string>

#include <quor/bdb.h>
#include <quor/error.h>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    if (size == 0)
        return 0;
    const int options = data[0];
    const std::string &path = WriteBody(std::string(reinterpret_cast<const char *>(data + 1), size - 1));

    SLIBErrorSetCode(0);
    RecordStore *store = QUORBDbOpen(path.c_str(), O_RDWR, options & 1, QUOR_BDB_MODE_SECRET);
    if (!store) {
        Check(SLIBErrorGet() != 0);
        return 0;
    }
    char *key = nullptr, *value = nullptr;
    int cbKey = 0, cbValue = 0;
    const int skipMeta = (options >> 1) & 1;
    // Forward from the first record and backward from the last: each walk ends with an error
    // code (end of records or a read failure) within the number of records a file can hold.
    for (int type : {QUOR_BDB_CURSOR_FIRST, QUOR_BDB_CURSOR_LAST}) {
        Check(QUORBDbCursorSetType(store, type) == 0);
        int steps = 0;
        while (QUORBDbCursorGet(store, skipMeta, &key, &cbKey, &value, &cbValue) == 0) {
            Check(cbKey >= 0 && cbValue >= 0 && key && value);
            if (store->cursorType == type)
                QUORBDbCursorSetType(store, type == QUOR_BDB_CURSOR_FIRST ? QUOR_BDB_CURSOR_NEXT : QUOR_BDB_CURSOR_PREV);
            Check(++steps <= static_cast<int>(size) + 1);
        }
        Check(SLIBErrorGet() != 0);
    }
    int t = 0;
    SLIBErrorSetCode(0);
    if (QUORBDbConfSyncTimeGet(store, &t) < 0)
        Check(SLIBErrorGet() != 0);
    QUORBDbDeprecatedGet(store);
    QUORBDbDomainIsNeedToRebuild(store);
    SLIBErrorSetCode(0);
    if (QUORBDbGet(store, "ALICE", 6, &value, &cbValue) < 0)
        Check(SLIBErrorGet() != 0);
    std::free(key);
    std::free(value);
    QUORBDbClose(store);
    return 0;
}
