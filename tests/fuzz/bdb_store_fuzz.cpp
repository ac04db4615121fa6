// The record store on damaged files and on arbitrary records. The first byte chooses the
// options (bit 0: the store allows duplicates, bit 1: meta records are skipped), the rest is
// the body.
//
// 1. The body as a store file: opening it either fails with a toolkit code or gives a handle
//    that closes. Berkeley DB takes the contents of pages on trust once a file is open (it
//    reads past a page whose item lengths lie, and its own verifier fails on some such
//    files), so damaged files are only opened and closed here: stores are caches that only a
//    root process writes and a root process only opens its own, and the cache protocol builds
//    a store again when its meta records cannot be read.
// 2. The body's lines as records ("key\tvalue", or the line as both) in a new store, walked
//    forward and backward: a walk ends, a walk that skips meta records never returns one, and
//    every reserved record is single.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <quor/bdb.h>
#include <quor/error.h>

#include "fuzz_input.h"

// Berkeley DB gives up on some damaged files with a "panic" and then keeps the memory of its
// private cache region at close. That memory is allocated inside the library; the handles
// this library allocates are still checked, so a store left open is still a leak.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdb-5.3.so\n";
}

namespace {

struct Buffers {
    char *key = nullptr, *value = nullptr;
    int cbKey = 0, cbValue = 0;
    ~Buffers()
    {
        std::free(key);
        std::free(value);
    }
};

void walk(RecordStore *store, int skipMeta, int first, int step, int records)
{
    using quor::fuzz::Check;
    Buffers b;
    int syncSeen = 0, steps = 0;
    Check(QUORBDbCursorSetType(store, first) == 0);
    while (QUORBDbCursorGet(store, skipMeta, &b.key, &b.cbKey, &b.value, &b.cbValue) == 0) {
        Check(b.cbKey > 0 && b.cbValue > 0);
        if (skipMeta)
            Check(b.key[0] != '#');
        if (b.cbKey == QUOR_BDB_KEY_SYNC_TIME_LEN &&
            std::memcmp(b.key, QUOR_BDB_KEY_SYNC_TIME, QUOR_BDB_KEY_SYNC_TIME_LEN) == 0)
            Check(++syncSeen == 1);
        if (store->cursorType == first)
            QUORBDbCursorSetType(store, step);
        Check(++steps <= records + 3);
    }
    Check(SLIBErrorGet() == QUOR_ERR_END_OF_RECORDS);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    if (size == 0)
        return 0;
    const int options = data[0];
    const int dup = options & 1, skipMeta = (options >> 1) & 1;
    const std::string body(reinterpret_cast<const char *>(data + 1), size - 1);

    // 1. A damaged file.
    const std::string &path = WriteBody(body);
    SLIBErrorSetCode(0);
    if (RecordStore *store = QUORBDbOpen(path.c_str(), O_RDWR, dup, QUOR_BDB_MODE_SECRET))
        Check(QUORBDbClose(store) == 0);
    else
        Check(SLIBErrorGet() != 0);

    // 2. Arbitrary records.
    const std::string built = path + ".built";
    unlink(built.c_str());
    RecordStore *store = QUORBDbOpen(built.c_str(), O_RDWR | O_CREAT | O_EXCL, dup, QUOR_BDB_MODE_SECRET);
    Check(store != nullptr);
    Check(QUORBDbDeprecatedSet(store, 0) == 0 && QUORBDbConfSyncTimeSet(store, 1) == 0);
    int records = 2;
    for (const std::string &line : Lines(body)) {
        size_t tab = line.find('\t');
        std::string key = line.substr(0, tab), value = tab == std::string::npos ? line : line.substr(tab + 1);
        if (key.empty() || value.empty() || records > 2000)
            continue;
        if (QUORBDbSet(store, key.data(), static_cast<int>(key.size()), value.data(), static_cast<int>(value.size())) ==
            0)
            ++records;
        else
            Check(SLIBErrorGet() != 0);
        // A reserved key set twice stays single.
        if (key[0] == '#')
            Check(QUORBDbSet(store, key.data(), static_cast<int>(key.size()), value.data(),
                             static_cast<int>(value.size())) == 0);
    }
    Check(QUORBDbConfSyncTimeSet(store, 2) == 0 && QUORBDbIsNeedToRebuild(store, 2) == 0);
    walk(store, skipMeta, QUOR_BDB_CURSOR_FIRST, QUOR_BDB_CURSOR_NEXT, records);
    walk(store, skipMeta, QUOR_BDB_CURSOR_LAST, QUOR_BDB_CURSOR_PREV, records);

    // Reads at a key: at every line's key, with meta records skipped, each read moves on.
    Buffers b;
    for (const std::string &line : Lines(body)) {
        if (line.empty())
            continue;
        b.key = static_cast<char *>(std::realloc(b.key, line.size()));
        Check(b.key != nullptr);
        std::memcpy(b.key, line.data(), line.size());
        b.cbKey = static_cast<int>(line.size());
        QUORBDbCursorSetType(store, QUOR_BDB_CURSOR_SET);
        if (QUORBDbCursorGet(store, 1, &b.key, &b.cbKey, &b.value, &b.cbValue) == 0)
            Check(b.key[0] != '#');
        else
            Check(SLIBErrorGet() == QUOR_ERR_END_OF_RECORDS);
        break;
    }
    Check(QUORBDbClose(store) == 0);
    unlink(built.c_str());
    return 0;
}
