/*
 * Follows one unit's state directory from a polling thread and turns what it finds into named JSON
 * events for the publish callback. Start clears the previous run's journal, progress and syslog,
 * but only when the unit's conf takes a shared lock without waiting. It then reads the settings
 * and the flash layout, publishes "unit" and starts Loop, which calls Poll every 50 ms. Poll holds
 * a mutex while it passes on new progress records, a changed message file and new lines of the
 * update log and the syslog. It also feeds new flash journal lines to a FlashStrip, which keeps
 * each erase block's state and hands out only the runs of blocks that changed. Finish stops the
 * thread, polls once more, settles the strip and publishes the last "flash" event with its
 * verdict.
 */
#include "launcher/live_watch.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/owned.h"
#include "common/json.h"
#include "common/records.h"
#include "common/settings.h"
#include "launcher/progress.h"
#include "launcher/state.h"
#include "launcher/text.h"
#include "launcher/unit_files.h"
#include "sim/flash/flash_client.h"

namespace quor::sim {

// A state maps to the name at its numeric value, so this table follows the enum's order; the
// page's stateText and the data-state styles use these same words.
const char *BlockStateName(BlockState s)
{
    static const char *const names[] = {"old", "erasing", "erased", "writing", "new", "verified", "restored"};
    return names[static_cast<int>(s)];
}

// An erase size of 0 falls back to 0x10000, which keeps every block division below from dividing
// by zero. before holds the image bytes as they were when watching began, and later checks for
// restored blocks compare against it.
FlashStrip::FlashStrip(uint64_t size, uint64_t eraseSize, uint64_t base,
                       std::map<std::string, std::pair<uint64_t, uint64_t>> windows, std::string before)
    : erase_(eraseSize ? eraseSize : 0x10000), base_(base), windows_(std::move(windows)), before_(std::move(before))
{
    // Only whole blocks are counted: a size of 0x25000 with 0x10000 blocks gives 2, and the 0x5000
    // tail has no block.
    size_t n = static_cast<size_t>(size / erase_);
    states_.assign(n, BlockState::Old);
    // touched_ marks the blocks that some journal record reached; Finish and Verdict judge only
    // those.
    touched_.assign(n, false);
    // Every block starts out changed, so the first TakeChanges reports the whole strip as a single
    // "old" run.
    changed_.assign(n, true);
}

// The range is clipped to the strip's end. A block's changed flag stays set until TakeChanges
// clears it, even if a later Set brings back the state it had before.
void FlashStrip::Set(uint64_t first, uint64_t count, BlockState s)
{
    for (uint64_t b = first; b < first + count && b < states_.size(); ++b) {
        changed_[b] = changed_[b] || states_[b] != s;
        states_[b] = s;
        touched_[b] = true;
    }
}

// Maps an offset and a length within a device's window to strip blocks. The window's start plus
// off gives a strip offset, the length is clipped to the window's end, and the blocks run from the
// start's block to the last byte's. With erase 0x10000 and a window at 0x20000 of size 0x30000,
// off 0x8000 and len 0x10000 give start 0x28000, end 0x38000, first 2 and count 0x37FFF/0x10000 -
// 2 + 1 = 2.
bool FlashStrip::Range(const std::string &dev, uint64_t off, uint64_t len, uint64_t *first, uint64_t *count) const
{
    auto w = windows_.find(dev);
    // An unknown device, an empty length or an offset at or past the window's end gives no blocks.
    if (w == windows_.end() || len == 0 || off >= w->second.second)
        return false;
    uint64_t start = w->second.first + off;
    uint64_t end = start + std::min(len, w->second.second - off);
    *first = start / erase_;
    *count = (end - 1) / erase_ - *first + 1;
    // The range may still reach past the strip's end; Set and the callers' loops clip it.
    return *first < states_.size();
}

// The blocks the driver left: an erase is done; a written block holds new bytes, or, once a
// fault has sent the program back to its backup, perhaps the old ones again.
void FlashStrip::SettleCursor(const std::function<std::string(uint64_t, uint64_t)> &now)
{
    for (uint64_t b : cursor_) {
        if (states_[b] == BlockState::Erasing) {
            Set(b, 1, BlockState::Erased);
        } else if (states_[b] == BlockState::Writing) {
            // Before any fault, a written block is taken as new without reading it. Once a fault
            // has been seen, the block's bytes now are compared with those from before the run,
            // and equal bytes make it Restored.
            bool old = faultSeen_ && now(b * erase_, erase_) == before_.substr(b * erase_, erase_);
            Set(b, 1, old ? BlockState::Restored : BlockState::New);
        }
    }
    // Emptied so that each block is settled once; the next erase or write fills it again.
    cursor_.clear();
}

// Takes one journal record as a line of JSON. A record with ret -1 sets faultSeen_ and changes no
// block. A "flip" or "short" fault also sets faultSeen_, but its record is still applied.
void FlashStrip::Apply(const std::string &line, const std::function<std::string(uint64_t, uint64_t)> &now)
{
    Json record = ParseJsonObject(line);
    std::string dev = JsonText(record, "dev"), op = JsonText(record, "op");
    long long ret = JsonInt(record, "ret");
    if (dev.rfind("mtd", 0) != 0 || op.rfind("fault", 0) == 0)
        return; // the server's own events and the faults armed for the run
    std::string fault = JsonText(record, "fault");
    if (ret == -1 || fault == "flip" || fault == "short")
        faultSeen_ = true;
    if (ret == -1)
        return;
    auto number = [&](const char *key) { return static_cast<uint64_t>(JsonInt(record, key)); };
    uint64_t first = 0, count = 0;
    // A geometry record replaces the device's window, with its address made relative to the
    // strip's base, which Start sets to 0 for the msys layout.
    if (op == "geometry") {
        windows_[dev] = {number("addr") - base_, number("size")};
    } else if (op == "erase" && Range(dev, number("off"), number("len"), &first, &count)) {
        // An erase first settles what the previous operation left, then marks its own blocks
        // Erasing and makes them the new cursor; they turn Erased at the next operation or at
        // Finish.
        SettleCursor(now);
        Set(first, count, BlockState::Erasing);
        for (uint64_t b = first; b < first + count && b < states_.size(); ++b)
            cursor_.push_back(b);
    } else if (op == "write" && Range(dev, number("off"), number("ret"), &first, &count)) {
        // A block the driver goes on writing stays under way; the others it left are done.
        cursor_.erase(std::remove_if(cursor_.begin(), cursor_.end(),
                                     [&](uint64_t b) {
                                         return b >= first && b < first + count && states_[b] == BlockState::Writing;
                                     }),
                      cursor_.end());
        // The length used is ret, the bytes the call wrote, so a short write marks only the blocks
        // it reached.
        SettleCursor(now);
        // A write that goes on in a block already under way keeps that block Writing. For example,
        // writes of 0x8000 at 0 and then at 0x8000 in one 0x10000 block leave block 0 under way
        // until a later operation settles it as New or Restored.
        Set(first, count, BlockState::Writing);
        for (uint64_t b = first; b < first + count && b < states_.size(); ++b)
            cursor_.push_back(b);
    } else if (op == "read" && Range(dev, number("off"), number("ret"), &first, &count)) {
        // Settling first turns just-written blocks New, or Restored, so a read right after a write
        // can mark them Verified; blocks in any other state are left as they are.
        SettleCursor(now);
        for (uint64_t b = first; b < first + count && b < states_.size(); ++b)
            if (states_[b] == BlockState::New)
                Set(b, 1, BlockState::Verified);
    } else if (op == "fis" && Range(dev, number("entry") * 256, 256, &first, &count)) {
        // The driver rewrites the entry in the directory's block itself.
        SettleCursor(now);
        // The entry is taken as 256 bytes at entry*256 in the device. Only the first block of that
        // range is marked, using the same before-and-now comparison as a settled write.
        bool old = faultSeen_ && now(first * erase_, erase_) == before_.substr(first * erase_, erase_);
        Set(first, 1, old ? BlockState::Restored : BlockState::New);
    } else if (op == "msys-format" || op == "msys-partition") {
        SettleCursor(now);
        // Formatting or partitioning marks the whole strip erased at once and touches every block,
        // so Finish and Verdict then judge all of them.
        Set(0, states_.size(), BlockState::Erased);
    }
}

// On success every touched block is shown New, whatever it showed before. On failure, a touched
// block whose bytes equal those from before becomes Restored, and every other block keeps its last
// state.
void FlashStrip::Finish(bool updated, const std::function<std::string(uint64_t, uint64_t)> &now)
{
    SettleCursor(now);
    for (size_t b = 0; b < states_.size(); ++b) {
        if (!touched_[b])
            continue;
        if (updated)
            Set(b, 1, BlockState::New);
        else if (now(b * erase_, erase_) == before_.substr(b * erase_, erase_))
            Set(b, 1, BlockState::Restored);
    }
}

// Without success the flash is "old" only if every touched block is Restored; a single touched
// block that is Erased or New, for example, makes it "mixed". Untouched blocks don't count, so a
// failed run that touched nothing is "old".
std::string FlashStrip::Verdict(bool updated) const
{
    if (updated)
        return "new";
    for (size_t b = 0; b < states_.size(); ++b)
        if (touched_[b] && states_[b] != BlockState::Restored)
            return "mixed";
    return "old";
}

// Run-length encodes the changed blocks into [first, count, state] triples, which the page's
// onFlash applies. A run ends at an unchanged block or at a change of state: changed blocks 0 to 3
// that are erased, erased, new, new give [0,2,"erased"] and [2,2,"new"]. Each flag is cleared as
// it is reported, so each change goes out once.
Json FlashStrip::TakeChanges()
{
    Json out = Json::array();
    for (size_t b = 0; b < states_.size();) {
        if (!changed_[b]) {
            ++b;
            continue;
        }
        size_t e = b;
        while (e < states_.size() && changed_[e] && states_[e] == states_[b])
            changed_[e++] = false;
        out.push_back(Json::array({b, e - b, BlockStateName(states_[b])}));
        b = e;
    }
    return out;
}

namespace {

// These paths are handed to UnitFiles for the unit's root; they are not opened directly.
constexpr char kLog[] = "/var/log/quorupdate.log";
constexpr char kMessage[] = "/tmp/update.message";

// len bytes of the flash image from off, as they are now.
std::string Bytes(int fd, uint64_t off, uint64_t len)
{
    // A missing image (fd -1), a failed pread or a read at or past the end gives an empty string,
    // and a short read gives fewer than len bytes.
    std::string bytes(len, '\0');
    ssize_t n = fd >= 0 ? pread(fd, bytes.data(), len, static_cast<off_t>(off)) : -1;
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

// The complete lines of a file from *at on; *at moves past them.
std::vector<std::string> NewLines(int fd, long long *at)
{
    // *at is a byte offset that the caller keeps between polls. Only text up to the last newline
    // is used, so a line still being written waits for the next poll: with *at 0 and the file
    // "a\nb\nc", a and b come out and *at becomes 4.
    std::vector<std::string> lines;
    struct stat sb;
    if (fd < 0 || fstat(fd, &sb) != 0)
        return lines;
    if (sb.st_size < *at)
        *at = 0; // trimmed or started again
    std::string text;
    char buf[65536];
    // Reads to the current end in 64 KiB chunks, each one at *at plus what has been read so far.
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, *at + static_cast<long long>(text.size()))) > 0;)
        text.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    *at += static_cast<long long>(start);
    return lines;
}

