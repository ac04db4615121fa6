/*
 * Measures what a power cut during each flash operation of one clean update leaves on a RedBoot
 * flash. A throwaway unit is built from the profile with the package and update program in place,
 * the update runs once with a part's timing, and the flash server's journal is parsed into
 * operations. Replay applies them in order to the old image, and before each change a copy cut
 * part way is judged by BootLoader against the old and new boot images. Results count only when
 * the full replay ends in the run's own new flash, and are then totalled by partition and cause.
 */
#include "launcher/powercut.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <strings.h>

#include "common/settings.h"
#include "launcher/plan_preview.h"
#include "launcher/run.h"
#include "launcher/sweep_units.h"
#include "mtd/mtd.h"
#include "sim/flash/flash_client.h"
#include "sim/flash/power_cut.h"
#include "launcher/text.h"
#include "common/json.h"

namespace fs = std::filesystem;

namespace quor::sim {

namespace {

// The package is put here in the unit and the update program copied beside it; the clean run's
// argv starts with that program's path.
const char kPackageDir[] = "/volume1/upd@te";

// The images a unit needs to start: the boot loader, the kernel and the RAM disk.
const char *const kBootImages[] = {"RedBoot", "zImage", "rd.gz"};

// One journal record of an operation on an mtd device; device is the number after "mtd", and a
// negative ret marks an operation the driver refused.
struct Op {
    int seq = 0;
    long long ms = 0;
    std::string op, dev, name;
    int device = -1;
    uint64_t off = 0, len = 0, addr = 0, size = 0, base = 0, datalen = 0;
    long long ret = 0;
};

// Keeps the journal's order, one JSON object per line, since the replay must apply operations in
// the order the driver did them.
std::vector<Op> ParseJournal(const std::string &text)
{
    std::vector<Op> ops;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Json record = ParseJsonObject(line);
        auto number = [&](const char *key) { return static_cast<uint64_t>(JsonInt(record, key)); };
        Op o;
        o.dev = JsonText(record, "dev");
        if (o.dev.rfind("mtd", 0) != 0)
            continue; // the server's own start and stop
        // The digits after "mtd", so "mtd7" gives 7.
        o.device = std::atoi(o.dev.c_str() + 3);
        o.seq = static_cast<int>(JsonInt(record, "seq"));
        o.ms = JsonInt(record, "ms");
        o.op = JsonText(record, "op");
        o.name = JsonText(record, "name");
        o.off = number("off");
        o.len = number("len");
        o.addr = number("addr");
        o.size = number("size");
        o.base = number("base");
        o.datalen = number("datalen");
        o.ret = JsonInt(record, "ret");
        ops.push_back(o);
    }
    return ops;
}

struct Timing {
    double eraseBlockNs = 0, programWordNs = 0;
};

// Reads only the first two numbers of the timing text; erase comes in microseconds per block and
// is turned into nanoseconds, so "500 60" gives 500000 ns a block and 60 ns a word.
Timing ParseTiming(const std::string &text)
{
    Timing t;
    std::istringstream in(text);
    double e = 0, p = 0;
    in >> e >> p;
    t.eraseBlockNs = e * 1000;
    t.programWordNs = p;
    return t;
}

// The flash as the boot loader sees it, and the images it must find wholly old or new.
class BootLoader {
public:
    // These must be set before Learn or Verdict, since Where and Bytes locate the directory and
    // the partitions through them.
    uint64_t flashBase = 0, flashSize = 0;
    uint64_t dirOffset = 0, dirSize = 0; // the directory's place in the image

    // Only images that the old directory has an in-bounds entry for are checked later; one missing
    // from the old flash is never judged.
    void Learn(const std::string &oldImage, const std::string &newImage)
    {
        for (const char *name : kBootImages) {
            Image img{name, Bytes(oldImage, name), Bytes(newImage, name), Where(oldImage, name), Where(newImage, name)};
            if (img.oldBytes.has_value())
                images_.push_back(img);
        }
    }

