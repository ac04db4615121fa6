// The code page setting read from the unit's settings file ("/etc/quorinfo.conf"), in a
// private namespace. The conversions themselves are tested in tests/unit/unicode_test.cpp.
#include <quor/error.h>
#include <quor/unicode.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/private_ns.h"

TEST(Unicode, CodePageComesFromTheSettingsFile)
{
    quor::test::RunPrivate({"/etc"}, [] {
        std::ofstream("/etc/quorinfo.conf") << "hostname=\"unit\"\ncodepage=\"RUS\"\ncodepage_mediaservice=\"jpn\"\n";
        int cp = -7;
        EXPECT_EQ(QUORConfCodePageGet(1, &cp), 0);
        EXPECT_EQ(cp, 14);
        EXPECT_EQ(QUORConfCodePageGet(2, &cp), 0);
        EXPECT_EQ(cp, 8);
        EXPECT_EQ(QUORConfCodePageGet(4, &cp), 0);
        EXPECT_EQ(cp, 9);
        EXPECT_EQ(QUORConfCodePageGet(1, nullptr), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);

        std::ofstream("/etc/quorinfo.conf") << "codepage=\"klingon\"\n";
        cp = -7;
        EXPECT_EQ(QUORConfCodePageGet(1, &cp), -1);
        EXPECT_EQ(QUORConfCodePageGet(4, &cp), -1); // absent key
        EXPECT_EQ(cp, -7);
    });
}
