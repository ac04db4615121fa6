/*
 * Previews the update program's plan for a package on a throwaway unit. It prepares unit state
 * from a profile, reads the FIS directory out of the flash image, puts the package in the unit,
 * then runs this same quor-sim binary inside the unit as plan-check and parses its text output
 * into rows. From those rows it encodes the directory the run would leave and maps the partitions
 * before and after. The temporary state directory is removed on every return.
 */
#include "launcher/plan_preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/settings.h"
#include "launcher/report.h"
#include "launcher/run.h"
#include "mtd/mtd.h"
#include "updater/plan/patch_plan.h"
#include "sim/flash/flash_client.h"

namespace quor::sim {

namespace {

// Stores the message and returns false, so callers fail in one statement.
bool Fail(std::string *error, const std::string &text)
{
    *error = text;
    return false;
}

} // namespace

// Looks for a part_ value of the form "mtdN,FIS Directory,..." and returns N, e.g. "mtd3,FIS
// Directory,..." gives 3; the first matching key wins, and -1 means none.
int FisDirectoryDevice(const Settings &s)
{
    for (const std::string &key : s.KeysWithPrefix("part_")) {
        std::string v = s.Get(key);
        size_t comma = v.find(',');
        if (v.rfind("mtd", 0) == 0 && comma != std::string::npos && v.compare(comma + 1, 14, "FIS Directory,") == 0)
            return std::atoi(v.c_str() + 3);
    }
    return -1;
}

// The image file starts at the layout's base, so the partition is read at address - base: base
// 0x50000000 and address 0x50FE0000 give offset 0xFE0000. Fails on an unreadable or MSys layout,
// an unknown device or a short image; the outputs are set only on success.
bool DirectoryOfImage(const std::string &image, const std::string &layoutPath, int device, std::string *raw,
                      FlashMap *geometry, uint64_t *address)
{
    auto layout = flash::ReadLayout(layoutPath);
    if (!layout || layout->msys || !layout->devices.count(device))
        return false;
    const flash::Partition &p = layout->devices.at(device);
    std::ifstream in(image, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(p.address - layout->base)))
        return false;
    raw->assign(p.size, '\0');
    if (!in.read(raw->data(), static_cast<std::streamsize>(p.size)))
        return false;
    geometry->base = layout->base;
    geometry->size = layout->size;
    geometry->erase = layout->erase_size;
    *address = p.address;
    return true;
}

namespace {

// Where the preview's program is seen in its unit.
const char kCheckProgram[] = "/volume1/.quor-plan/quor-sim";
// The package is put here, and plan-check runs its updater from this directory.
const char kPackageDir[] = "/volume1/upd@te";

// Reads the plan-check program's output into out.
void ReadCheckOutput(const std::string &text, PlanPreview *out)
{
    // Unknown lines are ignored; a later "runerror" line overrides an earlier one.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("runerror ", 0) == 0) {
            out->runError = std::atoi(line.c_str() + 9);
        } else if (line.rfind("log ", 0) == 0) {
            out->log.push_back(line.substr(4));
        } else if (line.rfind("row ", 0) == 0) {
            std::istringstream f(line.substr(4));
            // The tab-separated fields follow plan-check's order: partition, file, start, data
            // length, size, balance, delta, rewrite flag; std::stoul and std::stoi throw on an
            // empty or non-numeric field.
            std::string field[8];
            for (std::string &v : field)
                std::getline(f, v, '\t');
            PlanRow r;
            r.partition = field[0];
            r.file = field[1];
            r.start = static_cast<uint32_t>(std::stoul(field[2]));
            r.dataLength = static_cast<uint32_t>(std::stoul(field[3]));
            r.size = static_cast<uint32_t>(std::stoul(field[4]));
            r.balance = std::stoi(field[5]);
            r.delta = std::stoi(field[6]);
            r.needUpdate = field[7] == "1";
            out->rows.push_back(r);
        }
    }
}

} // namespace

