// The user records, name rule, hashing and the line formats of the four account files,
// without the fixed paths (those are exercised in tests/appliance/user_test.cpp).
#include <quor/error.h>
#include <quor/user.h>

#include "user/user_internal.h"

#include <gtest/gtest.h>

#include <crypt.h>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace quor::user;

// Passing the same &u again refills that record and grows it when the strings need more room; the
// result is released with free.
TEST(UserRecord, AllocFillsGrowsAndRefusesItsOwnStrings)
{
    PUserRecord u = nullptr;
    // A null password and a null mail come back as empty strings, and a name without a backslash
    // gives a local user.
    ASSERT_EQ(QUORUserAlloc(&u, "bob", nullptr, 1030, 100, "d", "/h", "/bin/sh", -1, 1, nullptr, 4), 0);
    EXPECT_STREQ(u->szName, "bob");
    EXPECT_STREQ(u->szPasswd, "");
    EXPECT_STREQ(u->szMail, "");
    EXPECT_EQ(u->type, QUOR_USER_TYPE_LOCAL);
    EXPECT_EQ(u->cannotChangePasswd, 1);
    std::string longDesc(5000, 'x');
    // A backslash in the name makes a domain user, and the 5000-character description makes the
    // record grow past sizeof(UserRecord) + 5000.
    ASSERT_EQ(QUORUserAlloc(&u, "DOM\\carol", "pw", -1, -1, longDesc.c_str(), "", "", 5, 0, "m", 0), 0);
    EXPECT_EQ(u->type, QUOR_USER_TYPE_DOMAIN);
    EXPECT_EQ(std::strlen(u->szDescription), 5000u);
    EXPECT_GE(u->cbSize, static_cast<int>(sizeof(UserRecord) + 5000));
    // A string that points into the record being refilled is refused with QUOR_ERR_BAD_PARAMETER,
    // and an empty name is refused too.
    EXPECT_EQ(QUORUserAlloc(&u, u->szName, "pw", 1, 1, "", "", "", 0, 0, "", 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(QUORUserAlloc(&u, "", "pw", 1, 1, "", "", "", 0, 0, "", 0), -1);
    std::free(u);
}

TEST(UserRecord, NameRule)
{
    // The limit is 64 characters, not bytes, and a name may not start with a space or hyphen or
    // end with a space, and may not hold a colon, new line, backslash or at sign.
    const struct {
        std::string name;
        int valid;
    } cases[] = {
        {"alice", 1},
        {"a.b-c_d 1", 1},
        {"J\xC3\xBCrgen", 1},
        {std::string(64, 'x'), 1},
        {std::string(64, 'x') + "y", 0},
        {std::string(32, 'x') + std::string(32 * 2, '\xC3'), 0},
        {"", 0},
        {" a", 0},
        {"-a", 0},
        {"a ", 0},
        {"a:b", 0},
        {"a\nb", 0},
        {"a\\b", 0},
        {"a@b", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QUORUserNameIsValid(c.name.c_str()), c.valid) << c.name;
    // 64 two-byte characters are 64 characters.
    std::string wide;
    // Each of these characters is two bytes, so the name is 128 bytes long.
    for (int i = 0; i < 64; ++i)
        wide += "\xC3\xA9";
    EXPECT_EQ(QUORUserNameIsValid(wide.c_str()), 1);
}

TEST(UserRecord, Md5CryptSalts)
{
    const char *fresh = SzSDKIWrapMD5Encrypt("pw", "");
    ASSERT_NE(fresh, nullptr);
    std::string a = fresh;
    EXPECT_EQ(a.compare(0, 3, "$1$"), 0);
    // An empty salt draws a fresh 8-character one: "$1$" comes first, the salt sits at positions 3
    // to 10, and the '$' at 11 closes it.
    EXPECT_EQ(a.find('$', 3), 11u);
    EXPECT_STREQ(crypt("pw", a.c_str()), a.c_str());
    EXPECT_NE(std::string(SzSDKIWrapMD5Encrypt("pw", "")), a) << "a new salt every time";
    // A stored hash as the salt verifies the password; a bare salt gets the prefix.
    EXPECT_EQ(std::string(SzSDKIWrapMD5Encrypt("pw", a.c_str())), a);
    EXPECT_EQ(std::string(SzSDKIWrapMD5Encrypt("pw", "abcdefgh")).compare(0, 12, "$1$abcdefgh$"), 0);
    EXPECT_EQ(SzSDKIWrapMD5Encrypt(nullptr, ""), nullptr);
    // A string counts as an MD5 hash only when the "$1$" prefix, the salt and the '$' after the
    // salt are all present.
    EXPECT_EQ(QUORUserIsPasswdMD5Encrypt("$1$abcdefgh$x"), 1);
    EXPECT_EQ(QUORUserIsPasswdMD5Encrypt("$1$abcdefgh"), 0);
}

TEST(UserLines, ParsersOfTheFourFiles)
{
    PasswdLine p;
    // A passwd line needs exactly seven fields, so a line with six or eight fails to parse.
    EXPECT_TRUE(parse_passwd("bob:x:1030:100:a;,b:/h:/bin/sh", p));
    EXPECT_EQ(p.uid, "1030");
    EXPECT_EQ(p.shell, "/bin/sh");
    EXPECT_FALSE(parse_passwd("bob:x:1030:100:/h:/bin/sh", p));
    EXPECT_FALSE(parse_passwd("bob:x:1030:100:a:b:/h:/bin/sh", p));

    ShadowLine s;
    ASSERT_TRUE(parse_shadow("bob:$1$h:19000:100000:99999:7::20000:", s));
    EXPECT_EQ(s.min, 100000);
    EXPECT_EQ(s.expire, 20000);
    ASSERT_TRUE(parse_shadow("bob:*:19000:::7:::", s));
    EXPECT_TRUE(s.min >= s.max) << "empty minimum and maximum read as cannot change";
    EXPECT_EQ(s.expire, -1);
    // A line with eight fields instead of nine is refused.
    EXPECT_FALSE(parse_shadow("bob:*:19000:0:99999:7::", s));

    SmbLine m;
    // An smb line must end with a colon, so the same line without it fails to parse.
    ASSERT_TRUE(parse_smb("bob:1030:AA:BB:[U          ]:LCT-00000001:", m));
    EXPECT_EQ(m.lm, "AA");
    EXPECT_EQ(m.nt, "BB");
    EXPECT_FALSE(parse_smb("bob:1030:AA:BB:[U          ]:LCT-00000001", m));

    MiscLine c;
    // The mail field takes the rest of the line, colons included; "12x" keeps only its leading
    // digits and has no mail field.
    ASSERT_TRUE(parse_misc("bob:7:a@b:c", c));
    EXPECT_EQ(c.privilege, 7);
    EXPECT_EQ(c.mail, "a@b:c");
    ASSERT_TRUE(parse_misc("bob:12x", c));
    EXPECT_EQ(c.privilege, 12);
    EXPECT_FALSE(c.hasMail);
    EXPECT_FALSE(parse_misc("bob", c));
}

TEST(UserLines, WrittenFormatsReadBack)
{
    // A fourth argument of 1 writes a minimum of 100000, which is above the maximum of 99999; an
    // expiry of -1 leaves its field empty.
    EXPECT_STREQ(format_shadow("bob", "H", 19000, 1, -1).get(), "bob:H:19000:100000:99999:7:::");
    EXPECT_STREQ(format_shadow("bob", "H", 19000, 0, 20000).get(), "bob:H:19000:0:99999:7::20000:");
    // The last-change time is written as eight uppercase hex digits after "LCT-".
    EXPECT_STREQ(format_smb("bob", 1030, "AA", "BB", 0x5F00ABCD).get(), "bob:1030:AA:BB:[U          ]:LCT-5F00ABCD:");
    EXPECT_STREQ(format_misc("bob", 3, "").get(), "bob:3:");

    PUserRecord u = nullptr;
    ASSERT_EQ(QUORUserAlloc(&u, "bob", "", 1030, 100, "a:b;c", "/h", "/bin/sh", -1, 0, "", 0), 0);
    char *buf = nullptr;
    int cb = 0;
    // Packing writes 'x' as the password and escapes the description, with ':' becoming ";," and
    // ';' becoming ";;", so "a:b;c" gives "a;,b;;c"; the returned length counts the terminator.
    int len = QUORUserDBPack(u, &buf, &cb);
    ASSERT_GT(len, 0);
    EXPECT_STREQ(buf, "bob:x:1030:100:a;,b;;c:/h:/bin/sh");
    EXPECT_EQ(len, static_cast<int>(std::strlen(buf)) + 1);
    struct passwd pw;
    ASSERT_EQ(QUORUserDBUnpackPasswd(buf, &pw), 0);
    EXPECT_STREQ(pw.pw_name, "bob");
    EXPECT_EQ(pw.pw_uid, 1030u);
    // Unpacking keeps the description in its escaped form.
    EXPECT_STREQ(pw.pw_gecos, "a;,b;;c");
    EXPECT_STREQ(pw.pw_shell, "/bin/sh");
    char sh[] = "bob:H:19000::99999:7:::";
    struct spwd sp;
    ASSERT_EQ(QUORUserDBUnpackShadow(sh, &sp), 0);
    EXPECT_STREQ(sp.sp_pwdp, "H");
    EXPECT_EQ(sp.sp_min, -1);
    EXPECT_EQ(sp.sp_max, 99999);
    // A uid that is not a number fails the unpack.
    char bad[] = "bob:x:abc:100:::";
    EXPECT_EQ(QUORUserDBUnpackPasswd(bad, &pw), -1);
    std::free(buf);
    std::free(u);
}