    // "" when the unit boots, else what stops it.
    std::string Verdict(const std::string &image) const
    {
        // The directory parses when every record before the end mark has a name of 1 to
        // QUOR_FIS_NAME_SIZE-1 printable ASCII bytes.
        const auto *dir = reinterpret_cast<const unsigned char *>(image.data()) + dirOffset;
        uint64_t records = dirSize / QUOR_FIS_ENTRY_SIZE, r = 0;
        for (; r < records; ++r) {
            const unsigned char *rec = dir + r * QUOR_FIS_ENTRY_SIZE;
            if (rec[0] == QUOR_FIS_END_MARK)
                break;
            size_t len = strnlen(reinterpret_cast<const char *>(rec), QUOR_FIS_NAME_SIZE);
            if (len == 0 || len == QUOR_FIS_NAME_SIZE)
                return "FIS directory";
            for (size_t i = 0; i < len; ++i)
                if (rec[i] < 0x20 || rec[i] > 0x7E)
                    return "FIS directory";
        }
        // Every record slot was used and no end mark was met, so the directory does not parse.
        if (r == records)
            return "FIS directory";
        for (const Image &img : images_) {
            // An entry that is neither the old nor the new one is a directory half rewritten.
            std::string where = Where(image, img.name.c_str());
            if (where != img.oldWhere && where != img.newWhere)
                return "FIS directory";
            auto bytes = Bytes(image, img.name.c_str());
            if (!bytes.has_value())
                return img.name;
            // The bytes must equal the old image, or the new one when the new flash has it; a mix
            // of the two fails.
            if (*bytes != *img.oldBytes && (!img.newBytes.has_value() || *bytes != *img.newBytes))
                return img.name;
        }
        return "";
    }

private:
    struct Image {
        std::string name;
        std::optional<std::string> oldBytes, newBytes;
        std::string oldWhere, newWhere;
    };

    // The entry's base, size and data length as text, or "" without an entry.
    std::string Where(const std::string &image, const char *name) const
    {
        QUORFISDirectory dir =
            QUORFISDirFromImage(reinterpret_cast<const unsigned char *>(image.data()) + dirOffset, dirSize);
        int idx = QUORFISDirFind(dir, name);
        if (idx < 0)
            return "";
        QUORFISEntry e;
        QUORFISEntryDecode(QUORFISDirEntry(dir, idx), &e);
        // Base, size and data length as one string so that an entry can be compared with the old
        // and new ones in a single test.
        return Printf("%08X %08X %08X", e.ulFlashBase, e.ulSize, e.ulDataLength);
    }
    std::vector<Image> images_;

    // The bytes the directory of image says the partition holds; none when it has no such
    // entry or the entry points outside the flash.
    std::optional<std::string> Bytes(const std::string &image, const char *name) const
    {
        QUORFISDirectory dir =
            QUORFISDirFromImage(reinterpret_cast<const unsigned char *>(image.data()) + dirOffset, dirSize);
        int idx = QUORFISDirFind(dir, name);
        if (idx < 0)
            return std::nullopt;
        QUORFISEntry e;
        QUORFISEntryDecode(QUORFISDirEntry(dir, idx), &e);
        // Rejects entries outside the flash; for example, with flashBase 0x1000, an entry at base
        // 0x3000 with data length 0x200 yields the image bytes from offset 0x2000 for 0x200.
        if (e.ulFlashBase < flashBase || e.ulDataLength > e.ulSize ||
            uint64_t(e.ulFlashBase) + e.ulDataLength > flashBase + flashSize)
            return std::nullopt;
        return image.substr(e.ulFlashBase - flashBase, e.ulDataLength);
    }
};

// The flash operations replayed on an image, whole or cut part way.
class Replay {
public:
    Replay(const flash::Layout &layout, const std::string &newImage, uint64_t dirOffset, uint64_t dirSize,
           Timing timing)
        : layout_(layout), new_(newImage), dirOffset_(dirOffset), dirSize_(dirSize), timing_(timing)
    {
        // Each device's window starts as the layout's address and size; only completed geometry
        // operations move it.
        for (const auto &[dev, p] : layout.devices)
            windows_[dev] = {p.address, p.size};
    }

