// The flash stage of a whole update on the simulated unit: what the flash driver counted against
// the least the procedure needs (every partition read once for the backup, each changed
// partition erased once, written once and read back once, the directory read in its two passes),
// and the time of the write and read-back phase next to mtd-utils' flashcp -v writing the same
// images onto the same partitions of the same flash.
//
// Times on a shared host vary with its load: the updater's phase and flashcp's are measured in
// interleaved pairs, both from the driver's journal, so that both see the same load, and the
// median ratio is reported with its spread. On a real NOR part the device's own time dominates: a run with the flash
// driver's timing model (a real part's erase and program times, scaled down by one factor) gives the phase's wall time
// against the device time of the bytes it moved: the software's overhead.
#include "sim/flash/flash_client.h"
#include "tests/support/fis_directory.h"
#include "tests/support/run_program.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
const char *const kNames[8] = {"RedBoot", "zImage",  "rd.gz",          "AllLib.tgz",
                               "vendor",  "quorcfg", "RedBoot Config", "FIS Directory"};
// The timing model: a NOR part with 64 KiB blocks erased in about 700 ms and 16-bit words
// programmed in about 9 us and read in 90 ns, all divided by kTimeScale so that a run stays short.
constexpr double kEraseBlockUsec = 700000, kProgramWordNs = 9000, kReadWordNs = 90;
// A factor of 4 keeps a timed run near half a minute; at 16 the update program's own fixed time (about
// 0.6 s here) was measured against only 7 s of device time.
constexpr double kTimeScale = 4;
constexpr int kPairs = 7;     // updater and flashcp phases, interleaved
constexpr int kTimedRuns = 3; // runs under the timing model
const char *const kFiles[8] = {"RedBoot.msys", "zImage",  "rd.bin",         "AllLib.tgz",
                               "vendor",       "quorcfg", "RedBoot Config", "FIS Directory"};

std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The write and read-back phase of a run, from the driver's journal: from the first change of
// the flash (a geometry change or an erase) to the last erase, write or read, and the device
// time of the operations in that span under the timing model (the first one's time lies before
// its own stamp, so it is not in the span).
struct Phase {
    double seconds = 0, deviceSeconds = 0;
    // How late the host woke the simulated flash after its modelled busy times: the simulator's
    // time, which a real part does not have and a loaded host makes large.
    double lateSeconds = 0;
};

Phase PhaseOf(const std::vector<std::string> &journal, uint64_t eraseSize)
{
    Phase p;
    long long first = -1, last = -1;
    double device = 0, deviceAtLast = 0, late = 0, lateAtLast = 0;
    for (const std::string &line : journal) {
        flash::Event e = flash::ParseEvent(line);
        const std::string op = e["op"];
        bool change = op == "geometry" || op == "erase";
        bool io = op == "write" || op == "read";
        if (e.count("ms") == 0 || (first < 0 && !change) || !(change || io) || e["ret"] == "-1")
            continue;
        long long t = std::atoll(e["ms"].c_str());
        double bytes = std::atof((op == "erase" ? e["len"] : e["ret"]).c_str());
        double cost = op == "erase"   ? bytes / double(eraseSize) * kEraseBlockUsec * 1e-6
                      : op == "write" ? std::ceil(bytes / 2) * kProgramWordNs * 1e-9
                      : op == "read"  ? std::ceil(bytes / 2) * kReadWordNs * 1e-9
                                      : 0;
        if (first >= 0) {
            device += cost / kTimeScale;
            late += std::atof(e["late_us"].c_str()) * 1e-6;
        } else {
            first = t;
        }
        last = t;
        deviceAtLast = device;
        lateAtLast = late;
    }
    p.seconds = first < 0 ? 0 : double(last - first) / 1000.0;
    p.deviceSeconds = deviceAtLast;
    p.lateSeconds = lateAtLast;
    return p;
}

struct Totals {
    uint64_t read = 0, written = 0, erased = 0;
};

struct Stage {
    bool ok = false;
    std::string why;
    Totals actual, minimum;
    std::map<int, Totals> perDevice, perDeviceMin;
    std::vector<double> updaterSeconds, flashcpSeconds, ratios; // per pair
    std::vector<Phase> timed;                                   // under the timing model
    Totals flashcp;
    uint64_t backupAndDirectory = 0; // reads before the rewrite
};

