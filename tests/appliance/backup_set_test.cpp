// Backup set files: reading every set, writing one, and what must never happen to them.
#include <quor/backup.h>
#include <quor/error.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

namespace {

// Wraps a single QUORBackupConfGetAll call for network sets, so each test frees the array with the
// same count and type it was read with, even when an ASSERT leaves the lambda early.
struct NetSets {
    void **sets = nullptr;
    int count = -1;
    // count is what GetAll returns: the number of sets read, 0 when there is no file, or -1 for a
    // type it refuses, as the first test shows.
    NetSets() { count = QUORBackupConfGetAll(BACKUP_TYPE_NETBKP, &sets); }
    ~NetSets() { QUORBackupConfFreeAll(sets, count, BACKUP_TYPE_NETBKP); }
    // There is no bounds check here, so each caller ASSERTs count before indexing.
    NetBkpSet *operator[](int i) const { return static_cast<NetBkpSet *>(sets[i]); }
};

// Only pointers are stored, never copies, so the caller's pass buffer must outlive the returned
// set. lastBkpStatus -1 and serverType 2 are the values the rename test expects to read back after
// a write.
NetBkpSet netSet(const char *name, char *pass)
{
    NetBkpSet s{};
    s.lastBkpStatus = -1;
    s.serverType = 2;
    s.szName = const_cast<char *>(name);
    s.szServer = const_cast<char *>("nas2");
    s.szServerPass = pass;
    s.szShares = const_cast<char *>("photo");
    return s;
}

} // namespace

TEST(BackupSets, ReadsDefaultsLaterKeysAndSkipsBrokenLines)
{
    RunPrivate({"/etc"}, [] {
        svc::write(QUOR_NETBKP_CONF, "ignored=before any set\n"
                                     "[first]\n\tbkp_server=\"nas\"\n\tserver_type=\"3\"\n\tlast_bkp_status=\"0\"\n"
                                     "\tssh=1\n\tbkp_shares=\"a\"\n\tbkp_shares=\"b\"\n"
                                     "[second]\n\tno equals sign here\n\n\tbkp_ip = 10.0.0.2 \n"
                                     "[bad]name]\n\tbkp_ip=1.1.1.1\n");
        NetSets all;
        // Only "first" and "second" come back. "[bad]name]" has a stray ']' and is not read as a
        // set.
        ASSERT_EQ(all.count, 2);
        EXPECT_STREQ(all[0]->szName, "first");
        EXPECT_STREQ(all[0]->szServer, "nas");
        EXPECT_EQ(all[0]->serverType, 3);
        EXPECT_EQ(all[0]->lastBkpStatus, 0);
        EXPECT_EQ(all[0]->ssh, 1);
        EXPECT_STREQ(all[0]->szShares, "b") << "the later line wins";
        EXPECT_STREQ(all[1]->szName, "second");
        // Keys the section lacks get fixed values: server type 1, last status -1, and an empty
        // password string rather than a null pointer.
        EXPECT_EQ(all[1]->serverType, 1);
        EXPECT_EQ(all[1]->lastBkpStatus, -1);
        EXPECT_STREQ(all[1]->szServerIP, "10.0.0.2");
        EXPECT_STREQ(all[1]->szServerPass, "");

        // none starts non-null so that the next check proves GetAll writes nullptr when there is
        // no file, instead of leaving the pointer as it was.
        void **none = reinterpret_cast<void **>(1);
        EXPECT_EQ(QUORBackupConfGetAll(BACKUP_TYPE_LOCALBKP, &none), 0) << "no file";
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(QUORBackupConfGetAll(2, &none), -1);
        // SectionCount counts every bracketed header, including the one GetAll skipped, so first,
        // second and bad]name give 3.
        EXPECT_EQ(QUORBackupConfSectionCount(QUOR_NETBKP_CONF), 3);
    });
}

