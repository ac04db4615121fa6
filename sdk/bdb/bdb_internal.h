// Shared pieces of the record store: the library handle, the copy into caller buffers, the
// mapping of library failures to toolkit codes, and the 4-byte meta values.
#pragma once

#include <quor/bdb.h>

#include <db_185.h>

namespace quor::bdb {

// Every store is written with pages of this size, so that a fresh store (a meta page and one
// leaf) already holds 8192 bytes and the cache check never takes it for a broken one.
constexpr unsigned kPageSize = 4096;

inline DB *handle(const RecordStore *s)
{
    return static_cast<DB *>(s->db);
}

// The handle as allocated: the public part first, then the descriptor through whose name the
// library opened an existing file. The library may open that name again (to flush at close),
// so the descriptor stays open as long as the handle.
struct Store {
    RecordStore pub;
    int fd;
};

// Copies len bytes into the caller's growing buffer; *pcb becomes len. -1 with the code set.
int copyOut(const void *data, size_t len, char **pp, int *pcb);

// The toolkit code for errno after a failed library call: EIO 0x6C00, EINTR 0xAA00, ENOSPC
// 0x2900 when withNoSpace, otherwise fallback.
int codeFor(int err, int fallback, bool withNoSpace);

// Writes the handle's pages to the file: 0, or -1 logged with the code set.
int sync(RecordStore *s);

// Meta records: one 4-byte int in the machine's byte order.
int metaSet(RecordStore *s, const char *key, int keyLen, int value);
// 0 with *value; -1 with the code (0x2000 when absent, 0x4000 when not 4 bytes).
int metaGet(RecordStore *s, const char *key, int keyLen, int *value);

} // namespace quor::bdb
