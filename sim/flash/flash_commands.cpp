// The control language of the flash driver (README.md): faults, timing, counters, layout and
// the MSys calls, one line each.
#include "sim/flash/flash_model.h"
#include "sim/flash/flash_model_parts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quor::sim::flash {

namespace {

// Accepts either a decimal errno from 1 to 4095 or a symbolic name such as "EIO". Text that starts
// with a digit never reaches the name lookup, so "0" or "5x" fails outright.
bool ParseErrno(const std::string &text, int *err)
{
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        char *end = nullptr;
        long v = std::strtol(text.c_str(), &end, 10);
        if (*end != '\0' || v <= 0 || v > 4095)
            return false;
        *err = static_cast<int>(v);
        return true;
    }
    // The name search only tries errno values 1 to 199 and takes the first value whose
    // strerrorname_np name matches exactly.
    for (int e = 1; e < 200; ++e) {
        const char *name = strerrorname_np(e);
        if (name && text == name) {
            *err = e;
            return true;
        }
    }
    return false;
}

// Base 0 lets counts and addresses be given as "0x10000" or "017" as well as decimal. The
// leading-digit check rejects "-1", which strtoull would otherwise wrap to a huge value, and also
// rejects leading spaces.
bool ParseU64(const std::string &text, uint64_t *v)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    // strtoull only sets errno on overflow, so it is cleared first; a too-large number then fails
    // instead of clamping to ULLONG_MAX.
    errno = 0;
    char *end = nullptr;
    unsigned long long x = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end != '\0')
        return false;
    *v = x;
    return true;
}

// "*" gives -1, which fault matching treats as every device. "mtd3" and plain "3" both give 3,
// while "mtd8" or "mtd10" are rejected.
bool ParseDev(const std::string &text, int *dev)
{
    if (text == "*") {
        *dev = -1;
        return true;
    }
    std::string t = text.compare(0, 3, "mtd") == 0 ? text.substr(3) : text;
    if (t.size() != 1 || t[0] < '0' || t[0] > '7')
        return false;
    *dev = t[0] - '0';
    return true;
}

// "*" is only allowed when allowAny is set, as it is for delays, and maps to Op::Count, the value
// Begin takes to mean any operation.
bool ParseOp(const std::string &text, Op *op, bool allowAny)
{
    if (allowAny && text == "*") {
        *op = Op::Count;
        return true;
    }
    for (int i = 0; i < static_cast<int>(Op::Count); ++i)
        if (text == OpName(static_cast<Op>(i))) {
            *op = static_cast<Op>(i);
            return true;
        }
    return false;
}

// Builds a reply such as "error 22 EINVAL bad device mtd9": the number, then the name from
// ErrName, then the text.
std::string Error(int err, const std::string &text)
{
    return "error " + std::to_string(err) + " " + ErrName(err) + " " + text;
}

// The device and the count (from 1) that every kind of fault names, at w[at] and w[at + 1]:
// "" or the error reply.
template <class Fault> std::string ParseDevAndCount(const std::vector<std::string> &w, size_t at, Fault *f)
{
    if (!ParseDev(w[at], &f->dev))
        return Error(EINVAL, "bad device " + w[at]);
    // Counts start at 1, so "fail write mtd3 2 EIO" sets dev 3 and nth 2, and a count of 0 is
    // refused.
    if (!ParseU64(w[at + 1], &f->nth) || f->nth == 0)
        return Error(EINVAL, "bad count " + w[at + 1]);
    return "";
}

} // namespace

// "timing ERASE_USEC PROGRAM_NSEC READ_NSEC [WORD_BYTES]": each erase block, programmed word
// and read word keeps the chip busy that long; "timing off" (or all 0) makes it instant again.
std::string FlashModel::TimingCommand(const std::vector<std::string> &w)
{
    // A default Timing is what "timing off" restores.
    Timing t;
    if (w.size() == 2 && w[1] == "off") {
        timing_ = t;
        return "ok";
    }
    uint64_t eraseUsec = 0;
    // Takes four or five words, and a word size of 0 is refused.
    if ((w.size() != 4 && w.size() != 5) || !ParseU64(w[1], &eraseUsec) || !ParseU64(w[2], &t.programWordNs) ||
        !ParseU64(w[3], &t.readWordNs) || (w.size() == 5 && (!ParseU64(w[4], &t.wordBytes) || t.wordBytes == 0)))
        return Error(EINVAL, "timing ERASE_USEC PROGRAM_NSEC READ_NSEC [WORD_BYTES]");
    // The erase time is given in microseconds but stored in nanoseconds: "timing 700000 ..." makes
    // each erase block cost 700000000 ns.
    t.eraseBlockNs = eraseUsec * 1000;
    timing_ = t;
    return "ok";
}