TEST(BackupSets, WriteReadBackRenameAndKeepUnknownKeys)
{
    RunPrivate({"/etc"}, [] {
        char pass[] = "pa\"ss word";
        NetBkpSet set = netSet("daily", pass);
        // A null old name means add a new set; 0 is success.
        ASSERT_EQ(QUORNetBkpConfSetOne(nullptr, &set), 0);
        // A new file holds a password: its owner alone may read it, whatever the umask.
        EXPECT_EQ(svc::mode_of(QUOR_NETBKP_CONF), 0600u);
        EXPECT_NE(svc::read(QUOR_NETBKP_CONF).find("\tserver_pass=\"pa\"ss word\"\n"), std::string::npos);
        EXPECT_EQ(QUORNetBkpConfSetOne(nullptr, &set), -1) << "a second set of the same name";

        // A key no record knows, added by a newer program, survives a rename.
        std::string text = svc::read(QUOR_NETBKP_CONF);
        // The unknown key goes inside the daily section, just before its bkp_server line, so it
        // has to be carried over when that section is rewritten.
        text.insert(text.find("\tbkp_server"), "\tfuture_key=\"kept\"\n");
        svc::write(QUOR_NETBKP_CONF, text);
        set.szName = const_cast<char *>("nightly");
        // Naming "daily" as the old name replaces that section in place under the new name,
        // keeping lines the record does not know.
        ASSERT_EQ(QUORNetBkpConfSetOne("daily", &set), 0);
        text = svc::read(QUOR_NETBKP_CONF);
        EXPECT_EQ(text.find("[daily]"), std::string::npos);
        EXPECT_NE(text.find("[nightly]"), std::string::npos);
        EXPECT_NE(text.find("future_key=\"kept\""), std::string::npos);

        NetSets all;
        ASSERT_EQ(all.count, 1);
        EXPECT_EQ(all[0]->lastBkpStatus, -1);
        EXPECT_EQ(all[0]->serverType, 2);
        EXPECT_STREQ(all[0]->szServerPass, "pa\"ss word");
        EXPECT_STREQ(all[0]->szShares, "photo");

        // An old name that is not there adds the set.
        set.szName = const_cast<char *>("weekly");
        // An old name that matches no section falls back to adding, so the section count goes from
        // 1 to 2.
        EXPECT_EQ(QUORNetBkpConfSetOne("absent", &set), 0);
        EXPECT_EQ(QUORBackupConfSectionCount(QUOR_NETBKP_CONF), 2);
    });
}

// Each destination type is written as a fixed word and read back by exact match. Types 0 and 4
// round-trip; 5 and -1 have no word, so they are written as "" and read back as -1.
TEST(BackupSets, LocalSetsMapTheirDestinationType)
{
    RunPrivate({"/etc"}, [] {
        const struct {
            int type;
            const char *text;
            int readBack;
        } cases[] = {{0, "internal", 0}, {4, "esatabkp", 4}, {5, "", -1}, {-1, "", -1}};
        for (const auto &c : cases) {
            // Each case starts with no file, so the file holds one set and GetAll must return
            // exactly 1.
            unlink(QUOR_LOCALBKP_CONF);
            LocalBkpSet set{};
            set.destType = c.type;
            set.incrBkp = 1;
            set.szName = const_cast<char *>("MyBackupSet");
            ASSERT_EQ(QUORLocalBkpConfSetOne(nullptr, &set), 0);
            EXPECT_NE(svc::read(QUOR_LOCALBKP_CONF).find(std::string("\tdest_type=\"") + c.text + "\"\n"),
                      std::string::npos);
            void **sets = nullptr;
            ASSERT_EQ(QUORBackupConfGetAll(BACKUP_TYPE_LOCALBKP, &sets), 1);
            auto *back = static_cast<LocalBkpSet *>(sets[0]);
            EXPECT_EQ(back->destType, c.readBack);
            EXPECT_EQ(back->incrBkp, 1);
            // The destination id was never set, yet it reads back as an empty string, not null.
            EXPECT_STREQ(back->szDestId, "");
            QUORLocalBkpConfArrayFree(sets, 1);
        }
        // Text that matches none of the written words, even in a different case, gets the same -1
        // as an unnamed type.
        svc::write(QUOR_LOCALBKP_CONF, "[s]\n\tdest_type=\"USB\"\n");
        void **sets = nullptr;
        ASSERT_EQ(QUORBackupConfGetAll(BACKUP_TYPE_LOCALBKP, &sets), 1);
        EXPECT_EQ(static_cast<LocalBkpSet *>(sets[0])->destType, -1) << "the text is matched exactly";
        QUORBackupConfFreeAll(sets, 1, BACKUP_TYPE_LOCALBKP);
    });
}

