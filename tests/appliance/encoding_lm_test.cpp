// The LM hash on the unit's settings: the password is converted to the code page of the
// "codepage" setting before hashing.
#include <quor/encoding.h>
#include <quor/error.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/private_ns.h"

using quor::test::RunPrivate;

namespace {

std::string Lm(const char *pw)
{
    unsigned char out[16] = {};
    if (SLIBEncodingSmbLmHash(pw, out, sizeof out) != 0)
        return "failed";
    std::string s;
    char b[3];
    for (unsigned char c : out) {
        std::snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}

void SetCodePage(const char *lang)
{
    std::ofstream("/etc/quorinfo.conf", std::ios::trunc) << "hostname=\"unit\"\ncodepage=\"" << lang << "\"\n";
}

TEST(LmHash, PublishedVectorsAndCodePages)
{
    RunPrivate({"/etc"}, [] {
        SetCodePage("enu");
        // The published LM hashes of the empty password and of "password"; the rest were
        // checked against an independent DES.
        struct {
            const char *pw, *hash;
        } cases[] = {
            {"", "AAD3B435B51404EEAAD3B435B51404EE"},
            {"password", "E52CAC67419A9A224A3B108F3FA6CB6D"},
            {"PassWord", "E52CAC67419A9A224A3B108F3FA6CB6D"},
            {"PASSWORD", "E52CAC67419A9A224A3B108F3FA6CB6D"},
            {"ABCDEFGHIJKLMN", "E0C510199CC66ABD8C51EC214BEBDEA1"},
            {"abcdefghijklmno", "E0C510199CC66ABD8C51EC214BEBDEA1"}, // cut at 14 bytes
            {"\xC3\xA4rger", "C158C5BD61C7DAC7AAD3B435B51404EE"},    // "ärger" in Windows-1252
        };
        for (const auto &c : cases)
            EXPECT_EQ(Lm(c.pw), c.hash) << c.pw;

        // The same password under the UTF-8 setting hashes its UTF-8 bytes.
        SetCodePage("utf8");
        EXPECT_EQ(Lm("\xC3\xA4rger"), "52926D3E3CD46F0BAAD3B435B51404EE");
        EXPECT_EQ(Lm("password"), "E52CAC67419A9A224A3B108F3FA6CB6D");

        // No code page setting: no hash.
        std::ofstream("/etc/quorinfo.conf", std::ios::trunc) << "hostname=\"unit\"\n";
        EXPECT_EQ(Lm("password"), "failed");
        // A password too long for the conversion buffer gets no hash rather than a wrong one.
        SetCodePage("enu");
        EXPECT_EQ(Lm(std::string(200, 'a').c_str()), "failed");
    });
}

} // namespace