// The body of a "log" event. The page picks the update pane when src is "update" and the system
// pane for any other source.
std::string Lines(const char *source, const std::vector<std::string> &lines)
{
    return DumpJson({{"src", source}, {"lines", lines}});
}

// Each partition of a layout as blocks of the strip, with its name in the profile.
Json Partitions(const flash::Layout &layout, const Settings &settings)
{
    // A partition's name comes from any part_ setting whose value starts with "mtdN,": the text up
    // to the next comma, so "mtd2,kernel,..." gives "kernel". Otherwise the device name stays, and
    // if several keys match, the last one read wins.
    Json j = Json::array();
    uint64_t erase = layout.erase_size ? layout.erase_size : 0x10000;
    for (const auto &[n, p] : layout.devices) {
        std::string dev = "mtd" + std::to_string(n), name = dev;
        for (const std::string &key : settings.KeysWithPrefix("part_")) {
            std::string v = settings.Get(key);
            if (v.rfind(dev + ",", 0) == 0)
                name = v.substr(dev.size() + 1, v.find(',', dev.size() + 1) - dev.size() - 1);
        }
        // Addresses are relative to base except in the msys layout, matching the windows Start
        // builds. The count rounds up, so a 0x18000 partition with 0x10000 blocks spans 2.
        uint64_t start = p.address - (layout.msys ? 0 : layout.base);
        j.push_back({{"dev", dev}, {"name", name}, {"first", start / erase}, {"count", (p.size + erase - 1) / erase}});
    }
    return j;
}

} // namespace

