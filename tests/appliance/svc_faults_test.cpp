// Every rewrite of the service settings files on a full disk: it fails, the old file is intact
// and no temporary file is left beside it.
#include <quor/backup.h>
#include <quor/crontab.h>
#include <quor/ftp.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "support/private_ns.h"
#include "svc_support.h"

using quor::test::RunPrivate;
namespace svc = quor::test::svc;

namespace {

// The file that takes up whatever room is left on the small "/etc". It lives on the same tmpfs as
// the settings files, so while it exists no rewrite can find space.
std::string filler()
{
    return "/etc/filler";
}

// Leaves the tmpfs with no free byte. An ASSERT failure here returns only from fill, and the test
// goes on.
void fill()
{
    int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    // Whole 4096-byte blocks first, until a write returns 0 or -1.
    while (write(fd, block.data(), block.size()) > 0) {
    }
    // Then one byte at a time, so the room left in the last partly used block is taken too.
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
}

} // namespace

TEST(ServiceFaults, FullDiskKeepsEveryFile)
{
    // The tmpfs mounted over "/etc" below belongs to the private namespace only.
    RunPrivate({"/usr/quor"}, [] {
        // "/etc" itself is a tmpfs of 256 KiB here.
        ASSERT_EQ(mount("tmpfs", "/etc", "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
        std::filesystem::create_directories("/usr/quor/etc");
        const std::string pad(3000, 'p'); // more than a partly filled block can take
        // Each case gives a settings file, what it is seeded with, and a change that must rewrite
        // that file and so fail with -1.
        const struct {
            const char *file;
            std::string content;
            std::function<int()> change;
        } cases[] = {
            {QUOR_NETBKP_CONF, "[a]\n\tbkp_server=\"" + pad + "\"\n",
             [] {
                 NetBkpSet s{};
                 s.szName = const_cast<char *>("a");
                 s.szServer = const_cast<char *>("changed");
                 return QUORNetBkpConfSetOne("a", &s);
             }},
            {QUOR_CRONTAB, "1\t1\t*\t*\t*\troot\t/bin/job" + pad + "\n",
             [] {
                 QUORSCHEDULE s{};
                 s.weekdays = 127;
                 std::strcpy(s.command, "/bin/job");
                 return QUORScheduleSet(&s);
             }},
            {QUOR_RSYNCD_SECRETS, "bob:" + pad + "\n", [] { return NetBackupSetRsyncdSecrets("bob", "bob", "new"); }},
            {QUOR_HOSTS_DENY, "in.ftpd: 10.1.1.1\nx: " + pad + "\n",
             [] {
                 // The address deleted is in the seeded content, so the delete has a real change
                 // to write back.
                 PSLIBSZLIST l = PslSLIBSzListAlloc(256);
                 SLIBSzListPush(&l, "10.1.1.1");
                 int r = ConnSecurityDenyIPDelete(l);
                 SLIBSzListFree(l);
                 return r;
             }},
        };
        // Order per case: free the room, seed the file, fill the disk, attempt the change, then
        // check the file and the directory.
        for (const auto &c : cases) {
            unlink(filler().c_str());
            svc::write(c.file, c.content);
            fill();
            // The change needs a new copy of the file, and there is no room left for one.
            EXPECT_EQ(c.change(), -1) << c.file;
            EXPECT_EQ(svc::read(c.file), c.content) << c.file;
            // Anything still in "/etc" after the failed change must be the filler or a known name,
            // never a leftover copy.
            for (const auto &e : std::filesystem::directory_iterator("/etc")) {
                const std::string name = e.path().filename();
                EXPECT_TRUE(name == "filler" || "/etc/" + name == c.file || svc::exists("/etc/" + name)) << name;
                // ".XXXXXX" is the template suffix that mkstemp replaces, so an unexpanded
                // template name must not be left either.
                EXPECT_EQ(name.find(".XXXXXX"), std::string::npos);
                EXPECT_TRUE(name.find('.') == std::string::npos || name == "rsyncd.secrets" ||
                            name == "quornetbkp.conf" || name == "hosts.deny")
                    << "temporary left: " << name;
            }
            // Removes the case file so the next case starts with only the filler, which it unlinks
            // at once.
            unlink(c.file);
        }
    });
}