    // Applies op to image; done < 1 stops it part way, drawn from draw. An erase goes through
    // its region in address order: the update program itself orders its partition's blocks,
    // one erase call for each group, so the journal has them in the order they went.
    void Apply(const Op &o, std::string &image, double done, flash::CutDraw &draw)
    {
        // A refused operation is skipped at any done, so it never alters the flash.
        if (o.ret < 0)
            return; // refused: nothing changed
        auto *flashBytes = reinterpret_cast<unsigned char *>(image.data());
        if (o.op == "geometry") {
            // A geometry change takes effect only when whole; a cut one leaves the window where it
            // was.
            if (done >= 1)
                windows_[o.device] = {o.addr, o.size};
            return;
        }
        auto w = windows_.find(o.device);
        if (w == windows_.end())
            return;
        // Offsets in the journal are relative to the device, so the device's flash address minus
        // the layout base turns them into offsets in the image.
        uint64_t at = w->second.first - layout_.base;
        if (o.op == "erase") {
            flash::CutErase(flashBytes + at + o.off, o.len, layout_.erase_size, done, draw);
        } else if (o.op == "write") {
            // ret is the count the driver actually wrote; the data is taken from the run's final
            // flash at the same place, which is why JudgeCuts checks the finished replay against
            // that flash.
            uint64_t n = static_cast<uint64_t>(o.ret);
            flash::CutProgram(flashBytes + at + o.off,
                              reinterpret_cast<const unsigned char *>(new_.data()) + at + o.off, n, done, draw);
        } else if (o.op == "fis") {
            ApplyFis(o, image, done, draw);
        }
    }

private:
    // The driver rewrites the directory's block: erased first, then the records programmed.
    void ApplyFis(const Op &o, std::string &image, double done, flash::CutDraw &draw)
    {
        uint64_t block = layout_.erase_size;
        // The whole erase block at the directory is rebuilt, with only the first record whose name
        // matches the operation's (same length, any case) given the new base, size and data
        // length.
        std::string updated = image.substr(dirOffset_, block);
        auto *rec = reinterpret_cast<unsigned char *>(updated.data());
        uint64_t used = 0;
        bool found = false;
        // used ends as the byte count of the records before the end mark, which is all that gets
        // programmed after the erase.
        for (; used + QUOR_FIS_ENTRY_SIZE <= block && rec[used] != QUOR_FIS_END_MARK; used += QUOR_FIS_ENTRY_SIZE) {
            unsigned char *r = rec + used;
            size_t len = strnlen(reinterpret_cast<const char *>(r), QUOR_FIS_NAME_SIZE);
            if (!found && len == o.name.size() &&
                strncasecmp(reinterpret_cast<const char *>(r), o.name.c_str(), len) == 0) {
                QUORFISSetU32(r, QUOR_FIS_OFF_FLASH_BASE, static_cast<uint32_t>(o.base));
                QUORFISSetU32(r, QUOR_FIS_OFF_SIZE, static_cast<uint32_t>(o.size));
                QUORFISSetU32(r, QUOR_FIS_OFF_DATA_LENGTH, static_cast<uint32_t>(o.datalen));
                found = true;
            }
        }
        auto *dst = reinterpret_cast<unsigned char *>(image.data()) + dirOffset_;
        if (done >= 1) {
            std::memcpy(dst, updated.data(), block);
            return;
        }
        // The cut's time is split between erasing and programming by the part's timing, with (used
        // + 1) / 2 words rounding up; 500000 ns to erase and 256 bytes at 60 ns a word (7680 ns)
        // puts the erase share near 0.985.
        double eraseNs = timing_.eraseBlockNs, programNs = timing_.programWordNs * static_cast<double>((used + 1) / 2);
        // With no timing at all, half the time counts as erase.
        double eraseShare = eraseNs + programNs > 0 ? eraseNs / (eraseNs + programNs) : 0.5;
        if (done < eraseShare) {
            flash::CutErase(dst, block, block, done / eraseShare, draw);
            return;
        }
        // Past the erase share the block is wholly erased, then partly programmed with done
        // rescaled to the program's part of the time.
        std::memset(dst, 0xFF, block);
        flash::CutProgram(dst, rec, used, (done - eraseShare) / (1 - eraseShare), draw);
    }

