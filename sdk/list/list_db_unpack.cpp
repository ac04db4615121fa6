/*
 * Turns a packed big-endian record back into a list block. The header words and every item offset
 * are checked against the record size before any of them becomes a pointer. A block is then
 * allocated, the string area is copied so that it keeps its distance from the block end, and each
 * item offset is rebased onto the new block.
 */
#include <quor/error.h>
#include <quor/list.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "list_db_record.h"
#include "list_internal.h"

// Records come from database files: every offset is checked before it becomes a pointer.
extern "C" PSLIBSZLIST QUORListDBUnpack(const void *pRecord, int cbSize)
{
    using namespace quor::list;
    const auto *rec = static_cast<const unsigned char *>(pRecord);
    if (!rec || cbSize < static_cast<int>(record::kHeader) + 1) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    int64_t size = record::get32(rec + 0);
    int64_t count = record::get32(rec + 4);
    int sortMode = static_cast<int>(record::get32(rec + 12));
    int64_t top = record::get32(rec + 16);
    int64_t marker = record::get32(rec + 20);
    // The strings must start after the offset table, and the last byte must be the terminator that
    // the empty-marker word names; a count within INT_MAX fits the int field.
    bool ok = size <= cbSize && size > record::kHeader && count <= INT_MAX &&
              record::kHeader + record::kItem * count <= top && top < size && marker == size - 1 &&
              rec[size - 1] == '\0';
    for (int64_t i = 0; ok && i < count; ++i) {
        int64_t off = record::get32(rec + record::kHeader + record::kItem * i);
        ok = off >= top && off < size;
    }
    if (!ok) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    // Wider pointers of the host may need a larger block; the strings keep their distance
    // from its end.
    int64_t strBytes = size - top;
    int64_t newSize = size;
    // For example, on x86_64 with size 100 and top 64 (10 items), strBytes is 36 and 32+80+36 =
    // 148 exceeds 100, so newSize doubles to 200 and shift is 100.
    while (kHeader + kPtr * count + strBytes > newSize)
        newSize *= 2;
    PSLIBSZLIST l = allocBlock(newSize);
    if (!l)
        return nullptr;
    char *base = reinterpret_cast<char *>(l);
    int64_t shift = newSize - size;
    l->count = static_cast<int>(count);
    l->sortMode = sortMode;
    l->strTop = base + top + shift;
    std::memcpy(l->strTop, rec + top, static_cast<size_t>(strBytes));
    for (int64_t i = 0; i < count; ++i)
        l->items[i] = base + record::get32(rec + record::kHeader + record::kItem * i) + shift;
    // free is the gap between the end of the item table and the copied strings.
    l->free = static_cast<int>(l->strTop - reinterpret_cast<char *>(&l->items[count]));
    return l;
}
