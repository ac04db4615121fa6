// Request numbers and the FIS entry's byte layout, independent of any device.
#include "mtd/mtd.h"

#include <gtest/gtest.h>
#include <mtd/mtd-abi.h>

#include <array>
#include <cstring>

namespace {

// The unit's kernel (32-bit PowerPC) packs direction, size, type and number differently from
// x86: 3 direction bits at 29 (read 2, write 4) and 13 size bits.
uint32_t PowerPcEncoding(unsigned long hostCode)
{
    uint32_t dir = 0;
    if (_IOC_DIR(hostCode) & _IOC_READ)
        dir |= 2;
    if (_IOC_DIR(hostCode) & _IOC_WRITE)
        dir |= 4;
    return (dir << 29) | (static_cast<uint32_t>(_IOC_SIZE(hostCode)) << 16) |
           (static_cast<uint32_t>(_IOC_TYPE(hostCode)) << 8) | static_cast<uint32_t>(_IOC_NR(hostCode));
}

TEST(MtdEncoding, RequestNumbersMatchTheUnitsTable)
{
    struct Case {
        const char *name;
        unsigned long host;
        uint32_t unit;
    } cases[] = {
        {"MEMGETINFO", QUOR_MEMGETINFO, 0x40204D01},
        {"MEMERASE", QUOR_MEMERASE, 0x80084D02},
        {"MEMLOCK", QUOR_MEMLOCK, 0x80084D05},
        {"MEMUNLOCK", QUOR_MEMUNLOCK, 0x80084D06},
        {"set geometry", QUOR_MTD_SET_GEOMETRY, 0x80084D16},
        {"modify FIS entry", QUOR_MTD_MODIFY_FIS_ENTRY, 0x801C4D17},
        {"MSys format", QUOR_MSYS_FORMAT, 0x80044D18},
        {"MSys partition", QUOR_MSYS_PARTITION, 0x80044D19},
        {"MSys table", QUOR_MSYS_GET_TABLE, 0x40044D1A},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PowerPcEncoding(c.host), c.unit) << c.name;
}

TEST(MtdEncoding, StandardCallsSpeakTheHostKernelsEncoding)
{
    EXPECT_EQ(QUOR_MEMGETINFO, static_cast<unsigned long>(MEMGETINFO));
    EXPECT_EQ(QUOR_MEMERASE, static_cast<unsigned long>(MEMERASE));
    EXPECT_EQ(QUOR_MEMLOCK, static_cast<unsigned long>(MEMLOCK));
    EXPECT_EQ(QUOR_MEMUNLOCK, static_cast<unsigned long>(MEMUNLOCK));
    EXPECT_EQ(sizeof(QUORMTDInfo), sizeof(mtd_info_user));
    EXPECT_EQ(offsetof(QUORMTDInfo, size), offsetof(mtd_info_user, size));
    EXPECT_EQ(offsetof(QUORMTDInfo, erasesize), offsetof(mtd_info_user, erasesize));
}

// A hand-made "RedBoot Config" entry, byte for byte.
std::array<unsigned char, 256> HandMadeEntry()
{
    std::array<unsigned char, 256> raw{};
    std::memcpy(raw.data(), "RedBoot Config", 14);
    const unsigned char numbers[] = {
        0xFF, 0xEE, 0x00, 0x00, // flash base
        0xFF, 0xEE, 0x00, 0x00, // memory base
        0x00, 0x01, 0x00, 0x00, // size
        0x00, 0x00, 0x00, 0x10, // entry point
        0x00, 0x00, 0x06, 0x02, // data length
    };
    std::memcpy(raw.data() + 16, numbers, sizeof numbers);
    raw[248] = 0xDE, raw[249] = 0xAD, raw[250] = 0xBE, raw[251] = 0xEF;
    raw[252] = 0x01, raw[253] = 0x02, raw[254] = 0x03, raw[255] = 0x04;
    return raw;
}

TEST(MtdEncoding, FisEntryDecodesFieldByFieldBigEndian)
{
    auto raw = HandMadeEntry();
    QUORFISEntry e;
    QUORFISEntryDecode(raw.data(), &e);
    EXPECT_STREQ(e.szName, "RedBoot Config");
    EXPECT_EQ(e.ulFlashBase, 0xFFEE0000u);
    EXPECT_EQ(e.ulMemBase, 0xFFEE0000u);
    EXPECT_EQ(e.ulSize, 0x00010000u);
    EXPECT_EQ(e.ulEntryPoint, 0x10u);
    EXPECT_EQ(e.ulDataLength, 0x602u);
    EXPECT_EQ(e.ulDescCksum, 0xDEADBEEFu);
    EXPECT_EQ(e.ulFileCksum, 0x01020304u);

    std::array<unsigned char, 256> again;
    again.fill(0xAA); // the unused bytes must come out zero
    QUORFISEntryEncode(&e, again.data());
    EXPECT_EQ(again, raw);
}

TEST(MtdEncoding, FisFieldAccessOnRawRecords)
{
    auto raw = HandMadeEntry();
    EXPECT_EQ(QUORFISGetU32(raw.data(), QUOR_FIS_OFF_DATA_LENGTH), 0x602u);
    QUORFISSetU32(raw.data(), QUOR_FIS_OFF_SIZE, 0x000D0000);
    EXPECT_EQ(raw[24], 0x00);
    EXPECT_EQ(raw[25], 0x0D);
    EXPECT_EQ(raw[26], 0x00);
    EXPECT_EQ(raw[27], 0x00);
}

} // namespace

// The walk stops at the end record or at the last whole record, finds names in any case, and a
// name that fills its 16 bytes comes out whole.
TEST(MtdEncoding, DirectoryWalkAndLookup)
{
    std::array<unsigned char, 3 * QUOR_FIS_ENTRY_SIZE + 100> image;
    image.fill(0xFF);
    const char *names[] = {"zImage", "RedBoot Config16"};
    for (int i = 0; i < 2; ++i) {
        QUORFISEntry e{};
        std::memcpy(e.szName, names[i], std::strlen(names[i]));
        e.ulSize = 0x10000u * (i + 1);
        QUORFISEntryEncode(&e, image.data() + i * QUOR_FIS_ENTRY_SIZE);
    }
    QUORFISDirectory dir = QUORFISDirFromImage(image.data(), image.size());
    EXPECT_EQ(dir.nEntries, 2);
    EXPECT_EQ(QUORFISDirFind(dir, "ZIMAGE"), 0);
    EXPECT_EQ(QUORFISDirFind(dir, "redboot config16"), 1);
    EXPECT_EQ(QUORFISDirFind(dir, "rd.gz"), -1);
    EXPECT_EQ(QUORFISDirFind(dir, nullptr), -1);
    char name[QUOR_FIS_NAME_SIZE + 1];
    QUORFISEntryName(QUORFISDirEntry(dir, 1), name);
    EXPECT_STREQ(name, "RedBoot Config16");
    EXPECT_EQ(QUORFISGetU32(QUORFISDirEntry(dir, 1), QUOR_FIS_OFF_SIZE), 0x20000u);

    // No end record: only whole records count.
    EXPECT_EQ(QUORFISDirFromImage(image.data(), QUOR_FIS_ENTRY_SIZE + 255).nEntries, 1);
    EXPECT_EQ(QUORFISDirFromImage(nullptr, 0).nEntries, 0);
}
