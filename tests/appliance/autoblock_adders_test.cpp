// Adds to the auto-block list from several processes at the same instant: each adder keeps the
// list locked until its new list has replaced the old one, so no address is lost. On the
// unit's fixed paths, in a private namespace.
#include <quor/autoblock.h>
#include <quor/error.h>

#include "autoblock/autoblock_entry.h"
#include "support/private_ns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Listed()
{
    std::ifstream in(QUOR_AUTOBLOCK_FILE, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    EXPECT_EQ(bytes.size() % quor::autoblock::kEntrySize, 0u);
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        AutoBlockEntry e = quor::autoblock::Decode(reinterpret_cast<const unsigned char *>(bytes.data()) + i);
        struct in_addr a;
        a.s_addr = e.addr;
        out.push_back(inet_ntoa(a));
    }
    return out;
}

} // namespace

TEST(AutoBlockAdders, ConcurrentAddersFromSeveralProcessesLoseNoAddress)
{
    constexpr int kProcs = 6, kEach = 15;
    // Twice: once onto a list that does not exist yet (the adders race to make it), once
    // onto one that holds an entry already.
    for (bool existing : {false, true}) {
        quor::test::RunPrivate({"/etc", "/var"}, [existing] {
            fs::create_directories("/var/log");
            std::ofstream("/etc/quorinfo.conf") << "autoblock_expriedday=\"0\"\n";
            setenv("USERNAME", "test", 1);
            if (existing) {
                ASSERT_EQ(QUORAutoBlockIPAdd("10.0.0.1"), 0);
            }
            // All adders start at the same instant.
            auto adder = [](int p) {
                int failed = 0;
                for (int i = 0; i < kEach; ++i) {
                    std::string ip = "10.1." + std::to_string(p) + "." + std::to_string(i + 1);
                    failed += QUORAutoBlockIPAdd(ip.c_str()) != 0;
                }
                return failed;
            };
            for (int status : quor::test::RunTogether(kProcs, adder))
                EXPECT_EQ(status, 0) << "an add failed";
            std::vector<std::string> listed = Listed();
            std::set<std::string> unique(listed.begin(), listed.end());
            EXPECT_EQ(unique.size(), listed.size()) << "one entry per address";
            std::size_t want = kProcs * kEach + (existing ? 1 : 0);
            EXPECT_EQ(listed.size(), want);
            for (int p = 0; p < kProcs; ++p)
                for (int i = 0; i < kEach; ++i) {
                    std::string ip = "10.1." + std::to_string(p) + "." + std::to_string(i + 1);
                    EXPECT_TRUE(unique.count(ip)) << ip << " lost";
                }
            if (existing) {
                EXPECT_TRUE(unique.count("10.0.0.1"));
            }
            struct stat st;
            ASSERT_EQ(stat(QUOR_AUTOBLOCK_FILE, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            for (const auto &e : fs::directory_iterator("/etc"))
                EXPECT_EQ(e.path().string().rfind("/etc/quorIPs.deny.", 0), std::string::npos) << e.path();
        });
    }
}
