// The record store beside Berkeley DB's own tools on the same data: n user records of the size
// the user database stores ("NAME\0" -> passwd line).
//
// BM_StoreBuild writes a whole store of n records (open, n sets, close) per iteration, in the
// unsorted order of a passwd file; BM_StoreBuildSorted in key order, as db5.3_load (BM_DbLoad)
// receives the same records from a dump. BM_StoreWalk reads every record
// with the cursor; BM_DbDump has db5.3_dump read the same file. The tools' times include
// starting a process, so the ratios are upper bounds of the library's own overhead. BM_StoreGet
// looks one record up per iteration, rotating through all n.
#include <quor/bdb.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../tests/support/run_program.h"

namespace {

struct Data {
    std::vector<std::string> keys, values;
    std::vector<size_t> sorted; // record indexes in key order
    std::string dir, store, dump;
};

std::string workDir()
{
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor-bench-bdb-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl;
}

void build(const Data &d, const std::string &path, const std::vector<size_t> *order = nullptr)
{
    unlink(path.c_str());
    RecordStore *s = QUORBDbOpen(path.c_str(), O_RDWR | O_CREAT, 0, QUOR_BDB_MODE_PUBLIC);
    if (!s)
        std::abort();
    QUORBDbDeprecatedSet(s, 0);
    QUORBDbConfSyncTimeSet(s, 1);
    for (size_t n = 0; n < d.keys.size(); ++n) {
        size_t i = order ? (*order)[n] : n;
        if (QUORBDbSet(s, d.keys[i].c_str(), static_cast<int>(d.keys[i].size() + 1), d.values[i].c_str(),
                       static_cast<int>(d.values[i].size() + 1)) < 0)
            std::abort();
    }
    QUORBDbClose(s);
}

struct Cache : std::map<int, Data> {
    ~Cache()
    {
        for (auto &[n, d] : *this)
            std::filesystem::remove_all(d.dir);
    }
};

const Data &prepare(int n)
{
    static Cache cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    Data &d = cache[n];
    char buf[160];
    for (int i = 0; i < n; ++i) {
        int id = (i * 7919) % 1000003;
        std::snprintf(buf, sizeof buf, "USER%06d", id);
        d.keys.emplace_back(buf);
        std::snprintf(buf, sizeof buf, "user%06d:x:%d:100:User number %d:/var/services/homes/user%06d:/bin/sh", id,
                      1026 + i, i, id);
        d.values.emplace_back(buf);
    }
    for (size_t i = 0; i < d.keys.size(); ++i)
        d.sorted.push_back(i);
    std::sort(d.sorted.begin(), d.sorted.end(), [&d](size_t a, size_t b) { return d.keys[a] < d.keys[b]; });
    d.dir = workDir();
    d.store = d.dir + "/store.db";
    d.dump = d.dir + "/store.dump";
    build(d, d.store);
    if (quor::test::RunProgram({"db5.3_dump", "-f", d.dump, d.store}) != 0)
        std::abort();
    return d;
}

void BM_StoreBuild(benchmark::State &state)
{
    const Data &d = prepare(static_cast<int>(state.range(0)));
    std::string path = d.dir + "/built.db";
    for (auto _ : state)
        build(d, path);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same records in key order, the order in which db5.3_load receives them from a dump.
void BM_StoreBuildSorted(benchmark::State &state)
{
    const Data &d = prepare(static_cast<int>(state.range(0)));
    std::string path = d.dir + "/sorted.db";
    for (auto _ : state)
        build(d, path, &d.sorted);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DbLoad(benchmark::State &state)
{
    const Data &d = prepare(static_cast<int>(state.range(0)));
    std::string path = d.dir + "/loaded.db";
    for (auto _ : state) {
        unlink(path.c_str());
        if (quor::test::RunProgram({"db5.3_load", "-f", d.dump, path}) != 0)
            state.SkipWithError("db5.3_load failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StoreGet(benchmark::State &state)
{
    const Data &d = prepare(static_cast<int>(state.range(0)));
    RecordStore *s = QUORBDbOpen(d.store.c_str(), O_RDWR, 0, QUOR_BDB_MODE_PUBLIC);
    char *buf = nullptr;
    int cb = 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::string &k = d.keys[i];
        if (QUORBDbGet(s, k.c_str(), static_cast<int>(k.size() + 1), &buf, &cb) < 0)
            state.SkipWithError("get failed");
        benchmark::DoNotOptimize(buf);
        if (++i == d.keys.size())
            i = 0;
    }
    std::free(buf);
    QUORBDbClose(s);
    state.SetItemsProcessed(state.iterations());
}

void BM_StoreWalk(benchmark::State &state)
{
    const Data &d = prepare(static_cast<int>(state.range(0)));
    RecordStore *s = QUORBDbOpen(d.store.c_str(), O_RDWR, 0, QUOR_BDB_MODE_PUBLIC);
    char *key = nullptr, *value = nullptr;
    int ck = 0, cv = 0;
    for (auto _ : state) {
        QUORBDbCursorSetType(s, QUOR_BDB_CURSOR_FIRST);
        int n = 0;
        while (QUORBDbCursorGet(s, 1, &key, &ck, &value, &cv) == 0) {
            ++n;
            QUORBDbCursorSetType(s, QUOR_BDB_CURSOR_NEXT);
        }
        if (n != state.range(0))
            state.SkipWithError("walk missed records");
    }
    std::free(key);
    std::free(value);
    QUORBDbClose(s);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DbDump(benchmark::State &state)
{
    const Data &d = prepare(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (quor::test::RunProgram({"db5.3_dump", "-f", "/dev/null", d.store}) != 0)
            state.SkipWithError("db5.3_dump failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_StoreBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreBuildSorted)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StoreGet)->Arg(10000)->Arg(100000)->UseRealTime();
BENCHMARK(BM_StoreWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DbDump)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
