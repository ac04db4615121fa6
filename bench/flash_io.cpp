// Flash rewrite throughput on the simulated flash: erase, write in 16 KiB chunks and read back
// in 8 KiB chunks against the image file (as the update's rewrite does), next to mtd-utils'
// flashcp on the same image and partition. Prints MiB/s of each and their ratio.
#include "internal/owned.h"
#include "mtd/mtd.h"
#include "sim/flash/flash_client.h"
#include "tests/support/run_program.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace flash = quor::sim::flash;

namespace {

// Kept as a double so that byte counts divide into MiB/s without integer truncation.
constexpr double kMiB = 1024.0 * 1024.0;

// main fills this before any benchmark runs, and the benchmarks reach it through gBench. Both maps
// are keyed by the partition size in MiB, the same 1 and 8 that the benchmarks take as their
// argument.
struct Bench {
    std::string dir;
    flash::Server server;
    std::map<int, std::string> image; // MiB -> image file
    std::map<int, std::string> device;
} *gBench = nullptr;

// A failed open yields a UniqueFd holding a negative descriptor, which the callers test with get()
// < 0.
quor::UniqueFd Open(const std::string &path, int flags)
{
    return quor::UniqueFd(open(path.c_str(), flags));
}

// Copies src to dev in pieces of chunk bytes until read returns 0. A failed read or a short write
// returns false. For example, a 1 MiB image at 16384 bytes takes 64 writes.
bool Copy(const std::string &src, const std::string &dev, size_t chunk)
{
    quor::UniqueFd in = Open(src, O_RDONLY), out = Open(dev, O_WRONLY);
    if (in.get() < 0 || out.get() < 0)
        return false;
    std::vector<char> buf(chunk);
    for (ssize_t n; (n = read(in.get(), buf.data(), chunk)) != 0;)
        if (n < 0 || write(out.get(), buf.data(), static_cast<size_t>(n)) != n)
            return false;
    return true;
}

// Reads the file in pieces and asks the device for exactly as many bytes each time, so only the
// file's length of the device is compared. A short device read or any differing byte returns
// false; a 1 MiB file at 8192 bytes is 128 reads from each side.
bool Verify(const std::string &file, const std::string &dev, size_t chunk)
{
    quor::UniqueFd a = Open(file, O_RDONLY), b = Open(dev, O_RDONLY);
    if (a.get() < 0 || b.get() < 0)
        return false;
    std::vector<char> x(chunk), y(chunk);
    for (ssize_t n; (n = read(a.get(), x.data(), chunk)) != 0;) {
        if (n < 0 || read(b.get(), y.data(), static_cast<size_t>(n)) != n)
            return false;
        if (std::memcmp(x.data(), y.data(), static_cast<size_t>(n)) != 0)
            return false;
    }
    return true;
}

// Each iteration is timed in three phases with the steady clock: unlock and erase, write, then
// read-back. The phase times are summed across iterations, so each counter is the MiB moved
// divided by that phase's total seconds. For example, 8 MiB written 10 times in 2 s in total gives
// 40 MiB/s.
void BM_WriteVerify(benchmark::State &state)
{
    const int mib = static_cast<int>(state.range(0));
    // operator[] finds existing entries here, since main inserted both sizes before running the
    // benchmarks.
    const std::string &dev = gBench->device[mib], &img = gBench->image[mib];
    double erase = 0, write = 0, verify = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (QUORMTDUnlockPartition(dev.c_str()) != 0 || QUORMTDErasePartition(dev.c_str()) != 0)
            return state.SkipWithError("erase failed");
        auto t1 = Clock::now();
        if (!Copy(img, dev, 16384))
            return state.SkipWithError("write failed");
        auto t2 = Clock::now();
        if (!Verify(img, dev, 8192))
            return state.SkipWithError("verify failed");
        auto t3 = Clock::now();
        erase += std::chrono::duration<double>(t1 - t0).count();
        write += std::chrono::duration<double>(t2 - t1).count();
        verify += std::chrono::duration<double>(t3 - t2).count();
    }
    // Every phase is charged the whole image once per iteration, so the three rates share one byte
    // count.
    const double bytes = double(mib) * kMiB * double(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["erase_MiB/s"] = bytes / kMiB / erase;
    state.counters["write_MiB/s"] = bytes / kMiB / write;
    state.counters["verify_MiB/s"] = bytes / kMiB / verify;
}

// Each iteration starts a flashcp process, so its time includes process start-up. Its output is
// captured to go into the error message when it fails.
void BM_Flashcp(benchmark::State &state)
{
    const int mib = static_cast<int>(state.range(0));
    const std::string &dev = gBench->device[mib], &img = gBench->image[mib];
    std::string out;
    for (auto _ : state)
        if (quor::test::RunProgram({"flashcp", img, dev}, &out) != 0) {
            out = "flashcp failed: " + out;
            return state.SkipWithError(out.c_str());
        }
    // The same byte count as BM_WriteVerify, so the two bytes_per_second figures compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(double(mib) * kMiB * double(state.iterations())));
}

BENCHMARK(BM_WriteVerify)->ArgName("MiB")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Flashcp)->ArgName("MiB")->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each run's MiB/s for the ratio at the end.
class Reporter : public benchmark::ConsoleReporter {
public:
    // After the console prints the runs, this keeps bytes_per_second only from per-iteration runs,
    // which leaves out aggregate rows. A later run of the same name overwrites an earlier one.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end() && r.run_type == Run::RT_Iteration)
                mibps[r.benchmark_name()] = double(it->second) / kMiB;
        }
    }
    std::map<std::string, double> mibps;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::string why;
    // A host without FUSE exits with 0, so the skip does not count as a failure.
    if (!flash::FuseUsable(&why)) {
        std::printf("flash_io: skipped, the simulated flash needs FUSE: %s\n", why.c_str());
        return 0;
    }
    char tmpl[] = "/tmp/quor-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    Bench bench;
    gBench = &bench;
    bench.dir = tmpl;
    // 16 MiB of NOR: a 1 MiB and an 8 MiB partition, so that both programs erase the same blocks.
    std::ofstream(bench.dir + "/layout") << "base 0xFF000000\nsize 0x1000000\nerasesize 0x10000\n"
                                            "mtd0 0xFF000000 0x100000\nmtd1 0xFF100000 0x800000\n";
    // The fixed seed makes both images the same bytes on every run.
    std::mt19937 rng(42);
    for (int mib : {1, 8}) {
        // mib << 20 is the size in bytes, for example 8 gives 8388608.
        std::vector<char> data(static_cast<size_t>(mib) << 20);
        for (auto &c : data)
            c = static_cast<char>(rng());
        bench.image[mib] = bench.dir + "/image" + std::to_string(mib);
        std::ofstream(bench.image[mib], std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    flash::Options o;
    o.image = bench.dir + "/flash.img";
    o.layout = bench.dir + "/layout";
    o.mount = bench.dir + "/dev";
    if (!bench.server.Start(o, &why)) {
        std::fprintf(stderr, "flash_io: %s\n", why.c_str());
        return 1;
    }
    // The layout puts the 1 MiB partition at mtd0 and the 8 MiB one at mtd1.
    bench.device[1] = bench.server.Device(0);
    bench.device[8] = bench.server.Device(1);

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench.server.Stop();
    std::error_code ec;
    fs::remove_all(bench.dir, ec);

    // The names carry the suffix that ArgName("MiB") and UseRealTime add. A size that is missing
    // on either side, because it was skipped or filtered out, prints nothing. A ratio above 1
    // means erase+write+verify moved more MiB/s than flashcp.
    for (int mib : {1, 8}) {
        std::string suffix = "/MiB:" + std::to_string(mib) + "/real_time";
        auto ours = reporter.mibps.find("BM_WriteVerify" + suffix);
        auto cp = reporter.mibps.find("BM_Flashcp" + suffix);
        if (ours == reporter.mibps.end() || cp == reporter.mibps.end())
            continue;
        std::printf("%d MiB: erase+write+verify %.1f MiB/s, flashcp %.1f MiB/s, ratio %.2f\n", mib, ours->second,
                    cp->second, ours->second / cp->second);
    }
    return 0;
}