LiveWatch::LiveWatch(std::string stateDir, Publish publish) : state_(std::move(stateDir)), publish_(std::move(publish))
{
}

// Stops and joins the polling thread without a last Poll; only Finish publishes the final state.
LiveWatch::~LiveWatch()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Prefers layout.now in the flash server's directory when that file exists, and falls back to the
// unit's flash layout otherwise.
std::string LiveWatch::Layout() const
{
    StatePaths st{state_};
    std::string now = st.FlashServer() + "/layout.now";
    return access(now.c_str(), F_OK) == 0 ? now : st.FlashLayout();
}

void LiveWatch::Start()
{
    StatePaths st{state_};
    // The last run's records go; the run makes them again from its start. Not those of a run
    // under way on the same unit (it holds the unit's lock), which this run will refuse to join.
    quor::UniqueFd conf(open(st.Conf().c_str(), O_RDONLY | O_CLOEXEC));
    // With LOCK_NB, a conf lock held elsewhere leaves the old files in place instead of waiting.
    if (conf.get() >= 0 && flock(conf.get(), LOCK_SH | LOCK_NB) == 0) {
        for (const std::string &old :
             {st.FlashServer() + "/journal.jsonl", st.Out() + "/progress", st.Out() + "/syslog"})
            unlink(old.c_str());
        flock(conf.get(), LOCK_UN);
    }
    // The update log is followed from its size now, so only lines written from here on are shown.
    logAt_ = UnitFiles(st.Root()).Size(kLog);
    auto settings = Settings::Load(st.Conf()).value_or(Settings{});
    auto layout = flash::ReadLayout(Layout());
    Json j = {{"profile", settings.Get("profile", "")}};
    // Without a readable layout of nonzero size there is no strip: "unit" carries only the
    // profile, the page draws no blocks, and Poll skips the journal.
    if (layout && layout->size) {
        std::map<std::string, std::pair<uint64_t, uint64_t>> windows;
        uint64_t base = layout->msys ? 0 : layout->base;
        for (const auto &[n, p] : layout->devices)
            windows["mtd" + std::to_string(n)] = {p.address - base, p.size};
        strip_ = std::make_unique<FlashStrip>(layout->size, layout->erase_size, base, windows,
                                              ReadAll(st.FlashImage()));
        j["blocks"] = strip_->Blocks();
        j["erase"] = layout->erase_size;
        j["base"] = base;
        j["parts"] = Partitions(*layout, settings);
    }
    publish_("unit", DumpJson(j));
    // The thread starts only after "unit" is published, so the page gets its strip before any
    // flash event.
    thread_ = std::thread([this] { Loop(); });
}

