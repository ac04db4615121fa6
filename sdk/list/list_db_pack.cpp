#include <quor/error.h>
#include <quor/list.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "list_db_record.h"
#include "list_internal.h"

// The record keeps the appliance's 32-bit layout whatever the host: a 24-byte header and
// 4-byte offsets, the strings at the same offsets as in the block, the gap zeroed.
extern "C" void *QUORListDBPack(const SLIBSZLIST *pList, int cbSize)
{
    using namespace quor::list;
    if (!pList || cbSize <= 0 || cbSize < pList->allocSize) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    auto *rec = static_cast<unsigned char *>(std::calloc(1, static_cast<size_t>(cbSize)));
    if (!rec) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    const char *base = reinterpret_cast<const char *>(pList);
    auto offset = [base](const char *p) { return static_cast<uint32_t>(p - base); };
    uint32_t top = offset(pList->strTop);
    uint32_t itemsEnd = record::kHeader + record::kItem * static_cast<uint32_t>(pList->count);
    record::put32(rec + 0, static_cast<uint32_t>(pList->allocSize));
    record::put32(rec + 4, static_cast<uint32_t>(pList->count));
    record::put32(rec + 8, top - itemsEnd);
    record::put32(rec + 12, static_cast<uint32_t>(pList->sortMode));
    record::put32(rec + 16, top);
    record::put32(rec + 20, offset(pList->emptyMarker));
    for (int i = 0; i < pList->count; ++i)
        record::put32(rec + record::kHeader + record::kItem * static_cast<uint32_t>(i), offset(pList->items[i]));
    std::memcpy(rec + top, pList->strTop, static_cast<size_t>(pList->allocSize) - top);
    return rec;
}