    const flash::Layout &layout_;
    const std::string &new_;
    uint64_t dirOffset_, dirSize_;
    Timing timing_;
    std::map<int, std::pair<uint64_t, uint64_t>> windows_; // device: flash address, size
};

// Sets the message and returns false, so callers can fail in one return.
bool Fail(std::string *error, const std::string &text)
{
    *error = text;
    return false;
}

// The study's unit: the profile with the package and the program in place, and what the study
// reads of it before the run.
struct StudyUnit {
    std::optional<Settings> settings;
    std::optional<flash::Layout> layout;
    int dirDevice = -1;
    std::string oldImage;
};

// Prepares the unit's state from the profile, puts the package in, and copies the update program
// to the host side of the package directory.
bool PrepareStudyUnit(const Tools &tools, const PowerCutOptions &o, const std::string &top, StudyUnit *u,
                      std::string *error)
{
    StatePaths st{top};
    if (!PrepareState(tools, o.profile, top, {}, error) || !PutPackage(tools, o.package, top, kPackageDir, error))
        return false;
    std::error_code ec;
    fs::copy_file(o.updater, st.Host(std::string(kPackageDir) + "/updater"), fs::copy_options::overwrite_existing, ec);
    if (ec)
        return Fail(error, "copy " + o.updater + ": " + ec.message());
    u->settings = Settings::Load(st.Conf(), error);
    if (!u->settings)
        return false;
    u->layout = flash::ReadLayout(st.FlashLayout(), error);
    if (!u->layout)
        return false;
    u->dirDevice = FisDirectoryDevice(*u->settings);
    // Only non-msys layouts whose FIS directory device is in the layout can be studied.
    if (u->layout->msys || u->dirDevice < 0 || !u->layout->devices.count(u->dirDevice))
        return Fail(error, "profile " + o.profile + " has no FIS directory (the study covers RedBoot flashes)");
    // Read before the run, which leaves its new flash at the same path.
    u->oldImage = ReadAll(st.FlashImage());
    return true;
}

// The one clean update, with the part's timing; its flash operations from the driver's journal.
bool RunCleanUpdate(const Tools &tools, const PowerCutOptions &o, const std::string &top, const std::string &timing,
                    std::vector<Op> *ops, std::string *error)
{
    RunOptions run;
    run.state = top;
    run.argv = {std::string(kPackageDir) + "/updater"};
    run.argv.insert(run.argv.end(), o.args.begin(), o.args.end());
    // The driver gets the part's timing so that the journal's times are those of a real flash.
    run.flashFaults = {"timing " + timing};
    run.timeoutMs = 1800000;
    RunReport report;
    if (o.beforeRun)
        o.beforeRun(top);
    int rc = RunUnit(tools, run, &report);
    // afterRun sees the report whatever the status, before a failing run is turned into an error.
    if (o.afterRun)
        o.afterRun(report, rc);
    if (rc != 0)
        return Fail(error, "the clean update failed with " + std::to_string(rc) +
                               (report.setupError.empty() ? "" : ": " + report.setupError));
    *ops = ParseJournal(ReadAll(StatePaths{top}.FlashServer() + "/journal.jsonl"));
    return true;
}

// Each device's partition name in the profile ("mtd3" -> "zImage").
std::map<int, std::string> PartitionNames(const Settings &settings)
{
    // Maps "part_" settings of the form "mtdN,name,..." to N and name, so "mtd3,zImage,..." gives
    // 3 and "zImage"; values without "mtd" or a comma are skipped.
    std::map<int, std::string> partitionOf;
    for (const std::string &key : settings.KeysWithPrefix("part_")) {
        std::string v = settings.Get(key);
        size_t comma = v.find(',');
        if (v.rfind("mtd", 0) == 0 && comma != std::string::npos)
            partitionOf[std::atoi(v.c_str() + 3)] = v.substr(comma + 1, v.find(',', comma + 1) - comma - 1);
    }
    return partitionOf;
}

// The flash a cut during an operation that changes it leaves, judged by the boot loader. An
// erase takes long and changes block by block: one cut in each block, so that the share of its
// time that is unbootable is measured, not guessed from one draw.
void JudgeChange(const Op &op, const std::string &image, uint64_t eraseSize, const BootLoader &boot, Replay &replay,
                 flash::CutDraw &draw, PowerCut *c)
{
    // An erase gets one cut per erase block, so 0x40000 bytes with 0x10000 blocks gives four; any
    // other operation gets one cut.
    uint64_t steps = op.op == "erase" && eraseSize ? std::max<uint64_t>(1, op.len / eraseSize) : 1;
    int bad = 0;
    for (uint64_t k = 0; k < steps; ++k) {
        std::string cut = image;
        // Each cut works on a fresh copy at a random point inside its block's share of the time;
        // the shared draw makes the results depend on the seed and the operation order.
        replay.Apply(op, cut, (double(k) + draw.Fraction()) / double(steps), draw);
        std::string why = boot.Verdict(cut);
        bad += !why.empty();
        c->steps += why.empty() ? '0' : '1';
        // why keeps the first failing cut's reason; share is the failing fraction, 3 of 4 blocks
        // giving 0.75.
        if (c->why.empty())
            c->why = why;
    }
    c->share = double(bad) / double(steps);
}

// Replays the run's operations over the old flash, judging a cut in each; false when the
// replay does not end in the run's own new flash.
bool JudgeCuts(const PowerCutOptions &o, const StudyUnit &u, const std::vector<Op> &ops, const BootLoader &boot,
               const std::string &newImage, PowerCutStudy *study)
{
    std::map<int, std::string> partitionOf = PartitionNames(*u.settings);
    Replay replay(*u.layout, newImage, boot.dirOffset, boot.dirSize, ParseTiming(study->timing));
    std::string image = u.oldImage;
    flash::CutDraw draw(o.seed);
    // Cached and recomputed only after an operation that changes the flash, since a cut during any
    // other operation leaves the flash as it then is.
    std::string verdictNow = boot.Verdict(image);
    study->cuts.clear();
    // ops must not be empty; each operation's time runs from the previous operation's time to its
    // own, kept non-decreasing, so the first one lasts zero ms.
    long long last = ops.front().ms;
    for (const Op &op : ops) {
        PowerCut c;
        c.seq = op.seq;
        c.op = op.op;
        c.dev = op.dev;
        // Falls back to the dev text when the profile names no partition for the device.
        c.partition = partitionOf.count(op.device) ? partitionOf[op.device] : op.dev;
        c.startMs = last;
        c.endMs = std::max(last, op.ms);
        last = c.endMs;
        bool changes = op.ret >= 0 && (op.op == "erase" || op.op == "write" || op.op == "fis");
        if (changes) {
            JudgeChange(op, image, u.layout->erase_size, boot, replay, draw, &c);
        } else {
            c.why = verdictNow;
            c.share = c.why.empty() ? 0 : 1;
        }
        c.unbootable = !c.why.empty();
        // The operation is applied whole after being judged, which also moves windows on geometry
        // operations.
        replay.Apply(op, image, 1.0, draw);
        if (changes)
            verdictNow = boot.Verdict(image);
        study->cuts.push_back(c);
    }
    return image == newImage;
}

} // namespace

