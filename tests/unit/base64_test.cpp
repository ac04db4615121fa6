// The one-line Base64 codec of the rsync secrets and the stored form of backup passwords.
#include <quor/backup.h>
#include <quor/error.h>

#include <gtest/gtest.h>

#include <crypt.h>
#include <nettle/base64.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string reference(const std::vector<unsigned char> &data)
{
    std::string out(BASE64_ENCODE_RAW_LENGTH(data.size()), '\0');
    base64_encode_raw(out.data(), data.size(), data.data());
    return out;
}

// An empty vector has no storage; the encoder wants some address even for no bytes.
const unsigned char *data_or_empty()
{
    static const unsigned char none = 0;
    return &none;
}

} // namespace

TEST(Base64Encode, MatchesNettleForEveryLengthThatFits)
{
    std::mt19937 rng(18);
    std::uniform_int_distribution<int> byte(1, 255); // a zero opening a group ends the text
    for (int len = 0; len <= 1533; ++len) {
        std::vector<unsigned char> data(static_cast<std::size_t>(len));
        for (auto &b : data)
            b = static_cast<unsigned char>(byte(rng));
        // Zero bytes inside a group are data like any other.
        if (len % 3 == 0 && len >= 3)
            data[static_cast<std::size_t>(len) - 1] = 0;
        const char *got = SzBase64EncodeOneLine(len ? data.data() : data_or_empty(), len);
        ASSERT_NE(got, nullptr) << len;
        ASSERT_EQ(got, reference(data)) << len;
    }
    std::vector<unsigned char> tooLong(1534, 'x');
    SLIBErrorSetCode(0);
    EXPECT_EQ(SzBase64EncodeOneLine(tooLong.data(), 1534), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    // A long buffer holding a short text is fine: the text's end is the input's end.
    tooLong[3] = '\0';
    EXPECT_STREQ(SzBase64EncodeOneLine(tooLong.data(), 1534), "eHh4");
}

TEST(Base64Encode, TextsPassedWithTheirTerminator)
{
    const struct {
        const char *text;
        int length;
        const char *encoded;
    } cases[] = {
        {"abc", 4, "YWJj"},      // the terminator opens a group: not encoded
        {"abcd", 5, "YWJjZAA="}, // inside the last group: encoded with it
        {"ab", 3, "YWIA"},
        {"abcd", 4, "YWJjZA=="},
        {"", 1, ""},
        {"", 0, ""},
        {"abcdefgh", 9, "YWJjZGVmZ2gA"}, // eight characters and the zero: nine bytes, no padding
    };
    for (const auto &c : cases)
        EXPECT_STREQ(SzBase64EncodeOneLine(c.text, c.length), c.encoded) << c.text << "/" << c.length;
    char buffer[769] = "secret";
    EXPECT_STREQ(SzBase64EncodeOneLine(buffer, sizeof buffer), "c2VjcmV0");
    EXPECT_EQ(SzBase64EncodeOneLine(nullptr, 3), nullptr);
}

TEST(Base64Decode, ValidityAndBytes)
{
    const struct {
        const char *text;
        int valid;
        const char *bytes;
    } cases[] = {
        {"", 1, ""},
        {"YWJj", 1, "abc"},
        {"YWJjZA==", 1, "abcd"},
        {"YWJjZGU=", 1, "abcde"},
        {"YWI", 0, ""},          // not a whole group
        {"YWJjZA", 0, "abc"},    // groups before the broken end are decoded
        {"YW=j", 0, ""},         // "=" before the end of its group
        {"YWJ=ZGVm", 0, ""},     // "=" in a group that is not the last
        {"Y===", 0, ""},         // three "=" make no group
        {"YWJj ZA==", 0, "abc"}, // a blank is outside the alphabet
        {"YW-j", 0, ""},         // so is the URL-safe alphabet
        {"+/+/", 1, "\xfb\xff\xbf"},
        {"YWJjZB==", 1, "abcd"}, // the bits a padded group leaves over are not looked at
        {"YWJjZGX=", 1, "abcde"},
    };
    for (const auto &c : cases) {
        unsigned char out[16] = {};
        int capacity = sizeof out;
        EXPECT_EQ(SLIBBase64Decode(c.text, static_cast<int>(std::strlen(c.text)), out, &capacity), c.valid) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<std::size_t>(capacity)), c.bytes) << c.text;
    }
    // The room given bounds what is written, not what is checked.
    unsigned char two[2];
    int capacity = 2;
    EXPECT_EQ(SLIBBase64Decode("YWJjZA==", 8, two, &capacity), 1);
    EXPECT_EQ(capacity, 2);
    EXPECT_EQ(SLIBBase64Decode("YWJj\0ZA=", 8, two, &capacity), 0) << "a NUL inside the text";
}

TEST(Base64Decode, ReadsBackWhatTheEncoderWrote)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int len = 0; len <= 1533; len += 7) {
        std::vector<unsigned char> data(static_cast<std::size_t>(len));
        for (auto &b : data)
            b = static_cast<unsigned char>(byte(rng));
        const std::string text = SzBase64EncodeOneLine(len ? data.data() : data_or_empty(), len);
        std::vector<unsigned char> back(data.size() + 3);
        int capacity = static_cast<int>(back.size());
        ASSERT_EQ(SLIBBase64Decode(text.c_str(), static_cast<int>(text.size()), back.data(), &capacity), 1) << len;
        back.resize(static_cast<std::size_t>(capacity));
        EXPECT_EQ(back, data) << len;
    }
}

TEST(NetBkpCryptPass, TraditionalDesWithTheFixedSalt)
{
    char out[64];
    ASSERT_EQ(QUORNetBkpCryptPass("s3cret", out, sizeof out), 0);
    EXPECT_EQ(std::strlen(out), 13u);
    EXPECT_EQ(std::strncmp(out, "we", 2), 0);
    // Only the first two salt characters count: a peer checks with crypt(password, stored).
    crypt_data data{};
    EXPECT_STREQ(crypt_r("s3cret", out, &data), out);
    EXPECT_STREQ(crypt_r("s3cret", "we", &data), out);

    char small[5] = "xxxx";
    ASSERT_EQ(QUORNetBkpCryptPass("s3cret", small, sizeof small), 0);
    EXPECT_EQ(std::string(small), std::string(out, 4));
    EXPECT_EQ(QUORNetBkpCryptPass(nullptr, out, sizeof out), -1);
    EXPECT_EQ(QUORNetBkpCryptPass("x", nullptr, 4), -1);
    EXPECT_EQ(QUORNetBkpCryptPass("x", out, -1), -1);
}

TEST(NetBackupIsBackupAccount, TheThreeNamesInAnyCase)
{
    for (const char *name : {"root", "ADMIN", "Rsync"})
        EXPECT_EQ(NetBackupIsBackupAccount(name), 1) << name;
    for (const char *name : {"roots", "", "guest"})
        EXPECT_EQ(NetBackupIsBackupAccount(name), 0) << name;
    EXPECT_EQ(NetBackupIsBackupAccount(nullptr), 0);
}
