// FIS directory entries are big-endian on flash whatever the host; never copied as a struct.
#include "mtd/mtd.h"

#include <cstring>

// Reads four bytes as big-endian whatever the host's order. For example, bytes 12 34 56 78 give
// 0x12345678. The caller must ensure offset + 4 lies inside the buffer.
extern "C" uint32_t QUORFISGetU32(const unsigned char *pRaw, unsigned int offset)
{
    const unsigned char *p = pRaw + offset;
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// This is the inverse of QUORFISGetU32. Each cast keeps only the low 8 bits of the shifted value.
extern "C" void QUORFISSetU32(unsigned char *pRaw, unsigned int offset, uint32_t value)
{
    unsigned char *p = pRaw + offset;
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

extern "C" void QUORFISEntryDecode(const unsigned char *pRaw, QUORFISEntry *pEntry)
{
    // Exactly QUOR_FIS_NAME_SIZE bytes are copied, and no terminator is added here.
    std::memcpy(pEntry->szName, pRaw + QUOR_FIS_OFF_NAME, QUOR_FIS_NAME_SIZE);
    pEntry->ulFlashBase = QUORFISGetU32(pRaw, QUOR_FIS_OFF_FLASH_BASE);
    pEntry->ulMemBase = QUORFISGetU32(pRaw, QUOR_FIS_OFF_MEM_BASE);
    pEntry->ulSize = QUORFISGetU32(pRaw, QUOR_FIS_OFF_SIZE);
    pEntry->ulEntryPoint = QUORFISGetU32(pRaw, QUOR_FIS_OFF_ENTRY_POINT);
    pEntry->ulDataLength = QUORFISGetU32(pRaw, QUOR_FIS_OFF_DATA_LENGTH);
    pEntry->ulDescCksum = QUORFISGetU32(pRaw, QUOR_FIS_OFF_DESC_CKSUM);
    pEntry->ulFileCksum = QUORFISGetU32(pRaw, QUOR_FIS_OFF_FILE_CKSUM);
}

extern "C" void QUORFISEntryEncode(const QUORFISEntry *pEntry, unsigned char *pRaw)
{
    // Zeroing the whole entry first leaves every byte that no field covers at zero.
    std::memset(pRaw, 0, QUOR_FIS_ENTRY_SIZE);
    std::memcpy(pRaw + QUOR_FIS_OFF_NAME, pEntry->szName, QUOR_FIS_NAME_SIZE);
    QUORFISSetU32(pRaw, QUOR_FIS_OFF_FLASH_BASE, pEntry->ulFlashBase);
    QUORFISSetU32(pRaw, QUOR_FIS_OFF_MEM_BASE, pEntry->ulMemBase);
    QUORFISSetU32(pRaw, QUOR_FIS_OFF_SIZE, pEntry->ulSize);
    QUORFISSetU32(pRaw, QUOR_FIS_OFF_ENTRY_POINT, pEntry->ulEntryPoint);
    QUORFISSetU32(pRaw, QUOR_FIS_OFF_DATA_LENGTH, pEntry->ulDataLength);
    QUORFISSetU32(pRaw, QUOR_FIS_OFF_DESC_CKSUM, pEntry->ulDescCksum);
    QUORFISSetU32(pRaw, QUOR_FIS_OFF_FILE_CKSUM, pEntry->ulFileCksum);
}
