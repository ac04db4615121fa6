// NT hash, the scrambler and the local date. The LM hash reads the unit's code page setting
// and is tested on the simulated unit's files (tests/appliance/encoding_lm_test.cpp).
#include <gtest/gtest.h>

#include <quor/encoding.h>
#include <quor/error.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

std::string Hex(const unsigned char *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

std::string Nt(const char *pw)
{
    unsigned char out[16] = {};
    if (SLIBEncodingSmbMd4Hash(pw, out, sizeof out) != 0)
        return "failed";
    return Hex(out, sizeof out);
}

TEST(NtHash, PublishedVectors)
{
    // Published NT hashes; the others were checked against an independent MD4 over UTF-16LE.
    struct {
        const char *pw, *hash;
    } cases[] = {
        {"", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"password", "8846F7EAEE8FB117AD06BDD830B7586C"},
        {"PassWord", "593CD653429408F9928045FFA1AD2443"},
        {"ABCDEFGHIJKLMN", "62114FB06D58E1D441E8D145BA01F528"},
        {"ABCDEFGHIJKLMNO", "8851D757D30401609996D3AFA8E130C5"},
        {"\xC3\x84rger", "7D737E2001FF6187DBED339BC7CC4A6C"}, // two-byte character
        {"\xE2\x82\xAC", "030926B781938DB4365D46ADC7CFBCB8"}, // three-byte character (euro sign)
    };
    for (const auto &c : cases)
        EXPECT_EQ(Nt(c.pw), c.hash) << c.pw;
}

TEST(NtHash, DecodingRule)
{
    // Overlong forms are the characters they spell; case matters; 127 units are used.
    EXPECT_EQ(Nt("\xC1\xA1"), Nt("a"));
    EXPECT_EQ(Nt("\xE0\x81\xA1"), Nt("a"));
    EXPECT_NE(Nt("password"), Nt("PASSWORD"));
    EXPECT_EQ(Nt(std::string(127, 'a').c_str()), "D2ECF84D0BFD02B60DAB8BCB1CC13253");
    EXPECT_EQ(Nt(std::string(200, 'a').c_str()), Nt(std::string(127, 'a').c_str()));

    const char *bad[] = {"\xF0\x9F\x98\x80", "ab\x80", "\xC3", "\xE2\x82", "\xFF", "x\xC3(y"};
    for (const char *pw : bad) {
        unsigned char out[16];
        EXPECT_EQ(SLIBEncodingSmbMd4Hash(pw, out, sizeof out), -1)
            << Hex(reinterpret_cast<const unsigned char *>(pw), std::strlen(pw));
    }
}

TEST(NtHash, Arguments)
{
    unsigned char out[16];
    EXPECT_EQ(SLIBEncodingSmbMd4Hash("password", out, 15), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(SLIBEncodingSmbMd4Hash(nullptr, out, 16), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBEncodingSmbMd4Hash("x", nullptr, 16), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    // The size check comes before the code page is read: it fails the same on any host.
    EXPECT_EQ(SLIBEncodingSmbLmHash("password", out, 15), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BUFFER_TOO_SMALL);
}

TEST(StrCrypt, ScramblingTwiceRestores)
{
    for (std::string text : {std::string("a"), std::string("secret password"), std::string(700, 'x')}) {
        std::string scrambled(text.size() + 1, '\x55'), back(text.size() + 1, '\x55');
        ASSERT_EQ(QUORStrCrypt(text.c_str(), scrambled.data(), static_cast<int>(scrambled.size())), 0);
        EXPECT_NE(scrambled.substr(0, text.size()), text);
        EXPECT_EQ(scrambled.back(), '\0'); // the rest of the output is cleared
        ASSERT_EQ(QUORStrCryptBuf(scrambled.data(), static_cast<int>(text.size()), back.data(),
                                  static_cast<int>(back.size())),
                  0);
        EXPECT_EQ(back.substr(0, text.size()), text);
        // In place, as a reader of a stored value does it.
        ASSERT_EQ(QUORStrCryptBuf(scrambled.data(), static_cast<int>(text.size()), scrambled.data(),
                                  static_cast<int>(scrambled.size())),
                  0);
        EXPECT_EQ(scrambled.substr(0, text.size()), text);
    }
    // Fixed parameters: the same text always scrambles the same way.
    char a[16], b[16];
    ASSERT_EQ(QUORStrCrypt("abc", a, sizeof a), 0);
    ASSERT_EQ(QUORStrCrypt("abc", b, sizeof b), 0);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

TEST(StrCrypt, Arguments)
{
    char out[4];
    SLIBErrorSetCode(0);
    EXPECT_EQ(QUORStrCrypt(nullptr, out, sizeof out), -1);
    EXPECT_EQ(QUORStrCrypt("abc", nullptr, 4), -1);
    EXPECT_EQ(SLIBErrorGet(), 0); // no toolkit code for these
    EXPECT_EQ(QUORStrCrypt("abcd", out, sizeof out), -1);
    EXPECT_EQ(QUORStrCrypt("abc", out, sizeof out), 0);
}

TEST(TimeDate, LocalTimeFields)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    int t[6];
    for (int attempt = 0; attempt < 3; ++attempt) {
        time_t before = time(nullptr);
        ASSERT_EQ(SLIBTimeDateGet(t), 0);
        if (time(nullptr) != before)
            continue;
        struct tm tm {};
        gmtime_r(&before, &tm);
        EXPECT_EQ(t[0], tm.tm_year + 1900);
        EXPECT_EQ(t[1], tm.tm_mon + 1);
        EXPECT_EQ(t[2], tm.tm_mday);
        EXPECT_EQ(t[3], tm.tm_hour);
        EXPECT_EQ(t[4], tm.tm_min);
        EXPECT_EQ(t[5], tm.tm_sec);
        break;
    }
    EXPECT_EQ(SLIBTimeDateGet(nullptr), -1);
}

} // namespace
