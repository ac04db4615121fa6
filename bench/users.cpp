// The user database against the tools it replaces, at 1 000, 10 000 and 100 000 users:
// - one lookup by name through QUORUserGet (locks, open, freshness check, read, close) against
//   the C library's scan of the same "/etc/passwd" (fgetpwent_r, what getpwnam does for files);
// - a full rebuild of the five stores against Berkeley DB's own loader (db5.3_load) putting
//   the same records into five B-tree files.
// Runs in a private mount namespace (root needed) so that the fixed paths are the bench's own.
#include <quor/error.h>
#include <quor/user.h>

#include "../tests/support/run_program.h"

#include "private_unit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int gUsers = 0;

std::string Name(int i)
{
    return "user" + std::to_string(i);
}

// Account files of n users (uids from 10000), the stores dropped so the next call rebuilds,
// and the loader's text input of the same records, one file per store.
void MakeUnit(int n)
{
    if (gUsers == n)
        return;
    fs::remove_all("/tmp/bench");
    fs::create_directories("/tmp/bench");
    fs::create_directories("/usr/quor/etc/private");
    std::ofstream pw("/etc/passwd"), sh("/etc/shadow"), conf("/etc/quoruser.conf"), smb(QUOR_SMBPASSWD_FILE);
    std::ofstream lName("/tmp/bench/name.txt"), lUid("/tmp/bench/uid.txt"), lSmb("/tmp/bench/smb.txt"),
        lMisc("/tmp/bench/misc.txt"), lShadow("/tmp/bench/shadow.txt");
    pw << "root:x:0:0:root:/root:/bin/sh\n";
    sh << "root:*:19000:0:99999:7:::\n";
    conf << "#$_@UID__INDEX@_$1024$\n";
    for (int i = 0; i < n; ++i) {
        std::string name = Name(i), upper = "USER" + std::to_string(i);
        int uid = 10000 + i;
        std::string p = name + ":x:" + std::to_string(uid) + ":100::/var/services/homes/" + name + ":/bin/sh";
        std::string s = name + ":$1$abcdefgh$1bo0yBZyqyX/ATvOpcBUD.:19000:0:99999:7:::";
        std::string m = name + ":0:" + name + "@example.com";
        std::string b =
            name + ":" + std::to_string(uid) +
            ":XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:0123456789ABCDEF0123456789ABCDEF:[U          ]:LCT-5F000000:";
        pw << p << '\n';
        sh << s << '\n';
        conf << m << '\n';
        smb << b << '\n';
        char key[16];
        std::snprintf(key, sizeof key, "%06d", uid);
        lName << upper << '\n' << p << '\n';
        lUid << key << '\n' << upper << '\n';
        lSmb << upper << '\n' << b << '\n';
        lMisc << upper << '\n' << m << '\n';
        lShadow << upper << '\n' << s << '\n';
    }
    for (const char *suffix : {".name.0965", ".uid.0965", ".smb.0965", ".misc.0965", ".shadow.0965"})
        fs::remove(std::string(QUOR_USER_DB_PREFIX) + suffix);
    gUsers = n;
}

void BM_QUORUserGet(benchmark::State &state)
{
    MakeUnit(static_cast<int>(state.range(0)));
    PUserRecord u = nullptr;
    if (QUORUserGet("USER0", &u) != 0) // builds the stores once
        state.SkipWithError("QUORUserGet failed");
    // Lookups keep their set open only once its files are more than a second old (a change
    // within the same clock tick could go unseen): measured is the usual case, accounts that
    // did not change in the last second. BM_QUORUserGetAfterChange is the other one.
    sleep(2);
    QUORUserGet("USER0", &u);
    int i = 0;
    for (auto _ : state) {
        // The last users are the ones a scan of the file finds last.
        std::string name = Name(static_cast<int>(state.range(0)) - 1 - (i++ % 16));
        if (QUORUserGet(name.c_str(), &u) != 0)
            state.SkipWithError("QUORUserGet failed");
    }
    std::free(u);
}

// Lookups right after the set was written: every call opens and closes the five stores.
void BM_QUORUserGetAfterChange(benchmark::State &state)
{
    MakeUnit(static_cast<int>(state.range(0)));
    PUserRecord u = nullptr;
    if (QUORUserGet("USER0", &u) != 0)
        state.SkipWithError("QUORUserGet failed");
    const std::string name = Name(static_cast<int>(state.range(0)) - 1);
    for (auto _ : state) {
        state.PauseTiming();
        // A new modification time on a store, as a write by another process leaves it.
        utimensat(AT_FDCWD, QUOR_USER_DB_PREFIX ".misc.0965", nullptr, 0);
        state.ResumeTiming();
        if (QUORUserGet(name.c_str(), &u) != 0)
            state.SkipWithError("QUORUserGet failed");
    }
    std::free(u);
}

void BM_LibcPasswdScan(benchmark::State &state)
{
    MakeUnit(static_cast<int>(state.range(0)));
    int i = 0;
    char buf[1024];
    for (auto _ : state) {
        std::string name = Name(static_cast<int>(state.range(0)) - 1 - (i++ % 16));
        FILE *f = std::fopen("/etc/passwd", "re");
        struct passwd pw, *res = nullptr;
        bool found = false;
        while (fgetpwent_r(f, &pw, buf, sizeof buf, &res) == 0)
            if (std::strcmp(pw.pw_name, name.c_str()) == 0) {
                found = true;
                break;
            }
        std::fclose(f);
        if (!found)
            state.SkipWithError("not found");
    }
}

// getpwnam proper, for the record: the same scan behind the name service switch.
void BM_Getpwnam(benchmark::State &state)
{
    MakeUnit(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        std::string name = Name(static_cast<int>(state.range(0)) - 1 - (i++ % 16));
        if (!getpwnam(name.c_str()))
            state.SkipWithError("getpwnam failed");
    }
}

void BM_QUORUserDBRebuild(benchmark::State &state)
{
    MakeUnit(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (QUORUserDBRebuild() != 0)
            state.SkipWithError("rebuild failed");
}

void BM_Db53Load(benchmark::State &state)
{
    MakeUnit(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const char *store : {"name", "uid", "smb", "misc", "shadow"}) {
            std::string db = std::string("/tmp/bench/") + store + ".db";
            fs::remove(db);
            // The uid file allows duplicate keys like the uid store.
            std::vector<std::string> args = {"db5.3_load", "-T", "-t",
                                             "btree",      "-f", std::string("/tmp/bench/") + store + ".txt"};
            if (std::strcmp(store, "uid") == 0) {
                args.push_back("-c");
                args.push_back("duplicates=1");
            }
            args.push_back(db);
            if (quor::test::RunProgram(args) != 0)
                state.SkipWithError("db5.3_load failed");
        }
    }
}

BENCHMARK(BM_QUORUserGet)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QUORUserGetAfterChange)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibcPasswdScan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Getpwnam)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QUORUserDBRebuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Db53Load)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!quor::bench::PrivateUnit()) {
        std::fprintf(stderr, "bench_users needs root and mount namespaces\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
