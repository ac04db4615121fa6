// String lists and hashes against the standard containers doing the same work.
//
// Push and set build a whole container of n entries per iteration; find and get look one
// entry up per iteration, rotating through all n. Items per second are comparable within
// each pair (BM_List* / BM_Vector*, BM_Hash* / BM_UnorderedMap*).
#include <quor/hash.h>
#include <quor/list.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Names like the account and share names the containers carry on a unit.
std::vector<std::string> makeKeys(int n)
{
    // Index i becomes the number (i * 7919) % 1000003, padded to at least six digits, so
    // consecutive keys do not come out in sorted order. For example, i = 1 gives "user007919", and
    // i = 127 gives 1005713 % 1000003 = 5710, which is "user005710". For the largest registered
    // size the product stays below 800 000 000, so it fits in an int.
    std::vector<std::string> keys;
    keys.reserve(static_cast<size_t>(n));
    // "user" plus at most seven digits plus the terminator needs 12 bytes, well inside 32.
    char buf[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "user%06d", (i * 7919) % 1000003);
        keys.emplace_back(buf);
    }
    return keys;
}

// The list starts from PslSLIBSzListAlloc(0). Each push gets the list's address, so the call can
// update the caller's pointer. The pointer returned is the one to free.
PSLIBSZLIST buildList(const std::vector<std::string> &keys, int mode)
{
    PSLIBSZLIST l = PslSLIBSzListAlloc(0);
    // The sort mode is set before the first push, so it is in force for every key pushed
    // afterwards.
    SLIBSzListSetSortMode(l, mode);
    for (const auto &k : keys)
        SLIBSzListPush(&l, k.c_str());
    return l;
}

// Each key is also stored as its own value, which matches what BM_UnorderedMapSet does with m[k] =
// k.
PSLIBSZHASH buildHash(const std::vector<std::string> &keys)
{
    PSLIBSZHASH h = PshSLIBSzHashAlloc(0);
    for (const auto &k : keys)
        SLIBSzHashSetValue(&h, k.c_str(), k.c_str());
    return h;
}

// One lookup per iteration, rotating through every key so each entry is found in turn.
template <typename Lookup>
void LookUpInTurn(benchmark::State &state, const std::vector<std::string> &keys, Lookup lookup)
{
    // Requires a non-empty key vector, since keys[0] is read on the first iteration. Every
    // registered size is at least 10.
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(keys[i]));
        // Wraps without a modulo: with 10 keys, i runs 0, 1, … 9, 0, 1, …
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    // Each iteration is exactly one lookup, so the iteration count is the item count.
    state.SetItemsProcessed(state.iterations());
}

// Each iteration times a full build of n pushes plus the free. Items are iterations × n, so the
// rate is per push.
void BM_ListPush(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PSLIBSZLIST l = buildList(keys, SLIBSZLIST_SORT_NONE);
        benchmark::DoNotOptimize(l->count);
        SLIBSzListFree(l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// There is no reserve, so the vector's regrowth and the copy of every string are part of the timed
// cost, as the list's own growth is.
void BM_VectorPush(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string> v;
        for (const auto &k : keys)
            v.push_back(k);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The list is built once, outside the timed loop. Only the finds are timed, against an unsorted
// list.
void BM_ListFind(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    PSLIBSZLIST l = buildList(keys, SLIBSZLIST_SORT_NONE);
    LookUpInTurn(state, keys, [l](const std::string &k) { return SLIBSzListFind(l, k.c_str()); });
    SLIBSzListFree(l);
}

// The linear scan is the counterpart of the unsorted list's find.
void BM_VectorFind(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    std::vector<std::string> v(keys.begin(), keys.end());
    LookUpInTurn(state, keys, [&v](const std::string &k) { return std::find(v.begin(), v.end(), k); });
}

void BM_ListFindSorted(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    // The keys arrive scattered, so the sorted mode has to place each one. The lookups then run in
    // makeKeys order, not in sorted order.
    PSLIBSZLIST l = buildList(keys, SLIBSZLIST_SORT_STRCMP);
    LookUpInTurn(state, keys, [l](const std::string &k) { return SLIBSzListFind(l, k.c_str()); });
    SLIBSzListFree(l);
}

void BM_VectorFindSorted(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    std::vector<std::string> v(keys.begin(), keys.end());
    // binary_search is only valid on a sorted range, and it returns just found or not found.
    std::sort(v.begin(), v.end());
    LookUpInTurn(state, keys, [&v](const std::string &k) { return std::binary_search(v.begin(), v.end(), k); });
}

// The timed build and free happen n entries at a time, mirroring BM_ListPush.
void BM_HashSet(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        PSLIBSZHASH h = buildHash(keys);
        benchmark::DoNotOptimize(h->entryCount);
        SLIBSzHashFree(h);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// There is no reserve, so rehashing while the map grows counts, as the hash's own growth does.
void BM_UnorderedMapSet(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, std::string> m;
        for (const auto &k : keys)
            m[k] = k;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_HashGet(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    PSLIBSZHASH h = buildHash(keys);
    LookUpInTurn(state, keys, [h](const std::string &k) { return SzSLIBSzHashGetValue(h, k.c_str()); });
    SLIBSzHashFree(h);
}

void BM_UnorderedMapGet(benchmark::State &state)
{
    auto keys = makeKeys(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, std::string> m;
    for (const auto &k : keys)
        m[k] = k;
    LookUpInTurn(state, keys, [&m](const std::string &k) { return m.find(k); });
}

} // namespace

// Each Arg becomes state.range(0), which is the number of keys, for 10, 1 000 and 100 000 entries.
BENCHMARK(BM_ListPush)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorPush)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListFind)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorFind)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ListFindSorted)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_VectorFindSorted)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashSet)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_UnorderedMapSet)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_HashGet)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_UnorderedMapGet)->Arg(10)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
