// The flash stage of a whole update on the simulated unit: what the flash driver counted against
// the least the procedure needs (every partition read once for the backup, each changed
// partition erased once, written once and read back once, the directory read in its two passes),
// and the time of the write and read-back phase next to mtd-utils' flashcp -v writing the same
// images onto the same partitions of the same flash.
#include "sim/flash/flash_client.h"
#include "tests/support/fis_directory.h"
#include "tests/support/run_program.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace flash = quor::sim::flash;

namespace {

const std::string kBuild = QUOR_BUILD_DIR;
const std::string kSim = kBuild + "/sim/quor-sim";
const std::string kProfile = "normal";
const std::string kPackage = "normal-kernel-grown";
// Partition of each device in the normal class.
const char *const kNames[8] = {"RedBoot", "zImage", "rd.gz", "AllLib.tgz", "vendor", "quorcfg", "RedBoot Config",
                               "FIS Directory"};
const char *const kFiles[8] = {"RedBoot.msys", "zImage", "rd.bin", "AllLib.tgz", "vendor", "quorcfg", "RedBoot Config",
                               "FIS Directory"};

std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One number of one device from counters.json.
uint64_t Counter(const std::string &json, int dev, const std::string &key)
{
    size_t at = json.find("\"mtd" + std::to_string(dev) + "\"");
    if (at == std::string::npos)
        return 0;
    size_t end = json.find('}', at);
    size_t k = json.find("\"" + key + "\":", at);
    if (k == std::string::npos || k > end)
        return 0;
    return std::strtoull(json.c_str() + k + key.size() + 3, nullptr, 10);
}

// First and last "ms" of the journal's erase, write and read events after the first change of
// the flash: the rewrite's write and read-back phase.
long long PhaseMs(const std::string &journal)
{
    long long first = -1, last = -1;
    std::istringstream in(journal);
    for (std::string line; std::getline(in, line);) {
        bool change = line.find("\"op\":\"geometry\"") != std::string::npos ||
                      line.find("\"op\":\"erase\"") != std::string::npos;
        bool io = line.find("\"op\":\"write\"") != std::string::npos || line.find("\"op\":\"read\"") != std::string::npos;
        size_t ms = line.find("\"ms\":");
        if (ms == std::string::npos)
            continue;
        long long t = std::atoll(line.c_str() + ms + 5);
        if (first < 0 && change)
            first = t;
        if (first >= 0 && (change || io))
            last = t;
    }
    return first < 0 ? 0 : last - first;
}

struct Totals {
    uint64_t read = 0, written = 0, erased = 0;
};

struct Stage {
    bool ok = false;
    std::string why;
    Totals actual, minimum;
    std::map<int, Totals> perDevice, perDeviceMin;
    double phaseSeconds = 0;    // write + read-back, measured from the driver's journal
    double flashcpSeconds = 0;  // flashcp -v of the same images
    Totals flashcp;
    uint64_t backupAndDirectory = 0; // reads before the rewrite
};

Stage Measure()
{
    Stage s;
    char tmpl[] = "/tmp/quor-bench-stage-XXXXXX";
    if (!mkdtemp(tmpl)) {
        s.why = "mkdtemp";
        return s;
    }
    std::string dir = tmpl, state = dir + "/unit";
    struct Cleanup {
        std::string d;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
    } cleanup{dir};

    if (quor::test::RunProgram({kSim, "prepare", "--profile", kProfile, "--state", state}) != 0 ||
        quor::test::RunProgram({kSim, "package", "--state", state, kPackage}) != 0) {
        s.why = "cannot prepare the unit";
        return s;
    }
    std::error_code ec;
    fs::copy_file(kBuild + "/updater/updater", state + "/root/volume1/upd@te/updater", ec);
    std::string oldImage = Read(state + "/flash/flash.img");
    auto layout = flash::ReadLayout(state + "/flash/flash.layout");
    if (!layout) {
        s.why = "no layout";
        return s;
    }
    int rc = quor::test::RunProgram(
        {kSim, "run", "--state", state, "--quiet", "--no-progress", "--", "/volume1/upd@te/updater"});
    if (rc != 0) {
        s.why = "the update failed with " + std::to_string(rc);
        return s;
    }
    std::string newImage = Read(state + "/flash/flash.img");
    auto now = flash::ReadLayout(state + "/flash/server/layout.now");
    std::string counters = Read(state + "/flash/server/counters.json");
    std::string journal = Read(state + "/flash/server/journal.jsonl");
    if (!now) {
        s.why = "no layout after the run";
        return s;
    }

    // The directory of the normal class lies in mtd7.
    auto oldDir =
        quor::test::FisDirectory(oldImage, layout->devices.at(7).address - layout->base, oldImage.size());
    auto newDir = quor::test::FisDirectory(newImage, now->devices.at(7).address - now->base, newImage.size());
    std::string pkg = state + "/root/volume1/upd@te/";
    // The images as written: the package's file, or the data a moved partition kept.
    std::map<int, std::string> written;
    for (int d = 0; d < 8; ++d) {
        const quor::test::FisEntry *before = quor::test::FindFisEntry(oldDir, kNames[d]);
        const quor::test::FisEntry *after = quor::test::FindFisEntry(newDir, kNames[d]);
        if (!before || !after)
            continue;
        Totals &min = s.perDeviceMin[d];
        min.read = before->size; // the backup
        s.backupAndDirectory += before->size;
        std::string file = pkg + kFiles[d];
        if (fs::exists(file)) {
            written[d] = Read(file);
        } else if (before->base != after->base || before->size != after->size) {
            written[d] = oldImage.substr(before->base - layout->base, std::min(before->size, after->size));
        }
        if (written.count(d)) {
            min.erased = after->size;
            min.written = written[d].size();
            min.read += written[d].size(); // read back once
        }
        if (d == 7) {
            min.read += 2 * (oldDir.size() + 1) * 256; // the directory's counting and copying passes
            s.backupAndDirectory += 2 * (oldDir.size() + 1) * 256;
        }
        Totals &act = s.perDevice[d];
        act.read = Counter(counters, d, "bytes_read");
        act.written = Counter(counters, d, "bytes_written");
        act.erased = Counter(counters, d, "bytes_erased");
        s.actual.read += act.read;
        s.actual.written += act.written;
        s.actual.erased += act.erased;
        s.minimum.read += min.read;
        s.minimum.written += min.written;
        s.minimum.erased += min.erased;
    }
    s.phaseSeconds = double(PhaseMs(journal)) / 1000.0;

    // flashcp -v: the same images onto the same partitions, on the old flash laid out as the
    // update left it.
    std::ofstream(dir + "/flash.img", std::ios::binary) << oldImage;
    std::ofstream(dir + "/layout") << now->Format();
    flash::Server server;
    flash::Options o;
    o.image = dir + "/flash.img";
    o.layout = dir + "/layout";
    o.mount = dir + "/dev";
    std::string why;
    if (!server.Start(o, &why)) {
        s.why = "flash server: " + why;
        return s;
    }
    auto before = server.ReadCounters();
    auto t0 = std::chrono::steady_clock::now();
    for (const auto &[d, bytes] : written) {
        std::string img = dir + "/image" + std::to_string(d);
        std::ofstream(img, std::ios::binary) << bytes;
        quor::test::RunProgram({"flashcp", "-v", img, server.Device(d)});
        // flashcp leaves a partition it could not write as it is; that would show in the counters.
    }
    s.flashcpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    auto after = server.ReadCounters();
    for (const auto &[name, c] : after) {
        const auto &b = before[name];
        s.flashcp.read += c.bytes_read - b.bytes_read;
        s.flashcp.written += c.bytes_written - b.bytes_written;
        s.flashcp.erased += c.bytes_erased - b.bytes_erased;
    }
    server.Stop(&why);
    s.ok = true;
    return s;
}

double Ratio(uint64_t a, uint64_t b)
{
    return b ? double(a) / double(b) : (a ? 0.0 : 1.0);
}

void BM_FlashStage(benchmark::State &state)
{
    Stage s;
    for (auto _ : state) {
        s = Measure();
        if (!s.ok)
            return state.SkipWithError(s.why.c_str());
    }
    state.counters["read_ratio"] = Ratio(s.actual.read, s.minimum.read);
    state.counters["write_ratio"] = Ratio(s.actual.written, s.minimum.written);
    state.counters["erase_ratio"] = Ratio(s.actual.erased, s.minimum.erased);
    state.counters["phase_vs_flashcp"] = s.flashcpSeconds > 0 ? s.phaseSeconds / s.flashcpSeconds : 0;

    std::printf("\nflash stage of profile %s with package %s\n", kProfile.c_str(), kPackage.c_str());
    std::printf("%-6s %12s %12s %12s %12s %12s %12s\n", "dev", "read", "min read", "written", "min written",
                "erased", "min erased");
    for (const auto &[d, a] : s.perDevice) {
        const Totals &m = s.perDeviceMin[d];
        std::printf("mtd%-3d %12llu %12llu %12llu %12llu %12llu %12llu\n", d, (unsigned long long)a.read,
                    (unsigned long long)m.read, (unsigned long long)a.written, (unsigned long long)m.written,
                    (unsigned long long)a.erased, (unsigned long long)m.erased);
    }
    std::printf("ratio to the minimum: read %.2f, written %.2f, erased %.2f\n", Ratio(s.actual.read, s.minimum.read),
                Ratio(s.actual.written, s.minimum.written), Ratio(s.actual.erased, s.minimum.erased));
    std::printf("write + read-back phase: updater %.3f s, flashcp -v %.3f s, ratio %.2f\n", s.phaseSeconds,
                s.flashcpSeconds, s.flashcpSeconds > 0 ? s.phaseSeconds / s.flashcpSeconds : 0.0);
    std::printf("flash bytes of that phase: updater written %llu erased %llu read back %llu; "
                "flashcp written %llu erased %llu read %llu\n\n",
                (unsigned long long)s.actual.written, (unsigned long long)s.actual.erased,
                (unsigned long long)(s.actual.read - s.backupAndDirectory),
                (unsigned long long)s.flashcp.written, (unsigned long long)s.flashcp.erased,
                (unsigned long long)s.flashcp.read);
}

BENCHMARK(BM_FlashStage)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    std::string why;
    if (!flash::FuseUsable(&why)) {
        std::printf("flash_stage: skipped, the simulated flash needs FUSE: %s\n", why.c_str());
        return 0;
    }
    if (access(kSim.c_str(), X_OK) != 0 || access((kBuild + "/updater/updater").c_str(), X_OK) != 0) {
        std::printf("flash_stage: skipped, quor-sim or the updater is not built\n");
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