void LiveWatch::Loop()
{
    // Polls every 50 ms until stop_ is set; Poll takes mu_ for each pass.
    while (!stop_) {
        Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Each pass opens every file again, so a file that was deleted or replaced between passes is
// picked up.
void LiveWatch::Poll()
{
    std::lock_guard lock(mu_);
    StatePaths st{state_};
    UnitFiles unit(st.Root());

    // The whole progress file is read again on each pass, and only records past progressSeen_ are
    // sent. Records with fewer than three fields, or with a stage that is not one character, are
    // skipped but still counted.
    auto progress = ReadRecords(st.Out() + "/progress");
    for (; progressSeen_ < progress.size(); ++progressSeen_) {
        const auto &r = progress[progressSeen_];
        if (r.size() < 3 || r[1].size() != 1)
            continue;
        publish_("progress", DumpJson({{"ms", std::atoll(r[0].c_str())},
                                       {"stage", r[1]},
                                       {"value", std::atoll(r[2].c_str())},
                                       {"name", StageName(r[1][0])}}));
    }

    bool found = false;
    std::string message = unit.Read(kMessage, &found);
    // The message file goes out whole whenever its text differs from the last one sent; an absent
    // file sends nothing.
    if (found && message != message_) {
        message_ = message;
        publish_("message", DumpJson({{"text", message}}));
    }

    quor::UniqueFd log(unit.Open(kLog));
    if (auto lines = NewLines(log.get(), &logAt_); !lines.empty())
        publish_("log", Lines("update", lines));

    quor::UniqueFd sys(open((st.Out() + "/syslog").c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::string> messages;
    for (const std::string &line : NewLines(sys.get(), &syslogAt_)) {
        auto f = ParseRecord(line);
        if (f.size() < 6)
            continue;
        // Field 1 is a syslog priority from 0 to 7, shown by name, and anything else shows "-".
        // Each line becomes field 0 in ms, the severity, field 3 and the message, with its
        // trailing newlines removed.
        static const char *const severity[] = {"emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"};
        int p = std::atoi(f[1].c_str());
        std::string text = f[5];
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        messages.push_back(Printf("%6s ms %-7s ", f[0].c_str(), p >= 0 && p <= 7 ? severity[p] : "-") + f[3] + ": " +
                           text);
    }
    if (!messages.empty())
        publish_("log", Lines("system", messages));

    // Without a strip the journal is never read, and journalAt_ stays where it is.
    if (!strip_)
        return;
    quor::UniqueFd journal(open((st.FlashServer() + "/journal.jsonl").c_str(), O_RDONLY | O_CLOEXEC));
    quor::UniqueFd image(open(st.FlashImage().c_str(), O_RDONLY | O_CLOEXEC));
    // now reads the image as it is at this poll, which may be later than the operation being
    // settled.
    auto now = [&](uint64_t off, uint64_t len) { return Bytes(image.get(), off, len); };
    for (const std::string &line : NewLines(journal.get(), &journalAt_))
        strip_->Apply(line, now);
    Json changes = strip_->TakeChanges();
    if (!changes.empty())
        publish_("flash", DumpJson({{"blocks", changes}}));
}

void LiveWatch::Finish(int exitStatus)
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    Poll();
    if (!strip_)
        return;
    StatePaths st{state_};
    quor::UniqueFd image(open(st.FlashImage().c_str(), O_RDONLY | O_CLOEXEC));
    auto now = [&](uint64_t off, uint64_t len) { return Bytes(image.get(), off, len); };
    // Only exit status 0 counts as updated.
    bool updated = exitStatus == 0;
    strip_->Finish(updated, now);
    Json parts = Json::array();
    // The partitions are read again, because the run may have changed the layout or the part_
    // settings. With no layout, parts stays an empty array, and the page then clears its labels.
    if (auto layout = flash::ReadLayout(Layout()))
        parts = Partitions(*layout, Settings::Load(st.Conf()).value_or(Settings{}));
    // The final blocks hold only what changed since the last poll, including the blocks that
    // Finish settled.
    publish_("flash", DumpJson({{"final", true},
                                {"verdict", strip_->Verdict(updated)},
                                {"parts", parts},
                                {"blocks", strip_->TakeChanges()}}));
}

} // namespace quor::sim
