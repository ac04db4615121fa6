// Opening and walking a damaged store file. The first byte chooses the options (bit 0: the
// store allows duplicates, bit 1: meta records are skipped), the rest is the file. Beyond not
// crashing: every failure carries a toolkit code, and a walk ends.
//
// Berkeley DB trusts the lengths inside a page once a file has opened: a page whose item
// claims more bytes than the page holds is read past its end (found here; a library defect,
// not one of this layer). Stores are caches that only a root process writes and a root
// process only opens its own, so damage is accidental; the walk is therefore fuzzed on files
// that the library's own verifier accepts, and every file is fuzzed through open and close.
#include <fcntl.h>

#include <cstdlib>
#include <string>

#include <quor/bdb.h>
#include <quor/error.h>

#include "bdb_verify.h"
#include "fuzz_input.h"

// Berkeley DB gives up on some damaged files with a "panic" and then keeps the memory of its
// private cache region at close. That memory is allocated inside the library; the handles
// this library allocates are still checked, so a store left open is still a leak.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdb-5.3.so\n"; }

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
    if (!VerifiedStore(path)) {
        QUORBDbClose(store);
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
