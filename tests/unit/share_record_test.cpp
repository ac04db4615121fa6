// Share records without the fixed paths: the compact copy and its refusals, the stored form
// byte for byte, damaged stored forms, and the section and share kinds.
#include <quor/error.h>
#include <quor/share.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ShareRecord's string fields are non-const char pointers, hence the casts. The record only points
// at literals and is read, never freed.
ShareRecord Plain(const char *name = "docs", const char *path = "/volume1/docs")
{
    ShareRecord r{};
    r.szName = const_cast<char *>(name);
    r.szComment = const_cast<char *>("Team files");
    r.szPath = const_cast<char *>(path);
    r.szInvalidUsers = const_cast<char *>("");
    r.szWriteList = const_cast<char *>("alice,@staff");
    r.szReadList = const_cast<char *>("bob");
    r.fType = QUOR_SHARE_READ_ONLY;
    r.browseable = 1;
    r.ftpDisable = QUOR_SHARE_FTP_DISABLE_MODIFY;
    return r;
}

// Reads four bytes as a big-endian 32-bit word, independent of the host's byte order.
std::uint32_t Be32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

// A name of 1 to 32 characters is accepted, and 33 is refused. Names may not begin with a space or
// a dash, end with a space or contain ']'. A path must begin with '/'. A line break in the path or
// comment is a parameter error rather than a name or path error.
TEST(ShareRecord, AllocRefusals)
{
    const struct {
        const char *name, *path, *comment;
        int code;
    } cases[] = {
        {"docs", "/v/docs", "ok", 0},
        {"a.b-c_d 1", "/v", "", 0},
        {"docs", "v/docs", "", QUOR_ERR_BAD_PATH},
        {"docs", "", "", QUOR_ERR_BAD_PATH},
        {"", "/v", "", QUOR_ERR_BAD_SHARE_NAME},
        {" docs", "/v", "", QUOR_ERR_BAD_SHARE_NAME},
        {"-docs", "/v", "", QUOR_ERR_BAD_SHARE_NAME},
        {"docs ", "/v", "", QUOR_ERR_BAD_SHARE_NAME},
        {"do]cs", "/v", "", QUOR_ERR_BAD_SHARE_NAME},
        {"docs", "/v/x\n[evil]\npath=/", "", QUOR_ERR_BAD_PARAMETER},
        {"docs", "/v", "x\r\nwriteable=yes", QUOR_ERR_BAD_PARAMETER},
        {"abcdefghijklmnopqrstuvwxyz012345", "/v", "", 0},
        {"abcdefghijklmnopqrstuvwxyz0123456", "/v", "", QUOR_ERR_BAD_SHARE_NAME},
    };
    for (const auto &c : cases) {
        ShareRecord r = Plain(c.name, c.path);
        r.szComment = const_cast<char *>(c.comment);
        SLIBErrorSetCode(0);
        PShareRecord p = QUORShareAlloc(&r);
        EXPECT_EQ(p != nullptr, c.code == 0) << c.name << " " << c.path;
        if (c.code)
            EXPECT_EQ(SLIBErrorGet(), c.code) << c.name << " " << c.path;
        else
            EXPECT_STREQ(p->szPath, c.path);
        // std::free alone releases an accepted result, and is a no-op for the null returned on
        // refusal.
        std::free(p);
    }
    ShareRecord r = Plain();
    r.fType = -1;
    EXPECT_EQ(QUORShareAlloc(&r), nullptr);
    r = Plain();
    r.szComment = nullptr;
    PShareRecord p = QUORShareAlloc(&r);
    ASSERT_NE(p, nullptr);
    // A null comment is stored as an empty string.
    EXPECT_STREQ(p->szComment, "");
    std::free(p);
}