bool RunPowerCutStudy(const Tools &tools, const PowerCutOptions &o, PowerCutStudy *study, std::string *error)
{
    if (o.updater.empty() || access(o.updater.c_str(), X_OK) != 0)
        return Fail(error, "no update program to run (" + o.updater + ")");
    // An empty timing option means the driver uses flash::kRealNorTiming.
    study->timing = o.timing.empty() ? flash::kRealNorTiming : o.timing;
    SweepTempDir temp("powercut");
    const std::string &top = temp.Path();
    if (top.empty())
        return Fail(error, "cannot make a temporary directory");
    StudyUnit u;
    std::vector<Op> ops;
    if (!PrepareStudyUnit(tools, o, top, &u, error) || !RunCleanUpdate(tools, o, top, study->timing, &ops, error))
        return false;
    std::string newImage = ReadAll(StatePaths{top}.FlashImage());
    // A non-empty journal and an unchanged flash size are needed; the replay copies between the
    // two images at the same offsets.
    if (ops.empty() || newImage.size() != u.oldImage.size())
        return Fail(error, "the clean update left no flash operations to study");

    BootLoader boot;
    boot.flashBase = u.layout->base;
    boot.flashSize = u.layout->size;
    boot.dirOffset = u.layout->devices.at(u.dirDevice).address - u.layout->base;
    boot.dirSize = u.layout->devices.at(u.dirDevice).size;
    // Learn runs after the geometry fields are set, since it reads the directory through them.
    boot.Learn(u.oldImage, newImage);
    // Both ends must boot, or no cut between them could be told apart from an already broken
    // flash.
    if (!boot.Verdict(u.oldImage).empty() || !boot.Verdict(newImage).empty())
        return Fail(error, "the old or the new flash itself does not boot: " + boot.Verdict(u.oldImage) + " " +
                               boot.Verdict(newImage));
    if (!JudgeCuts(o, u, ops, boot, newImage, study))
        return Fail(error, "the driver's journal does not rebuild the run's flash; nothing is judged");
    study->totalMs = ops.back().ms - ops.front().ms;
    return true;
}

