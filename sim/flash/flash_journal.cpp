// What the driver leaves for the launcher and the tests: a journal line per operation and the
// per-device counters.
#include "sim/flash/flash_model.h"
#include "sim/flash/flash_model_parts.h"

#include <cstdio>
#include <cstring>

namespace quor::sim::flash {

// A journal record: the device and the operation, then the operation's own fields.
Json Record(const std::string &dev, const char *op, const Json &fields)
{
    // The operation's fields are merged in after the dev and op keys.
    Json r = {{"dev", dev}, {"op", op}};
    r.update(fields);
    return r;
}

// The record of an operation that succeeded with nothing more to say than 0.
Json Done(const std::string &dev, const char *op, const Json &fields)
{
    Json r = Record(dev, op, fields);
    r["ret"] = 0;
    return r;
}

std::string DevName(int dev)
{
    // -1, the "any device" value from "*", prints as "-".
    return dev < 0 ? "-" : "mtd" + std::to_string(dev);
}

std::string ErrName(int err)
{
    const char *name = strerrorname_np(err);
    // Falls back to the plain number when the platform has no name for it.
    return name ? name : std::to_string(err);
}

void FlashModel::Journal(const Json &record)
{
    // With no journal open, nothing is written and seq_ does not advance.
    if (!journal_)
        return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    Json j = {{"seq", ++seq_}, {"ms", ms}};
    j.update(record);
    std::string line = DumpJson(j) + "\n";
    std::fwrite(line.data(), 1, line.size(), journal_.get());
    // Each line is flushed as soon as it is written, so a reader tailing the journal sees it while
    // the server runs.
    std::fflush(journal_.get());
}

void FlashModel::JournalServerEvent(const char *what)
{
    std::lock_guard lock(mu_);
    Journal(Record("-", what, {{"ret", 0}}));
}

void FlashModel::Fail(int dev, Op op, int err, const char *fault, const Json &fields)
{
    // dev must be a valid index into counters_; Fail does no range check of its own.
    counters_[dev].failed_ops++;
    dirty_ = true;
    Json r = Record(DevName(dev), OpName(op), fields);
    r["ret"] = -1;
    r["errno"] = ErrName(err);
    if (fault)
        r["fault"] = fault;
    Journal(r);
}

std::string FlashModel::CountersJson() const
{
    Json out = Json::object();
    for (const auto &[n, p] : layout_.devices) {
        Json &c = out[DevName(n)] = Json::object();
        for (const auto &[key, field] : kCounterKeys)
            c[key] = counters_[n].*field;
    }
    return DumpJson(out);
}

void FlashModel::Flush(bool always)
{
    std::lock_guard lock(mu_);
    if (stateDir_.empty() || (!dirty_ && !always))
        return;
    dirty_ = false;
    std::string path = stateDir_ + "/counters.json";
    std::string tmp = path + ".tmp";
    // Writing to a .tmp file and then renaming it means a reader never sees a half-written
    // counters file.
    if (FILE *f = std::fopen(tmp.c_str(), "we")) {
        std::string text = CountersJson() + "\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), path.c_str());
    }
    // The locked flag is recomputed as true only when every erase block of the partition is
    // locked. A partition of size 0 counts as unlocked. For example, with an erase size of
    // 0x10000, a partition at base + 0x20000 starts at block 2.
    Layout now = layout_;
    for (auto &[n, p] : now.devices) {
        uint64_t first = (p.address - layout_.base) / layout_.erase_size;
        uint64_t count = p.size / layout_.erase_size;
        bool all = count > 0;
        for (uint64_t b = first; b < first + count && all; ++b)
            all = locked_[b];
        p.locked = all;
    }
    WriteLayout(stateDir_ + "/layout.now", now);
}

} // namespace quor::sim::flash