// The stored form is read the same by the 32-bit big-endian unit and a 64-bit little-endian
// host: fixed words, big-endian, offsets from the record.
TEST(ShareRecord, PackedFormIsBigEndianWithOffsets)
{
    ShareRecord r = Plain();
    void *buf = nullptr;
    int cb = 0;
    int len = QUORShareDBPack(&r, &buf, &cb);
    // The string lengths with their NULs are: "docs" 5, "Team files" 11, "/volume1/docs" 14, "" 1,
    // "alice,@staff" 13 and "bob" 4.
    const int strings = 5 + 11 + 14 + 1 + 13 + 4;
    // A leading zero word precedes a 44-byte header of 11 words, followed by the strings.
    ASSERT_EQ(len, 4 + 44 + strings);
    const unsigned char *b = static_cast<const unsigned char *>(buf);
    EXPECT_EQ(Be32(b), 0u);
    const unsigned char *rec = b + 4;
    const char *expect[6] = {"docs", "Team files", "/volume1/docs", "", "alice,@staff", "bob"};
    for (int i = 0; i < 6; ++i) {
        std::uint32_t off = Be32(rec + 4 * i);
        ASSERT_GE(off, 44u);
        ASSERT_LT(off, static_cast<std::uint32_t>(len - 4));
        EXPECT_STREQ(reinterpret_cast<const char *>(rec + off), expect[i]);
    }
    // Strings run backwards from the end: the name last.
    EXPECT_EQ(Be32(rec), static_cast<std::uint32_t>(len - 4 - 5));
    // Header words 6 to 10 hold fType, browseable, ftpDisable, the total length including the lead
    // word, and the record length without it.
    EXPECT_EQ(Be32(rec + 24), 1u);
    EXPECT_EQ(Be32(rec + 28), 1u);
    EXPECT_EQ(Be32(rec + 32), 2u);
    EXPECT_EQ(Be32(rec + 36), static_cast<std::uint32_t>(len));
    EXPECT_EQ(Be32(rec + 40), static_cast<std::uint32_t>(len - 4));

    // A fixed record, written out byte by byte, unpacks on any host.
    std::vector<unsigned char> fixed = {0, 0, 0, 0};
    // Appends v as four big-endian bytes.
    auto word = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            fixed.push_back(static_cast<unsigned char>(v >> s));
    };
    // strings at 44: "x\0" "/p\0" and four empty ones sharing one NUL at 49
    for (std::uint32_t off : {44u, 49u, 46u, 49u, 49u, 49u})
        word(off);
    word(4);
    word(0);
    word(7);
    // The record is 44 header bytes plus 6 string bytes, which is 50, or 54 with the lead word.
    word(4 + 50);
    word(50);
    for (char c : std::string("x\0/p\0\0", 6))
        fixed.push_back(static_cast<unsigned char>(c));
    PShareRecord u = nullptr;
    ASSERT_EQ(QUORShareDBUnPack(fixed.data(), static_cast<int>(fixed.size()), &u), 0);
    EXPECT_STREQ(u->szName, "x");
    EXPECT_STREQ(u->szPath, "/p");
    EXPECT_STREQ(u->szComment, "");
    EXPECT_EQ(u->fType, 4);
    EXPECT_EQ(u->browseable, 0);
    EXPECT_EQ(u->ftpDisable, 7);

    // Round trip, reusing and growing the block.
    ASSERT_EQ(QUORShareDBUnPack(buf, len, &u), 0);
    EXPECT_STREQ(u->szName, "docs");
    EXPECT_STREQ(u->szWriteList, "alice,@staff");
    EXPECT_EQ(u->ftpDisable, QUOR_SHARE_FTP_DISABLE_MODIFY);
    EXPECT_GE(u->cbAlloc, u->cbSize);
    std::free(u);
    std::free(buf);
}

TEST(ShareRecord, DamagedStoredFormsAreRefused)
{
    ShareRecord r = Plain();
    void *buf = nullptr;
    int cb = 0;
    int len = QUORShareDBPack(&r, &buf, &cb);
    ASSERT_GT(len, 48);
    std::vector<unsigned char> good(static_cast<unsigned char *>(buf), static_cast<unsigned char *>(buf) + len);
    std::free(buf);
    struct Damage {
        const char *what;
        // The sample from Plain is 4+44+48 = 96 bytes, so every cut and offset below falls inside
        // it.
        int cut; // bytes kept (0: all)
        int at;  // byte to change (-1: none)
        unsigned char v;
    } cases[] = {
        {"truncated", len - 1, -1, 0},
        {"header only", 47, -1, 0},
        {"lead word", 0, 3, 1},
        {"offset past the end", 0, 4 + 3, 0xFF},
        {"offset into the header", 0, 4 + 3, 8},
        {"negative fType", 0, 4 + 24, 0x80},
        {"length word", 0, 4 + 39, 0},
    };
    for (const auto &d : cases) {
        std::vector<unsigned char> bad = good;
        if (d.cut)
            bad.resize(static_cast<std::size_t>(d.cut));
        if (d.at >= 0)
            bad[static_cast<std::size_t>(d.at)] = d.v;
        PShareRecord u = nullptr;
        SLIBErrorSetCode(0);
        EXPECT_EQ(QUORShareDBUnPack(bad.data(), static_cast<int>(bad.size()), &u), -1) << d.what;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_RECORD_FORMAT) << d.what;
        std::free(u);
    }
    // The last string without its NUL.
    std::vector<unsigned char> bad = good;
    // The final byte is the read list's NUL, so overwriting it leaves the last string unterminated
    // inside the buffer.
    bad.back() = 'x';
    PShareRecord u = nullptr;
    EXPECT_EQ(QUORShareDBUnPack(bad.data(), static_cast<int>(bad.size()), &u), -1);
    std::free(u);
}

TEST(ShareRecord, SectionAndShareKinds)
{
    const struct {
        const char *name;
        int section, kind;
    } cases[] = {
        {"global", 1, 1},     {"GLOBAL", 1, 1},     {"home", 1, 1},      {"Printers", 1, 1},
        {"homes", 1, 1},      {"usbshare1", 0, 2},  {"usbshare", 0, 2},  {"usbshare12", 0, 2},
        {"usbsharex", 0, 1},  {"usbshare1a", 0, 1}, {"usbbackup", 0, 2}, {"satashare", 0, 4},
        {"satabackup", 0, 4}, {"satashare1", 0, 1}, {"USBSHARE1", 0, 1}, {"docs", 0, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QUORShareSectionTypeGet(c.name), c.section) << c.name;
        EXPECT_EQ(QUORShareKindGet(c.name), c.kind) << c.name;
    }
}