namespace {

// The cuts counted by partition and by what they break: ops, bad ops, ms, bad ms.
struct CutTotals {
    // Each array holds ops, unbootable ops, ms and unbootable ms, in that order; byCause fills
    // only indexes 1 and 3.
    std::vector<std::string> parts; // in the order the run first worked on them
    std::map<std::string, std::array<long long, 4>> byPart, byCause;
    long long ops = 0, badOps = 0, ms = 0, badMs = 0;

    explicit CutTotals(const PowerCutStudy &s)
    {
        for (const PowerCut &c : s.cuts) {
            if (std::find(parts.begin(), parts.end(), c.partition) == parts.end())
                parts.push_back(c.partition);
            long long d = c.endMs - c.startMs;
            // An operation's unbootable ms is its length times its share, rounded, so 120 ms with
            // share 0.25 counts 30 ms.
            long long bad = std::llround(double(d) * c.share);
            auto &row = byPart[c.partition];
            row[0]++;
            row[1] += c.unbootable;
            row[2] += d;
            row[3] += bad;
            ops++;
            badOps += c.unbootable;
            ms += d;
            badMs += bad;
            if (c.unbootable) {
                byCause[c.why][1]++;
                byCause[c.why][3] += bad;
            }
        }
    }
    char Key(const std::string &p) const
    {
        size_t k = static_cast<size_t>(std::find(parts.begin(), parts.end(), p) - parts.begin());
        // A partition's place in the run gives the key '1' to '9', then 'a' to 'z'; from the 35th
        // partition on, all share 'z'.
        return "123456789abcdefghijklmnopqrstuvwxyz"[std::min<size_t>(k, 34)];
    }
};

double Share(long long part, long long whole)
{
    // A percentage, and 0 when the whole is 0.
    return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0;
}

std::string TotalsTable(const CutTotals &t)
{
    std::string out =
        Printf("  %-3s %-15s %6s %17s %9s %19s\n", "key", "partition", "ops", "unbootable ops", "ms", "unbootable ms");
    for (const std::string &p : t.parts) {
        const auto &r = t.byPart.at(p);
        out += Printf("  %c   %-15s %6lld %9lld (%5.1f%%) %9lld %9lld (%5.1f%%)\n", t.Key(p), p.c_str(), r[0], r[1],
                      Share(r[1], r[0]), r[2], r[3], Share(r[3], r[2]));
    }
    out += Printf("      %-15s %6lld %9lld (%5.1f%%) %9lld %9lld (%5.1f%%)\n", "whole run", t.ops, t.badOps,
                  Share(t.badOps, t.ops), t.ms, t.badMs, Share(t.badMs, t.ms));
    if (!t.byCause.empty()) {
        out += "  what a cut breaks:";
        for (const auto &[why, r] : t.byCause)
            out += Printf("  %s %lld ops %lld ms;", why.c_str(), r[1], r[3]);
        // Replaces the last cause's trailing ';' with the line end.
        out.back() = '\n';
    }
    return out;
}

// The timeline: a cell shows the operation under way at its middle.
std::string Timeline(const PowerCutStudy &s, const CutTotals &t, int width, bool colour)
{
    auto paint = [&](const char *code, const std::string &text) {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    };
    long long t0 = s.cuts.front().startMs;
    std::string keys, boot;
    size_t i = 0;
    for (int cell = 0; cell < width; ++cell) {
        // Each cell covers t.ms / width and shows the operation under way at its middle; cells go
        // left to right, so the operation index only ever moves forward.
        double mid = double(t0) + (cell + 0.5) * double(t.ms) / width;
        while (i + 1 < s.cuts.size() && double(s.cuts[i].endMs) < mid)
            ++i;
        keys += t.Key(s.cuts[i].partition);
        // Within a long erase, the block under way at that time.
        const PowerCut &c = s.cuts[i];
        auto at = [&](const std::string &steps, bool whole) {
            if (steps.empty() || c.endMs <= c.startMs)
                return whole;
            // Clamped below 1 so the index stays inside steps; for example, 40% through a
            // four-block erase with steps "0110" reads block 1, which is unbootable.
            double f = std::clamp((mid - double(c.startMs)) / double(c.endMs - c.startMs), 0.0, 0.999);
            return steps[static_cast<size_t>(f * double(steps.size()))] == '1';
        };
        boot += at(c.steps, c.unbootable) ? paint("31", "\u2588") : paint("32", "\u00B7");
    }
    std::string out = Printf("timeline, %.0f ms a cell (keys: the partition worked on):\n", double(t.ms) / width);
    out += "  partition \u2502" + keys + "\u2502\n";
    out += "  boots     \u2502" + boot + "\u2502  \u2588 a cut there leaves the unit unbootable\n";
    return out;
}

} // namespace

std::string FormatPowerCutStudy(const PowerCutOptions &o, const PowerCutStudy &s, bool colour)
{
    std::string out;
    out += Printf("power-cut study: profile %s, package %s; flash timing %s (erase us/block, program ns/word, read "
                  "ns/word)\n",
                  o.profile.c_str(), o.package.c_str(), s.timing.c_str());
    out +=
        Printf("a cut during each of the %zu flash operations of the clean run (%.1f s of flash time), judged as the\n"
               "boot loader would: the FIS directory parses, and the boot loader, kernel and RAM disk it points at\n"
               "are wholly the old or wholly the new images\n",
               s.cuts.size(), double(s.totalMs) / 1000);
    CutTotals t(s);
    out += TotalsTable(t);
    if (t.ms > 0 && !s.cuts.empty())
        out += Timeline(s, t, std::max(16, o.width), colour);
    out += Printf("powercut ops=%lld unbootable_ops=%lld time_ms=%lld unbootable_ms=%lld\n", t.ops, t.badOps, t.ms,
                  t.badMs);
    return out;
}

} // namespace quor::sim
