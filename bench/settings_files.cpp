// Settings files against the everyday tools: reading the last key of a key/value file next to
// `grep -m1`, rewriting a middle key next to `cp` + `sync` of the same file, for files of 100,
// 10 000 and 100 000 lines.
//
// Goals: a rewrite costs at most 1.5 x cp + fsync; a read at most 2 x grep. The tools are run
// as programs (fork and exec included, as a script would pay); the in-process copy with
// fsync is given too, as the strictest measure of the rewrite's own overhead.
//
//     build/bench/bench_settings_files [--benchmark_filter=...]
//
// The files live in a fresh directory under $TMPDIR (or /tmp), so fsync costs what that file
// system makes it cost.
#include <quor/file.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

std::string workDir()
{
    static std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "quor-bench-XXXXXX").string();
        if (!mkdtemp(t.data()))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(workDir()); });
        return t;
    }();
    return dir;
}

std::string key(long i)
{
    char k[32];
    std::snprintf(k, sizeof k, "setting_%06ld", i);
    return k;
}

// A key/value file of n lines, key="value" as the system settings file is written.
std::string makeFile(long n)
{
    std::string path = workDir() + "/conf" + std::to_string(n);
    if (std::filesystem::exists(path))
        return path;
    FILE *f = std::fopen(path.c_str(), "w");
    for (long i = 0; i < n; ++i)
        std::fprintf(f, "%s=\"value %ld of the setting\"\n", key(i).c_str(), i);
    std::fclose(f);
    return path;
}

int spawnWait(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return status;
}

void BM_GetKeyValueLastKey(benchmark::State &state)
{
    const long n = state.range(0);
    const std::string path = makeFile(n), k = key(n - 1);
    char buf[256];
    for (auto _ : state)
        if (SLIBFileGetKeyValue(path.c_str(), k.c_str(), buf, sizeof buf, 0) <= 0)
            state.SkipWithError("key not found");
}

void BM_GrepLastKey(benchmark::State &state)
{
    const long n = state.range(0);
    const std::string path = makeFile(n), pattern = "^" + key(n - 1) + "=";
    for (auto _ : state)
        if (spawnWait({"grep", "-m1", pattern, path}) != 0)
            state.SkipWithError("grep failed");
}

void BM_SetKeyValueMiddleKey(benchmark::State &state)
{
    const long n = state.range(0);
    const std::string path = makeFile(n), k = key(n / 2);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        if (SLIBFileSetKeyValue(path.c_str(), k.c_str(), flip ? "new value" : "old value", "%s=\"%s\"\n") != 1)
            state.SkipWithError("set failed");
    }
}

void BM_CpAndSync(benchmark::State &state)
{
    const long n = state.range(0);
    const std::string path = makeFile(n), copy = path + ".copy";
    for (auto _ : state)
        if (spawnWait({"cp", path, copy}) != 0 || spawnWait({"sync", copy}) != 0)
            state.SkipWithError("cp or sync failed");
}

// The same work as cp + fsync without the programs: read, write, fsync, in this process.
void BM_CopyAndFsyncInProcess(benchmark::State &state)
{
    const long n = state.range(0);
    const std::string path = makeFile(n), copy = path + ".copy";
    std::vector<char> buf(64 * 1024);
    for (auto _ : state) {
        int in = open(path.c_str(), O_RDONLY), out = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ssize_t r;
        while ((r = read(in, buf.data(), buf.size())) > 0)
            if (write(out, buf.data(), static_cast<size_t>(r)) != r)
                state.SkipWithError("write failed");
        fsync(out);
        close(in);
        close(out);
    }
}

#define SIZES Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime()
BENCHMARK(BM_GetKeyValueLastKey)->SIZES;
BENCHMARK(BM_GrepLastKey)->SIZES;
BENCHMARK(BM_SetKeyValueMiddleKey)->SIZES;
BENCHMARK(BM_CpAndSync)->SIZES;
BENCHMARK(BM_CopyAndFsyncInProcess)->SIZES;

} // namespace

BENCHMARK_MAIN();