// The words of a fail, kill, short or flip fault into f; "" or the error reply. *timesAt is
// where the optional repeat count would be.
std::string FlashModel::ParseFault(const std::vector<std::string> &w, Fault *fp, size_t *timesAt)
{
    // The caller has already checked that w has at least two words. For "fault fail write mtd3 2
    // EIO 3", the device and count start at w[3], the errno is w[5], and *timesAt is 6, pointing
    // at the "3".
    Fault &f = *fp;
    const std::string &kind = w[1];
    if (kind == "fail" && (w.size() == 6 || w.size() == 7)) {
        f.kind = Fault::Fail;
        if (!ParseOp(w[2], &f.op, false))
            return Error(EINVAL, "unknown operation " + w[2]);
        if (std::string e = ParseDevAndCount(w, 3, &f); !e.empty())
            return e;
        if (!ParseErrno(w[5], &f.err))
            return Error(EINVAL, "bad errno " + w[5]);
        *timesAt = 6;
    } else if (kind == "kill" && w.size() == 5) {
        f.kind = Fault::Kill;
        if (!ParseOp(w[2], &f.op, false))
            return Error(EINVAL, "unknown operation " + w[2]);
        if (std::string e = ParseDevAndCount(w, 3, &f); !e.empty())
            return e;
        *timesAt = 5;
    } else if (kind == "short" && (w.size() == 5 || w.size() == 6)) {
        // Short faults always apply to writes, so the device comes right after the kind and the
        // byte count is w[4].
        f.kind = Fault::Short;
        f.op = Op::Write;
        if (std::string e = ParseDevAndCount(w, 2, &f); !e.empty())
            return e;
        if (!ParseU64(w[4], &f.bytes))
            return Error(EINVAL, "bad byte count " + w[4]);
        *timesAt = 5;
    } else if (kind == "flip" && (w.size() == 6 || w.size() == 7)) {
        // Flip faults always apply to reads. w[4] is the byte offset and w[5] the bit, which must
        // be 0 to 7.
        f.kind = Fault::Flip;
        f.op = Op::Read;
        uint64_t bit = 0;
        if (std::string e = ParseDevAndCount(w, 2, &f); !e.empty())
            return e;
        if (!ParseU64(w[4], &f.offset))
            return Error(EINVAL, "bad offset " + w[4]);
        if (!ParseU64(w[5], &bit) || bit > 7)
            return Error(EINVAL, "bad bit " + w[5]);
        f.bit = static_cast<int>(bit);
        *timesAt = 6;
    } else {
        return Error(EINVAL, "bad fault: see README.md");
    }
    return "";
}