// A unit with the package and this build's updater in it; an update run on it.
struct Unit {
    std::string state, oldImage, newImage;
    std::optional<flash::Layout> layout, now;
    flash::CounterMap counters;
    std::vector<std::string> journal;

    bool Prepare(const std::string &dir, std::string *why)
    {
        state = dir + "/unit";
        std::error_code ec;
        fs::remove_all(state, ec);
        if (quor::test::RunProgram({kSim, "prepare", "--profile", kProfile, "--state", state}) != 0 ||
            quor::test::RunProgram({kSim, "package", "--state", state, kPackage}) != 0) {
            *why = "cannot prepare the unit";
            return false;
        }
        fs::copy_file(kBuild + "/updater/updater", state + "/root/volume1/upd@te/updater", ec);
        oldImage = Read(state + "/flash/flash.img");
        layout = flash::ReadLayout(state + "/flash/flash.layout");
        if (!layout)
            *why = "no layout";
        return layout.has_value();
    }

    bool Update(const std::vector<std::string> &flashLines, std::string *why)
    {
        std::vector<std::string> args = {kSim, "run", "--state", state, "--quiet", "--no-progress"};
        for (const std::string &l : flashLines) {
            args.push_back("--flash");
            args.push_back(l);
        }
        args.insert(args.end(), {"--", "/volume1/upd@te/updater"});
        int rc = quor::test::RunProgram(args);
        if (rc != 0) {
            *why = "the update failed with " + std::to_string(rc);
            return false;
        }
        newImage = Read(state + "/flash/flash.img");
        now = flash::ReadLayout(state + "/flash/server/layout.now");
        counters = flash::ReadCountersFile(state + "/flash/server").value_or(flash::CounterMap{});
        journal = flash::ReadJournal(state + "/flash/server");
        if (!now)
            *why = "no layout after the run";
        return now.has_value();
    }
};

// The bytes the update moved against the least it needs; the images as written (the
// package's file, or the data a moved partition kept), for flashcp to write the same.
std::map<int, std::string> CountBytes(const Unit &u, Stage *s)
{
    // The directory of the normal class lies in mtd7.
    auto oldDir =
        quor::test::FisDirectory(u.oldImage, u.layout->devices.at(7).address - u.layout->base, u.oldImage.size());
    auto newDir = quor::test::FisDirectory(u.newImage, u.now->devices.at(7).address - u.now->base, u.newImage.size());
    std::string pkg = u.state + "/root/volume1/upd@te/";
    std::map<int, std::string> written;
    for (int d = 0; d < 8; ++d) {
        const quor::test::FisEntry *before = quor::test::FindFisEntry(oldDir, kNames[d]);
        const quor::test::FisEntry *after = quor::test::FindFisEntry(newDir, kNames[d]);
        if (!before || !after)
            continue;
        Totals &min = s->perDeviceMin[d];
        min.read = before->size; // the backup
        s->backupAndDirectory += before->size;
        std::string file = pkg + kFiles[d];
        if (fs::exists(file))
            written[d] = Read(file);
        else if (before->base != after->base || before->size != after->size)
            written[d] = u.oldImage.substr(before->base - u.layout->base, std::min(before->size, after->size));
        if (written.count(d)) {
            min.erased = after->size;
            min.written = written[d].size();
            min.read += written[d].size(); // read back once
        }
        if (d == 7) {
            min.read += 2 * (oldDir.size() + 1) * 256; // the directory's counting and copying passes
            s->backupAndDirectory += 2 * (oldDir.size() + 1) * 256;
        }
        Totals &act = s->perDevice[d];
        auto c =
            u.counters.count("mtd" + std::to_string(d)) ? u.counters.at("mtd" + std::to_string(d)) : flash::Counters{};
        act = Totals{c.bytes_read, c.bytes_written, c.bytes_erased};
        s->actual.read += act.read;
        s->actual.written += act.written;
        s->actual.erased += act.erased;
        s->minimum.read += min.read;
        s->minimum.written += min.written;
        s->minimum.erased += min.erased;
    }
    return written;
}