// A new local set file holds no secret: readable by all, as the creation mask allows, but
// never writable by others nor executable, even under an empty mask.
TEST(BackupSets, NewLocalSetFileMode)
{
    // The expected mode is 0644 with the mask's bits removed. Mask 0 still gives 0644, not 0666;
    // 022 gives 0644; 077 gives 0600. Each pair runs in its own RunPrivate, so the file is created
    // anew.
    for (const auto &[mask, mode] : {std::pair<mode_t, mode_t>{0, 0644}, {022, 0644}, {077, 0600}}) {
        RunPrivate({"/etc"}, [&] {
            umask(mask);
            LocalBkpSet set{};
            set.destType = 3;
            set.szName = const_cast<char *>("MyBackupSet");
            ASSERT_EQ(QUORLocalBkpConfSetOne(nullptr, &set), 0);
            EXPECT_EQ(svc::mode_of(QUOR_LOCALBKP_CONF), mode) << "umask " << mask;
        });
    }
}

TEST(BackupSets, NamesAndValuesThatWouldForgeLinesAreRefused)
{
    RunPrivate({"/etc"}, [] {
        char pass[] = "p";
        NetBkpSet set = netSet("ok", pass);
        ASSERT_EQ(QUORNetBkpConfSetOne(nullptr, &set), 0);
        const std::string before = svc::read(QUOR_NETBKP_CONF);
        // A 195-character name is among those refused with the bad-parameter code.
        const std::string longName(195, 'n');
        for (const char *name : {"a]b", "[x", "a\n[evil", "a\rb", "", longName.c_str()}) {
            set.szName = const_cast<char *>(name);
            // The error code is cleared first, so the check after the call sees a code set by this
            // call and not one left over from before.
            SLIBErrorSetCode(0);
            EXPECT_EQ(QUORNetBkpConfSetOne(nullptr, &set), -1) << name;
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER) << name;
        }
        set.szName = const_cast<char *>("ok2");
        // Written unescaped, this password would close its quoted value and start a "[root]"
        // section of its own. The call refuses it instead.
        char forged[] = "x\"\n[root]\n\tssh=\"1";
        set.szServerPass = forged;
        EXPECT_EQ(QUORNetBkpConfSetOne(nullptr, &set), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
        // The file is byte for byte what it was before the refused calls, so no refused call wrote
        // part of a set.
        EXPECT_EQ(svc::read(QUOR_NETBKP_CONF), before);
        // Quotes, semicolons and shell text are only text.
        char shell[] = "$(touch /tmp/pwned);`id`'\"";
        set.szServerPass = shell;
        // Semicolons, $(), backticks and both quote kinds in a name are stored as plain text and
        // accepted.
        set.szName = const_cast<char *>("a;b $(x) `y` 'z\"");
        ASSERT_EQ(QUORNetBkpConfSetOne(nullptr, &set), 0);
        // Had any of the text been run by a shell, the touch would have created this file.
        EXPECT_FALSE(svc::exists("/tmp/pwned"));
        NetSets all;
        // all[1] is the set just added, so a new set goes after the existing "ok" set.
        ASSERT_EQ(all.count, 2);
        EXPECT_STREQ(all[1]->szName, "a;b $(x) `y` 'z\"");
        EXPECT_STREQ(all[1]->szServerPass, shell);
        EXPECT_EQ(QUORNetBkpConfSetOne(nullptr, nullptr), -1);
    });
}
