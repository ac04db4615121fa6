// FTP lists: the chroot accounts and the addresses blocked in the host access file.
#include <quor/error.h>
#include <quor/ftp.h>
#include <quor/list.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

namespace {

// List owns a PSLIBSZLIST for one test: it pushes the given names, frees the list at scope end,
// and copies the entries out so they can be compared. The functions under test get p or &p
// directly.
struct List {
    PSLIBSZLIST p = PslSLIBSzListAlloc(1024);
    explicit List(std::initializer_list<const char *> names = {})
    {
        for (const char *n : names)
            SLIBSzListPush(&p, n);
    }
    ~List() { SLIBSzListFree(p); }
    std::vector<std::string> items() const
    {
        std::vector<std::string> v;
        // The count field gives the number of entries, and each one is copied into a std::string.
        for (int i = 0; i < p->count; ++i)
            v.emplace_back(SzSLIBSzListGet(p, i));
        return v;
    }
};

} // namespace

TEST(FtpChroot, AddDeleteAndList)
{
    RunPrivate({"/etc", "/usr/quor"}, [] {
        std::filesystem::create_directories("/usr/quor/etc");
        List none{"x"};
        // Deleting from a chroot file that does not exist returns 0 and does not create the file.
        EXPECT_EQ(QUORFTPDeleteChrootUser(none.p), 0) << "no file";
        EXPECT_FALSE(svc::exists(QUOR_FTP_CHROOT_CONF));

        svc::write(QUOR_FTP_CHROOT_CONF, "# confined\na\n\nc\n");
        chmod(QUOR_FTP_CHROOT_CONF, 0640);
        List add{"A", "b"};
        // Names match without regard to case: "A" finds the existing "a" and is taken off the
        // list, while only "b" is appended. The rewrite drops the comment and the blank line.
        ASSERT_EQ(QUORFTPAddChrootUser(add.p), 0);
        EXPECT_EQ(svc::read(QUOR_FTP_CHROOT_CONF), "a\nc\nb\n");
        EXPECT_EQ(add.items(), std::vector<std::string>{"b"}) << "the listed name left the list";
        EXPECT_EQ(svc::mode_of(QUOR_FTP_CHROOT_CONF), 0640u);

        // A name containing a line end is refused, since written out it would become two entries.
        List forged{"eve\nroot"};
        SLIBErrorSetCode(0);
        EXPECT_EQ(QUORFTPAddChrootUser(forged.p), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);

        svc::write(QUOR_FTP_CHROOT_CONF, "a\nDOM\\u\nc");
        List del{"C"};
        // "C" removes the last line "c" even though it has no line end. The lines that remain each
        // keep theirs.
        ASSERT_EQ(QUORFTPDeleteChrootUser(del.p), 0);
        EXPECT_EQ(svc::read(QUOR_FTP_CHROOT_CONF), "a\nDOM\\u\n") << "a last line without its line end";

        List listed;
        svc::write("/etc/quorinfo.conf", "enableduserhome=\"no\"\n");
        EXPECT_EQ(QUORFTPEnumChrootUser(&listed.p), 1);
        EXPECT_EQ(listed.items(), std::vector<std::string>{"a"});
        List withHomes;
        svc::write("/etc/quorinfo.conf", "enableduserhome=\"YES\"\n");
        EXPECT_EQ(QUORFTPEnumChrootUser(&withHomes.p), 2);
        EXPECT_EQ(withHomes.items(), (std::vector<std::string>{"a", "DOM\\u"}));
    });
}

TEST(HostsDeny, ListsAndRemovesBlockedClients)
{
    RunPrivate({"/etc"}, [] {
        List none;
        EXPECT_EQ(ConnSecurityDenyIPEnum(&none.p), -1) << "no file";
        const std::string text = "# blocked\n"
                                 "in.ftpd: 192.168.1.20\n"
                                 "ALL : 127.0.0.1\n"
                                 "in.ftpd:10.0.0.255\n"
                                 "sshd: LOCAL\n"
                                 "no colon 10.1.1.1\n"
                                 "ftpd : 192.168.1.20 : deny\n"
                                 "in.ftpd: 10.9.9.9\n";
        svc::write(QUOR_HOSTS_DENY, text);
        List listed;
        // Only three of the lines yield an address. They come back in file order, and the repeated
        // address is kept twice.
        ASSERT_EQ(ConnSecurityDenyIPEnum(&listed.p), 3);
        EXPECT_EQ(listed.items(), (std::vector<std::string>{"192.168.1.20", "192.168.1.20", "10.9.9.9"}));

        List absent{"1.2.3.4"};
        // An address that is not in the file removes nothing, returns 0 and leaves the bytes
        // unchanged.
        EXPECT_EQ(ConnSecurityDenyIPDelete(absent.p), 0);
        EXPECT_EQ(svc::read(QUOR_HOSTS_DENY), text);
        List del{"192.168.1.20"};
        EXPECT_EQ(ConnSecurityDenyIPDelete(del.p), 2);
        EXPECT_EQ(svc::read(QUOR_HOSTS_DENY), "# blocked\nALL : 127.0.0.1\nin.ftpd:10.0.0.255\nsshd: LOCAL\n"
                                              "no colon 10.1.1.1\nin.ftpd: 10.9.9.9\n");
        // A null list fails with -1.
        EXPECT_EQ(ConnSecurityDenyIPDelete(nullptr), -1);
    });
}