// flashcp -v: the same images onto the same partitions, on the old flash laid out as the
// update left it. Its phase is taken from the driver's journal as the updater's is, so that
// neither side counts the starting of processes; a negative number when it could not run.
double FlashcpPhase(const std::string &dir, const Unit &u, const std::map<int, std::string> &written, Totals *bytes)
{
    std::ofstream(dir + "/flash.img", std::ios::binary) << u.oldImage;
    std::ofstream(dir + "/layout") << u.now->Format();
    flash::Server server;
    flash::Options o;
    o.image = dir + "/flash.img";
    o.layout = dir + "/layout";
    o.mount = dir + "/dev";
    o.state = dir + "/flashcp.state";
    if (!server.Start(o))
        return -1;
    auto before = server.ReadCounters();
    for (const auto &[d, image] : written) {
        std::string img = dir + "/image" + std::to_string(d);
        std::ofstream(img, std::ios::binary) << image;
        quor::test::RunProgram({"flashcp", "-v", img, server.Device(d)});
        // flashcp leaves a partition it could not write as it is; that would show in the counters.
    }
    double seconds = PhaseOf(server.Journal(), u.now->erase_size).seconds;
    *bytes = Totals{};
    for (const auto &[name, c] : server.ReadCounters()) {
        const auto &b = before[name];
        bytes->read += c.bytes_read - b.bytes_read;
        bytes->written += c.bytes_written - b.bytes_written;
        bytes->erased += c.bytes_erased - b.bytes_erased;
    }
    server.Stop();
    return seconds;
}

std::string TimingLine()
{
    char line[96];
    std::snprintf(line, sizeof line, "timing %.0f %.0f %.0f", kEraseBlockUsec / kTimeScale, kProgramWordNs / kTimeScale,
                  kReadWordNs / kTimeScale);
    return line;
}

Stage Measure()
{
    Stage s;
    char tmpl[] = "/tmp/quor-bench-stage-XXXXXX";
    if (!mkdtemp(tmpl)) {
        s.why = "mkdtemp";
        return s;
    }
    std::string dir = tmpl;
    struct Cleanup {
        std::string d;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove_all(d, ec);
        }
    } cleanup{dir};
    Unit u;
    for (int pair = 0; pair < kPairs; ++pair) {
        if (!u.Prepare(dir, &s.why) || !u.Update({}, &s.why))
            return s;
        Stage counted;
        auto written = CountBytes(u, &counted);
        if (pair == 0)
            s = std::move(counted);
        double flashcp = FlashcpPhase(dir, u, written, &s.flashcp);
        if (flashcp <= 0) {
            s.why = "flash server for flashcp did not start";
            return s;
        }
        double updater = PhaseOf(u.journal, u.layout->erase_size).seconds;
        s.updaterSeconds.push_back(updater);
        s.flashcpSeconds.push_back(flashcp);
        s.ratios.push_back(updater / flashcp);
    }
    for (int run = 0; run < kTimedRuns; ++run) {
        if (!u.Prepare(dir, &s.why) || !u.Update({TimingLine()}, &s.why))
            return s;
        s.timed.push_back(PhaseOf(u.journal, u.layout->erase_size));
    }
    s.ok = true;
    return s;
}