// The directory the run leaves behind, as the update program encodes it from its plan, and the
// map of the flash before and after.
static bool DescribeAfter(const PlanInputs &in, PlanPreview *out, std::string *error)
{
    // The directory the run leaves behind, as the update program encodes it from its plan.
    UPDT_PLAN plan{};
    // At most UPDT_MAX_PARTITIONS rows are copied, and nRows counts them; the row names point into
    // out->rows, which must stay unchanged while plan is used.
    for (size_t i = 0; i < out->rows.size() && i < UPDT_MAX_PARTITIONS; ++i) {
        const PlanRow &r = out->rows[i];
        plan.rows[i] = {r.partition.c_str(), r.file.c_str(), r.start, r.dataLength, r.size, r.balance, r.delta,
                        r.needUpdate ? 1 : 0};
        plan.nRows = static_cast<int>(i) + 1;
    }
    QUORFISDirectory fis = QUORFISDirFromImage(reinterpret_cast<const unsigned char *>(out->directoryBefore.data()),
                                               out->directoryBefore.size());
    // When the directory has no entries, the copy stands as the result unchanged.
    out->directoryAfter = out->directoryBefore;
    if (fis.nEntries > 0 && UPDTPlanDirectory(&plan, fis, reinterpret_cast<unsigned char *>(out->directoryAfter.data()),
                                              out->directoryAfter.size()) != 0)
        return Fail(error, "cannot lay out the FIS directory after the run");
    out->map.before = PartitionsOfDirectory(out->directoryBefore);
    out->map.after = PartitionsOfDirectory(out->directoryAfter);
    // Partitions are matched to rows ignoring case.
    for (MapPartition &p : out->map.after)
        for (const PlanRow &r : out->rows)
            if (r.needUpdate && strcasecmp(r.partition.c_str(), p.name.c_str()) == 0)
                p.rewritten = true;
    out->map.title = "plan of package " + in.package + " on a unit of profile " + in.profile;
    return true;
}

bool ComputePlanPreview(const Tools &tools, const PlanInputs &in, PlanPreview *out, std::string *error)
{
    *out = PlanPreview{};
    // TMPDIR is used only when set and non-empty.
    const char *tmp = getenv("TMPDIR");
    std::string state = std::string(tmp && *tmp ? tmp : "/tmp") + "/quor-plan-XXXXXX";
    if (!mkdtemp(state.data()))
        return Fail(error, std::string("mkdtemp: ") + strerror(errno));
    // Its destructor removes the state on every return path, ignoring errors.
    struct Remove {
        std::string dir;
        ~Remove()
        {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remove{state};

    if (!PrepareState(tools, in.profile, state, in.overrides, error))
        return false;
    StatePaths st{state};
    auto settings = Settings::Load(st.Conf(), error);
    if (!settings)
        return false;
    // Only RedBoot flashes have the FIS directory the preview reads.
    if (settings->Get("msys") == "yes" || settings->Get("flash_mode", "redboot") != "redboot")
        return Fail(error, "profile " + in.profile + " has no FIS directory (the preview covers RedBoot flashes)");
    int device = FisDirectoryDevice(*settings);
    if (device < 0)
        return Fail(error, "profile " + in.profile + " has no \"FIS Directory\" partition");
    std::error_code ec;
    // A given flash image replaces the profile's before the directory is read, so the preview
    // starts from it.
    if (!in.flashImage.empty()) {
        std::filesystem::copy_file(in.flashImage, st.FlashImage(), std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (ec)
            return Fail(error, "cannot copy " + in.flashImage + ": " + ec.message());
    }
    out->junior = device == 5;
    out->directoryDevice = "mtd" + std::to_string(device);
    if (!DirectoryOfImage(st.FlashImage(), st.FlashLayout(), device, &out->directoryBefore, &out->map,
                          &out->directoryAddress))
        return Fail(error, "cannot read the FIS directory of " + st.FlashImage());
    if (!PutPackage(tools, in.package, state, kPackageDir, error))
        return false;

    // readlink does not terminate the path, so one byte is kept for the NUL.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return Fail(error, "cannot find quor-sim itself");
    self[n] = '\0';
    RunOptions run;
    run.state = state;
    run.argv = {kCheckProgram, "plan-check", std::string(kPackageDir) + "/updater"};
    if (in.group)
        run.argv.push_back("-g");
    // The running binary is bound into the unit at kCheckProgram, so the unit runs the same
    // plan-check code.
    run.binds = {{self, kCheckProgram}};
    run.capture = true;
    // Two minutes.
    run.timeoutMs = 120000;
    RunReport report;
    int rc = RunUnit(tools, run, &report);
    if (rc != 0)
        return Fail(error,
                    "the preview's unit failed (" + std::to_string(rc) + "): " + report.setupError + report.stderrText);
    // Preset to -1 so output without a "runerror" line is told apart from a verdict of 0.
    out->runError = -1;
    ReadCheckOutput(report.stdoutText, out);
    if (out->runError != 0) {
        if (out->runError < 0)
            return Fail(error, "the preview's unit gave no verdict");
        return Fail(error, std::string("the update program refuses this package before the rewrite (run error ") +
                               std::to_string(out->runError) + ", \"" + MessageKey(out->runError) + "\")");
    }

    // Only reached with run error 0, when plan-check printed its rows.
    return DescribeAfter(in, out, error);
}

} // namespace quor::sim
