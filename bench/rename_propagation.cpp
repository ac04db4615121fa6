// Renaming one user who is a member of every group and named in every share, at 1 000 and
// 10 000 groups and shares: QUORUserSetList with the propagation into "/etc/group" and
// "/usr/quor/etc/smb.conf". The cost per group and share should stay flat as the unit grows;
// the per_entry counter is the wall time of one rename divided by the number of groups plus
// shares.
// Runs in a private mount namespace (root needed) so that the fixed paths are the bench's own.
#include <quor/error.h>
#include <quor/group.h>
#include <quor/share.h>
#include <quor/user.h>

#include "private_unit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int gEntries = 0;

void MakeUnit(int n)
{
    if (gEntries == n)
        return;
    fs::create_directories("/usr/quor/etc/private");
    std::ofstream("/etc/passwd") << "root:x:0:0:root:/root:/bin/sh\n"
                                    "alice:x:1026:100::/var/services/homes/alice:/bin/sh\n"
                                    "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n";
    std::ofstream("/etc/shadow") << "root:*:19000:0:99999:7:::\nalice:*:19000:0:99999:7:::\nbob:*:19000:0:99999:7:::\n";
    std::ofstream("/etc/quoruser.conf") << "#$_@UID__INDEX@_$1027$\n";
    std::ofstream(QUOR_SMBPASSWD_FILE) << "";
    std::ofstream("/etc/quorinfo.conf") << "userHomeEnable=\"no\"\n";
    std::ofstream group("/etc/group"), desc("/etc/group_desc"), conf(QUOR_SHARE_CONF_FILE);
    group << "#$_@GID__INDEX@_$65536$\nusers:x:100:\n";
    conf << "[global]\n\tworkgroup = W\n\tsecurity = user\n";
    for (int i = 0; i < n; ++i) {
        std::string g = "g" + std::to_string(i);
        group << g << ":x:" << 66000 + i << ":alice,bob\n";
        desc << g << ":group " << i << "\n";
        conf << "[s" << i << "]\n\tpath=/volume1/s" << i << "\n\tread list=nobody,bob,nobody\n"
             << "\twrite list=nobody,alice,bob,nobody\n\tinvalid users=nobody,nobody\n\tguest ok=no\n\twriteable=no\n";
    }
    group.close();
    desc.close();
    conf.close();
    for (const char *p : {"/tmp/.db.user.name.0965", "/tmp/.db.group.name.0965", QUOR_SHARE_DB_PATH})
        fs::remove(p);
    gEntries = n;
}

int Rename(const char *from, const char *to)
{
    PUserRecord u = nullptr;
    if (QUORUserGet(from, &u) != 0)
        return -1;
    std::string hash = u->szPasswd;
    int uid = u->uid, gid = u->gid;
    std::string home = std::string("/var/services/homes/") + to;
    std::free(u);
    u = nullptr;
    if (QUORUserAlloc(&u, to, hash.c_str(), uid, gid, "", home.c_str(), "/bin/sh", -1, 0, "", 0) != 0) {
        std::free(u);
        return -1;
    }
    const char *old[] = {from};
    int r = QUORUserSetList(old, &u, 1);
    std::free(u);
    return r;
}

void BM_RenameUserInGroupsAndShares(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    MakeUnit(n);
    // The stores are built once, outside the timing.
    PSLIBSZLIST list = PslSLIBSzListAlloc(1024);
    if (QUORShareEnum(&list, QUOR_SHARE_ENUM_NORMAL) != n)
        state.SkipWithError("share build failed");
    SLIBSzListFree(list);
    bool forward = true;
    for (auto _ : state) {
        if (Rename(forward ? "bob" : "robert", forward ? "robert" : "bob") != 0)
            state.SkipWithError("rename failed");
        forward = !forward;
    }
    const char *expect = forward ? "g0:x:66000:alice,bob" : "g0:x:66000:alice,robert";
    std::ifstream in("/etc/group");
    std::string line;
    bool seen = false;
    while (std::getline(in, line))
        seen = seen || line == expect;
    if (!seen)
        state.SkipWithError("the group file did not follow the rename");
    state.counters["per_entry"] = benchmark::Counter(static_cast<double>(state.iterations()) * 2 * n,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_RenameUserInGroupsAndShares)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!quor::bench::PrivateUnit()) {
        std::fprintf(stderr, "bench_rename_propagation needs root and mount namespaces\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