double Ratio(uint64_t a, uint64_t b)
{
    return b ? double(a) / double(b) : (a ? 0.0 : 1.0);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Overhead(const Phase &p)
{
    return p.deviceSeconds > 0 ? (p.seconds - p.deviceSeconds) / p.deviceSeconds : 0;
}

// The same with the simulator's late wake-ups set apart: what is left is the update program's
// time, the kernel's and the file system round trips to the simulated device.
double SoftwareOverhead(const Phase &p)
{
    return p.deviceSeconds > 0 ? (p.seconds - p.deviceSeconds - p.lateSeconds) / p.deviceSeconds : 0;
}

void PrintBytes(const Stage &s)
{
    std::printf("\nflash stage of profile %s with package %s\n", kProfile.c_str(), kPackage.c_str());
    std::printf("%-6s %12s %12s %12s %12s %12s %12s\n", "dev", "read", "min read", "written", "min written", "erased",
                "min erased");
    for (const auto &[d, a] : s.perDevice) {
        const Totals &m = s.perDeviceMin.at(d);
        std::printf("mtd%-3d %12llu %12llu %12llu %12llu %12llu %12llu\n", d, (unsigned long long)a.read,
                    (unsigned long long)m.read, (unsigned long long)a.written, (unsigned long long)m.written,
                    (unsigned long long)a.erased, (unsigned long long)m.erased);
    }
    std::printf("ratio to the minimum: read %.2f, written %.2f, erased %.2f\n", Ratio(s.actual.read, s.minimum.read),
                Ratio(s.actual.written, s.minimum.written), Ratio(s.actual.erased, s.minimum.erased));
    std::printf("flash bytes of the write + read-back phase: updater written %llu erased %llu read back %llu; "
                "flashcp written %llu erased %llu read %llu\n",
                (unsigned long long)s.actual.written, (unsigned long long)s.actual.erased,
                (unsigned long long)(s.actual.read - s.backupAndDirectory), (unsigned long long)s.flashcp.written,
                (unsigned long long)s.flashcp.erased, (unsigned long long)s.flashcp.read);
}

void PrintTimes(const Stage &s)
{
    std::printf("write + read-back phase, %zu interleaved pairs (updater s / flashcp -v s = ratio):\n",
                s.ratios.size());
    for (size_t i = 0; i < s.ratios.size(); ++i)
        std::printf("  %.3f / %.3f = %.2f\n", s.updaterSeconds[i], s.flashcpSeconds[i], s.ratios[i]);
    auto [lo, hi] = std::minmax_element(s.ratios.begin(), s.ratios.end());
    std::printf("ratio updater / flashcp: median %.2f, spread %.2f to %.2f\n", Median(s.ratios), *lo, *hi);
    // A host's load only ever adds time: the fastest of each side is the least disturbed.
    double fastest = *std::min_element(s.updaterSeconds.begin(), s.updaterSeconds.end()) /
                     *std::min_element(s.flashcpSeconds.begin(), s.flashcpSeconds.end());
    std::printf("ratio of the fastest phases: %.2f\n", fastest);
    std::printf("timing model (erase %.0f us per block, program %.0f ns and read %.0f ns per word, / %.0f):\n",
                kEraseBlockUsec, kProgramWordNs, kReadWordNs, kTimeScale);
    std::vector<double> overheads, own, software;
    for (const Phase &p : s.timed) {
        overheads.push_back(Overhead(p));
        own.push_back(SoftwareOverhead(p));
        software.push_back(p.seconds - p.deviceSeconds - p.lateSeconds);
        std::printf("  phase wall %.3f s, device time %.3f s, simulator wake-up lateness %.3f s: overhead %.1f %%, "
                    "without the lateness %.1f %%\n",
                    p.seconds, p.deviceSeconds, p.lateSeconds, 100 * Overhead(p), 100 * SoftwareOverhead(p));
    }
    double device = s.timed.empty() ? 0 : s.timed[0].deviceSeconds;
    std::printf("overhead of the flash stage over the device time: median %.1f %%, least %.1f %%\n",
                100 * Median(overheads), 100 * *std::min_element(overheads.begin(), overheads.end()));
    std::printf("software overhead (the simulator's wake-up lateness set apart): median %.1f %%, least %.1f %%\n",
                100 * Median(own), 100 * *std::min_element(own.begin(), own.end()));
    // The software's own time does not scale with the part: against the unscaled device time
    // it is what a real part's update would see.
    std::printf("software time %.3f s (median) against the real part's device time %.1f s: %.1f %%\n\n",
                Median(software), device * kTimeScale,
                device > 0 ? 100 * Median(software) / (device * kTimeScale) : 0.0);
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
    state.counters["phase_vs_flashcp"] = Median(s.ratios);
    state.counters["phase_vs_flashcp_min"] = *std::min_element(s.ratios.begin(), s.ratios.end());
    state.counters["phase_vs_flashcp_max"] = *std::max_element(s.ratios.begin(), s.ratios.end());
    state.counters["fastest_vs_fastest"] = *std::min_element(s.updaterSeconds.begin(), s.updaterSeconds.end()) /
                                           *std::min_element(s.flashcpSeconds.begin(), s.flashcpSeconds.end());
    std::vector<double> overheads, own;
    for (const Phase &p : s.timed) {
        overheads.push_back(Overhead(p));
        own.push_back(SoftwareOverhead(p));
    }
    state.counters["overhead"] = Median(overheads);
    state.counters["overhead_min"] = *std::min_element(overheads.begin(), overheads.end());
    state.counters["software_overhead"] = Median(own);
    state.counters["software_overhead_min"] = *std::min_element(own.begin(), own.end());
    PrintBytes(s);
    PrintTimes(s);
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