// Runs with mu_ held by Command, since it edits faults_ and reads opCount_.
std::string FlashModel::FaultCommand(const std::vector<std::string> &w)
{
    if (w.size() < 2)
        return Error(EINVAL, "fault: what kind");
    const std::string &kind = w[1];
    // Clearing also removes delays, and unlike setting a delay it is journaled.
    if (kind == "clear" && w.size() == 2) {
        faults_.clear();
        Journal(Done("-", "fault-clear"));
        return "ok";
    }
    Fault f{};
    // A delay replaces any earlier delay with the same operation and device, and a delay of 0 only
    // removes it. Delays take no repeat count and are not journaled.
    if (kind == "delay" && w.size() == 5) {
        f.kind = Fault::Delay;
        if (!ParseOp(w[2], &f.op, true))
            return Error(EINVAL, "unknown operation " + w[2]);
        if (!ParseDev(w[3], &f.dev))
            return Error(EINVAL, "bad device " + w[3]);
        if (!ParseU64(w[4], &f.usec))
            return Error(EINVAL, "bad delay " + w[4]);
        std::erase_if(faults_,
                      [&](const Fault &g) { return g.kind == Fault::Delay && g.op == f.op && g.dev == f.dev; });
        if (f.usec != 0)
            faults_.push_back(f);
        return "ok";
    }
    size_t timesAt = 0;
    if (std::string error = ParseFault(w, &f, &timesAt); !error.empty())
        return error;
    // Without a repeat word, times keeps its value-initialised 0, which Begin treats as no limit.
    if (timesAt < w.size() && !ParseU64(w[timesAt], &f.times))
        return Error(EINVAL, "bad times " + w[timesAt]);
    // Counting starts from the moment the fault is armed. If mtd3 has already done 5 writes, base
    // is 5, so "fail write mtd3 2 EIO" hits the 7th write overall. The base is kept per device
    // because dev may be "*".
    for (int d = 0; d < 8; ++d)
        f.base[d] = opCount_[d][static_cast<int>(f.op)];
    faults_.push_back(f);
    // The journal keeps the fault's own words, without the leading "fault".
    std::string text;
    for (size_t i = 1; i < w.size(); ++i)
        text += (i > 1 ? " " : "") + w[i];
    Journal(Done(DevName(f.dev), "fault-set", {{"fault", text}}));
    return "ok";
}

// Splits the line on any run of whitespace, so extra or trailing spaces add no empty words.
std::string FlashModel::Command(const std::string &line)
{
    std::vector<std::string> w;
    {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
            size_t j = i;
            while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j])))
                ++j;
            if (j > i)
                w.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    // A line made only of whitespace also ends up here.
    if (w.empty())
        return Error(EINVAL, "empty command");
    if (w[0] == "ping" && w.size() == 1)
        return "ok";
    if (w[0] == "counters" && w.size() == 1) {
        std::lock_guard lock(mu_);
        return "ok " + CountersJson();
    }
    // The layout text has several lines; the final newline is dropped and the others become ';',
    // so the reply stays a single line.
    if (w[0] == "layout" && w.size() == 1) {
        std::lock_guard lock(mu_);
        std::string text = layout_.Format();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::replace(text.begin(), text.end(), '\n', ';');
        return "ok " + text;
    }
    if (w[0] == "flush" && w.size() == 1) {
        // Flush takes mu_ itself, so mu_ is not held here. true writes the files even when nothing
        // has changed.
        Flush(true);
        return "ok";
    }
    if (w[0] == "fault") {
        std::lock_guard lock(mu_);
        return FaultCommand(w);
    }
    if (w[0] == "timing") {
        std::lock_guard lock(mu_);
        return TimingCommand(w);
    }
    if (w[0] == "msys" && w.size() >= 2) {
        if (w[1] == "table" && w.size() == 2) {
            uint32_t table[16];
            // A negative result is a negated errno, which is turned back into a positive one for
            // the reply.
            int r = MSysTable(table);
            if (r < 0)
                return Error(-r, "msys table");
            std::string out = "ok";
            for (uint32_t v : table)
                out += " " + std::to_string(v);
            return out;
        }
        if (w[1] == "format" && w.size() == 3) {
            uint64_t units = 0;
            // The count is checked against UINT32_MAX before the narrowing cast, so a large value
            // cannot wrap.
            if (!ParseU64(w[2], &units) || units > UINT32_MAX)
                return Error(EINVAL, "bad unit count");
            int r = MSysFormat(static_cast<uint32_t>(units));
            return r < 0 ? Error(-r, "msys format") : "ok";
        }
        // Needs exactly one block count per MSys partition, each of which must fit in 32 bits.
        if (w[1] == "partition" && w.size() == 2 + QUOR_MSYS_PARTITIONS) {
            uint32_t counts[QUOR_MSYS_PARTITIONS];
            for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
                uint64_t v = 0;
                if (!ParseU64(w[2 + i], &v) || v > UINT32_MAX)
                    return Error(EINVAL, "bad block count");
                counts[i] = static_cast<uint32_t>(v);
            }
            int r = MSysPartition(counts);
            return r < 0 ? Error(-r, "msys partition") : "ok";
        }
    }
    return Error(EINVAL, "unknown command: see README.md");
}

} // namespace quor::sim::flash
