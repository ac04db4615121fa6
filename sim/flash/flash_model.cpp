// The simulated NOR flash (or MSys flash) behind the devices, with the driver's own calls,
// counters, journal and fault injection.
#include "sim/flash/flash_model.h"

#include <mtd/mtd-abi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quor::sim::flash {

namespace {

constexpr const char *kOpNames[] = {"read",     "write", "erase",      "lock",        "unlock",        "getinfo",
                                    "geometry", "fis",   "msys-table", "msys-format", "msys-partition"};

std::string Num(const char *key, uint64_t v)
{
    return std::string(",\"") + key + "\":" + std::to_string(v);
}
std::string SNum(const char *key, long long v)
{
    return std::string(",\"") + key + "\":" + std::to_string(v);
}

std::string Str(const char *key, const std::string &v)
{
    std::string out = std::string(",\"") + key + "\":\"";
    for (unsigned char c : v) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string DevName(int dev)
{
    return dev < 0 ? "-" : "mtd" + std::to_string(dev);
}

std::string ErrName(int err)
{
    const char *name = strerrorname_np(err);
    return name ? name : std::to_string(err);
}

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
    for (int e = 1; e < 200; ++e) {
        const char *name = strerrorname_np(e);
        if (name && text == name) {
            *err = e;
            return true;
        }
    }
    return false;
}

bool ParseU64(const std::string &text, uint64_t *v)
{
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long x = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end != '\0')
        return false;
    *v = x;
    return true;
}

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

bool ParseOp(const std::string &text, Op *op, bool allowAny)
{
    if (allowAny && text == "*") {
        *op = Op::Count;
        return true;
    }
    for (int i = 0; i < static_cast<int>(Op::Count); ++i)
        if (text == kOpNames[i]) {
            *op = static_cast<Op>(i);
            return true;
        }
    return false;
}

std::string Error(int err, const std::string &text)
{
    return "error " + std::to_string(err) + " " + ErrName(err) + " " + text;
}

} // namespace

const char *OpName(Op op)
{
    return kOpNames[static_cast<int>(op)];
}

FlashModel::~FlashModel()
{
    Close();
}

bool FlashModel::Open(const std::string &image, const Layout &layout, const std::string &stateDir, std::string *error)
{
    std::lock_guard lock(mu_);
    layout_ = layout;
    stateDir_ = stateDir;
    written_ = false;
    closed_ = false;
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    fd_ = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return fail(image + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        return fail(image + ": " + std::strerror(errno));
    bool fresh = st.st_size == 0;
    if (fresh) {
        if (ftruncate(fd_, static_cast<off_t>(layout_.size)) != 0)
            return fail(image + ": " + std::strerror(errno));
    } else if (static_cast<uint64_t>(st.st_size) != layout_.size) {
        return fail(image + ": image is " + std::to_string(st.st_size) + " bytes, the layout says " +
                    std::to_string(layout_.size));
    }
    void *p = mmap(nullptr, layout_.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED)
        return fail(image + ": mmap: " + std::strerror(errno));
    flash_ = static_cast<unsigned char *>(p);
    if (fresh) {
        std::memset(flash_, 0xFF, layout_.size);
        written_ = true;
    }

    locked_.assign(layout_.size / layout_.erase_size, false);
    for (const auto &[n, part] : layout_.devices)
        if (part.locked) {
            uint64_t first = (part.address - layout_.base) / layout_.erase_size;
            for (uint64_t b = 0; b < part.size / layout_.erase_size; ++b)
                locked_[first + b] = true;
        }

    std::string journal = stateDir_ + "/journal.jsonl";
    journal_ = std::fopen(journal.c_str(), "we");
    if (!journal_)
        return fail(journal + ": " + std::strerror(errno));
    return true;
}

void FlashModel::Close()
{
    {
        std::lock_guard lock(mu_);
        if (closed_)
            return;
    }
    Flush(true);
    std::lock_guard lock(mu_);
    closed_ = true;
    // An image this server never changed has nothing to write back: the sync would only
    // cost the stop its time.
    if (flash_) {
        if (written_)
            msync(flash_, layout_.size, MS_SYNC);
        munmap(flash_, layout_.size);
        flash_ = nullptr;
    }
    if (fd_ >= 0) {
        if (written_)
            fsync(fd_);
        close(fd_);
        fd_ = -1;
    }
    if (journal_) {
        std::fclose(journal_);
        journal_ = nullptr;
    }
}

bool FlashModel::HasDevice(int dev) const
{
    std::lock_guard lock(mu_);
    return layout_.devices.count(dev) != 0;
}

uint64_t FlashModel::DeviceSize(int dev) const
{
    std::lock_guard lock(mu_);
    auto it = layout_.devices.find(dev);
    return it == layout_.devices.end() ? 0 : it->second.size;
}

std::vector<int> FlashModel::Devices() const
{
    std::lock_guard lock(mu_);
    std::vector<int> out;
    for (const auto &[n, p] : layout_.devices)
        out.push_back(n);
    return out;
}

FlashModel::Outcome FlashModel::Begin(int dev, Op op)
{
    Outcome r;
    uint64_t n = ++opCount_[dev][static_cast<int>(op)];
    dirty_ = true;
    for (const auto &f : faults_) {
        if (f.dev >= 0 && f.dev != dev)
            continue;
        if (f.kind == Fault::Delay) {
            if (f.op == Op::Count || f.op == op)
                r.delayUsec += f.usec;
            continue;
        }
        if (f.op != op)
            continue;
        uint64_t k = n - f.base[dev];
        if (k < f.nth || (f.times != 0 && k >= f.nth + f.times))
            continue;
        switch (f.kind) {
        case Fault::Fail:
            if (r.err == 0)
                r.err = f.err;
            break;
        case Fault::Kill:
            // The operation does not happen; the side that carried it kills its caller.
            r.err = ECANCELED;
            break;
        case Fault::Short:
            r.isShort = true;
            r.shortBytes = f.bytes;
            break;
        case Fault::Flip:
            r.isFlip = true;
            r.flipOffset = f.offset;
            r.flipBit = f.bit;
            break;
        case Fault::Delay:
            break;
        }
    }
    return r;
}

void FlashModel::SleepUnlocked(std::unique_lock<std::mutex> &lock, uint64_t usec)
{
    if (usec == 0)
        return;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(usec));
    lock.lock();
}

std::string FlashModel::DeviceBusy(std::unique_lock<std::mutex> &lock, uint64_t ns)
{
    if (ns == 0)
        return {};
    busyUntil_ = std::max(std::chrono::steady_clock::now(), busyUntil_) + std::chrono::nanoseconds(ns);
    auto until = busyUntil_;
    lock.unlock();
    // The default slack of 50 us per sleep would be a tenth of a short write's modelled time.
    static thread_local bool fineTimers = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)fineTimers;
    std::this_thread::sleep_until(until);
    lock.lock();
    // How late this host woke the driver is the simulator's time, not the device's nor the
    // update program's: the journal keeps it so that a measurement can set it apart.
    auto late = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - until);
    return late.count() > 0 ? Num("late_us", static_cast<uint64_t>(late.count())) : std::string();
}

// "timing ERASE_USEC PROGRAM_NSEC READ_NSEC [WORD_BYTES]": each erase block, programmed word
// and read word keeps the chip busy that long; "timing off" (or all 0) makes it instant again.
std::string FlashModel::TimingCommand(const std::vector<std::string> &w)
{
    Timing t;
    if (w.size() == 2 && w[1] == "off") {
        timing_ = t;
        return "ok";
    }
    uint64_t eraseUsec = 0;
    if ((w.size() != 4 && w.size() != 5) || !ParseU64(w[1], &eraseUsec) || !ParseU64(w[2], &t.programWordNs) ||
        !ParseU64(w[3], &t.readWordNs) || (w.size() == 5 && (!ParseU64(w[4], &t.wordBytes) || t.wordBytes == 0)))
        return Error(EINVAL, "timing ERASE_USEC PROGRAM_NSEC READ_NSEC [WORD_BYTES]");
    t.eraseBlockNs = eraseUsec * 1000;
    timing_ = t;
    return "ok";
}

bool FlashModel::Blocks(int dev, uint64_t off, uint64_t len, uint64_t *first, uint64_t *count) const
{
    const Partition &p = layout_.devices.at(dev);
    uint64_t start = p.address - layout_.base + off;
    uint64_t eb = layout_.erase_size;
    if (len == 0) {
        *first = 0;
        *count = 0;
        return true;
    }
    *first = start / eb;
    *count = (start + len - 1) / eb - *first + 1;
    return true;
}

bool FlashModel::AnyLocked(uint64_t firstBlock, uint64_t count) const
{
    for (uint64_t b = firstBlock; b < firstBlock + count && b < locked_.size(); ++b)
        if (locked_[b])
            return true;
    return false;
}

void FlashModel::Journal(const std::string &fields)
{
    if (!journal_)
        return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    std::string line = "{\"seq\":" + std::to_string(++seq_) + ",\"ms\":" + std::to_string(ms) + fields + "}\n";
    std::fwrite(line.data(), 1, line.size(), journal_);
    std::fflush(journal_);
}

void FlashModel::JournalServerEvent(const char *what)
{
    std::lock_guard lock(mu_);
    Journal(Str("dev", "-") + Str("op", what) + SNum("ret", 0));
}

int FlashModel::Arrive(std::unique_lock<std::mutex> &lock, int dev, Op op, const std::string &fields, Outcome &o,
                       uint64_t delayTimes)
{
    o = Begin(dev, op);
    SleepUnlocked(lock, o.delayUsec * delayTimes);
    if (!o.err)
        return 0;
    Fail(dev, op, o.err, "fail", fields);
    return -o.err;
}

bool FlashModel::WholeBlocks(int dev, Op op, uint32_t start, uint32_t len, const std::string &fields, uint64_t *first,
                             uint64_t *count)
{
    uint64_t eb = layout_.erase_size;
    if (len == 0 || start % eb != 0 || len % eb != 0 || uint64_t(start) + len > layout_.devices.at(dev).size) {
        Fail(dev, op, EINVAL, nullptr, fields);
        return false;
    }
    Blocks(dev, start, len, first, count);
    return true;
}

void FlashModel::Fail(int dev, Op op, int err, const char *fault, const std::string &fields)
{
    counters_[dev].failed_ops++;
    dirty_ = true;
    std::string f =
        Str("dev", DevName(dev)) + Str("op", OpName(op)) + fields + SNum("ret", -1) + Str("errno", ErrName(err));
    if (fault)
        f += Str("fault", fault);
    Journal(f);
}

long FlashModel::Read(int dev, uint64_t off, size_t len, std::vector<unsigned char> &out)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    std::string fields = Num("off", off) + Num("len", len);
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::Read, fields, o))
        return rc;
    const Partition &p = layout_.devices.at(dev);
    uint64_t n = off >= p.size ? 0 : std::min<uint64_t>(len, p.size - off);
    const unsigned char *src = flash_ + (p.address - layout_.base) + off;
    out.assign(src, src + n);
    std::string fault;
    if (o.isFlip && o.flipOffset < n) {
        out[o.flipOffset] ^= static_cast<unsigned char>(1u << o.flipBit);
        fault = Str("fault", "flip");
    }
    std::string late = DeviceBusy(lock, Words(n) * timing_.readWordNs);
    counters_[dev].read_ops++;
    counters_[dev].bytes_read += n;
    Journal(Str("dev", DevName(dev)) + Str("op", "read") + fields + SNum("ret", static_cast<long long>(n)) + fault +
            late);
    return static_cast<long>(n);
}

long FlashModel::Write(int dev, uint64_t off, const unsigned char *data, size_t len)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    std::string fields = Num("off", off) + Num("len", len);
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::Write, fields, o))
        return rc;
    Partition &p = layout_.devices.at(dev);
    // As the kernel's mtd devices: a write from the end on is refused, one over the end is cut.
    if (off >= p.size) {
        Fail(dev, Op::Write, ENOSPC, nullptr, fields);
        return -ENOSPC;
    }
    uint64_t n = std::min<uint64_t>(len, p.size - off);
    if (o.isShort)
        n = std::min<uint64_t>(n, o.shortBytes);
    uint64_t first = 0, count = 0;
    Blocks(dev, off, n, &first, &count);
    if (AnyLocked(first, count)) {
        Fail(dev, Op::Write, EROFS, nullptr, fields);
        return -EROFS;
    }
    unsigned char *dst = flash_ + (p.address - layout_.base) + off;
    if (layout_.msys) {
        std::memcpy(dst, data, n);
        p.data_length = static_cast<uint32_t>(std::max<uint64_t>(p.data_length, off + n));
    } else {
        // NOR programming can only turn ones into zeros.
        for (uint64_t i = 0; i < n; ++i)
            dst[i] &= data[i];
    }
    written_ = true;
    std::string late = DeviceBusy(lock, Words(n) * timing_.programWordNs);
    counters_[dev].write_ops++;
    counters_[dev].bytes_written += n;
    Journal(Str("dev", DevName(dev)) + Str("op", "write") + fields + SNum("ret", static_cast<long long>(n)) +
            (o.isShort ? Str("fault", "short") : std::string()) + late);
    return static_cast<long>(n);
}

int FlashModel::Erase(int dev, uint32_t start, uint32_t len)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    std::string fields = Num("off", start) + Num("len", len);
    Outcome o;
    // Real NOR takes its time per block; the delay scales with the blocks asked for.
    if (int rc = Arrive(lock, dev, Op::Erase, fields, o, std::max<uint64_t>(1, len / layout_.erase_size)))
        return rc;
    const Partition &p = layout_.devices.at(dev);
    uint64_t first = 0, count = 0;
    if (!WholeBlocks(dev, Op::Erase, start, len, fields, &first, &count))
        return -EINVAL;
    if (AnyLocked(first, count)) {
        Fail(dev, Op::Erase, EROFS, nullptr, fields);
        return -EROFS;
    }
    std::memset(flash_ + (p.address - layout_.base) + start, 0xFF, len);
    written_ = true;
    counters_[dev].erase_ops++;
    counters_[dev].bytes_erased += len;
    std::string late = DeviceBusy(lock, count * timing_.eraseBlockNs);
    Journal(Str("dev", DevName(dev)) + Str("op", "erase") + fields + SNum("ret", 0) + late);
    return 0;
}

int FlashModel::Lock(int dev, uint32_t start, uint32_t len, bool lockIt)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    Op op = lockIt ? Op::Lock : Op::Unlock;
    std::string fields = Num("off", start) + Num("len", len);
    Outcome o;
    if (int rc = Arrive(lock, dev, op, fields, o))
        return rc;
    uint64_t first = 0, count = 0;
    if (!WholeBlocks(dev, op, start, len, fields, &first, &count))
        return -EINVAL;
    for (uint64_t b = first; b < first + count; ++b)
        locked_[b] = lockIt;
    if (lockIt)
        counters_[dev].lock_ops++;
    else
        counters_[dev].unlock_ops++;
    Journal(Str("dev", DevName(dev)) + Str("op", OpName(op)) + fields + SNum("ret", 0));
    return 0;
}

int FlashModel::IsLocked(int dev)
{
    std::lock_guard lock(mu_);
    if (!layout_.devices.count(dev))
        return -ENODEV;
    uint64_t first = 0, count = 0;
    Blocks(dev, 0, layout_.devices.at(dev).size, &first, &count);
    return AnyLocked(first, count) ? 1 : 0;
}

int FlashModel::GetInfo(int dev, QUORMTDInfo *info)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev))
        return -ENODEV;
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::GetInfo, "", o))
        return rc;
    std::memset(info, 0, sizeof *info);
    info->type = MTD_NORFLASH;
    info->flags = MTD_CAP_NORFLASH;
    info->size = static_cast<uint32_t>(layout_.devices.at(dev).size);
    info->erasesize = layout_.erase_size;
    info->writesize = 1;
    counters_[dev].getinfo_ops++;
    Journal(Str("dev", DevName(dev)) + Str("op", "getinfo") + SNum("ret", 0));
    return 0;
}

int FlashModel::SetGeometry(int dev, uint32_t address, uint32_t size)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev))
        return -ENODEV;
    std::string fields = Num("addr", address) + Num("size", size);
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::Geometry, fields, o))
        return rc;
    if (layout_.msys) {
        Fail(dev, Op::Geometry, ENOTTY, nullptr, fields);
        return -ENOTTY;
    }
    uint64_t eb = layout_.erase_size;
    if (size == 0 || address < layout_.base || uint64_t(address) - layout_.base + size > layout_.size ||
        (address - layout_.base) % eb != 0 || size % eb != 0) {
        Fail(dev, Op::Geometry, EINVAL, nullptr, fields);
        return -EINVAL;
    }
    Partition &p = layout_.devices.at(dev);
    p.address = address;
    p.size = size;
    counters_[dev].geometry_ops++;
    Journal(Str("dev", DevName(dev)) + Str("op", "geometry") + fields + SNum("ret", 0));
    return 0;
}

int FlashModel::ModifyFis(int dev, const QUORFISEntryUpdate &update)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    std::string name(update.szName, strnlen(update.szName, QUOR_FIS_NAME_SIZE));
    std::string fields = Str("name", name) + Num("base", update.ulFlashBase) + Num("size", update.ulSize) +
                         Num("datalen", update.ulDataLength);
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::Fis, fields, o))
        return rc;
    if (layout_.msys) {
        Fail(dev, Op::Fis, ENOTTY, nullptr, fields);
        return -ENOTTY;
    }
    if (name.empty()) {
        Fail(dev, Op::Fis, EINVAL, nullptr, fields);
        return -EINVAL;
    }
    const Partition &p = layout_.devices.at(dev);
    unsigned char *dir = flash_ + (p.address - layout_.base);
    for (uint64_t off = 0; off + QUOR_FIS_ENTRY_SIZE <= p.size; off += QUOR_FIS_ENTRY_SIZE) {
        unsigned char *rec = dir + off;
        if (rec[0] == QUOR_FIS_END_MARK)
            break;
        size_t len = strnlen(reinterpret_cast<const char *>(rec), QUOR_FIS_NAME_SIZE);
        if (len != name.size() || strncasecmp(reinterpret_cast<const char *>(rec), name.c_str(), len) != 0)
            continue;
        // The driver rewrites its directory block itself, whatever the user's lock says.
        QUORFISSetU32(rec, QUOR_FIS_OFF_FLASH_BASE, update.ulFlashBase);
        QUORFISSetU32(rec, QUOR_FIS_OFF_SIZE, update.ulSize);
        QUORFISSetU32(rec, QUOR_FIS_OFF_DATA_LENGTH, update.ulDataLength);
        written_ = true;
        counters_[dev].fis_ops++;
        // The real driver erases its directory block and programs the records back.
        uint64_t used = off + QUOR_FIS_ENTRY_SIZE;
        while (used + QUOR_FIS_ENTRY_SIZE <= p.size && dir[used] != QUOR_FIS_END_MARK)
            used += QUOR_FIS_ENTRY_SIZE;
        DeviceBusy(lock, timing_.eraseBlockNs + Words(used) * timing_.programWordNs);
        Journal(Str("dev", DevName(dev)) + Str("op", "fis") + fields + Num("entry", off / QUOR_FIS_ENTRY_SIZE) +
                SNum("ret", 0));
        return 0;
    }
    Fail(dev, Op::Fis, ENOENT, nullptr, fields);
    return -ENOENT;
}

void FlashModel::Blank()
{
    std::memset(flash_, 0xFF, layout_.size);
    written_ = true;
    std::fill(locked_.begin(), locked_.end(), false);
}

int FlashModel::MSysTable(uint32_t table[16])
{
    std::unique_lock lock(mu_);
    Outcome o;
    if (int rc = Arrive(lock, 0, Op::MSysTable, "", o))
        return rc;
    if (!layout_.msys) {
        Fail(0, Op::MSysTable, ENOTTY, nullptr, "");
        return -ENOTTY;
    }
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        const Partition &p = layout_.devices.at(i);
        table[2 * i] = static_cast<uint32_t>(p.size);
        table[2 * i + 1] = p.data_length;
    }
    counters_[0].msys_ops++;
    Journal(Str("dev", "mtd0") + Str("op", "msys-table") + SNum("ret", 0));
    return 0;
}

int FlashModel::MSysFormat(uint32_t units)
{
    std::unique_lock lock(mu_);
    std::string fields = Num("units", units);
    Outcome o;
    if (int rc = Arrive(lock, 0, Op::MSysFormat, fields, o))
        return rc;
    if (int err = !layout_.msys ? ENOTTY : units != QUOR_MSYS_UNITS ? EINVAL : 0) {
        Fail(0, Op::MSysFormat, err, nullptr, fields);
        return -err;
    }
    // A formatted flash has no partitions until the partition call.
    Blank();
    for (auto &[n, p] : layout_.devices) {
        p.address = 0;
        p.size = 0;
        p.data_length = 0;
    }
    counters_[0].msys_ops++;
    Journal(Str("dev", "mtd0") + Str("op", "msys-format") + fields + SNum("ret", 0));
    return 0;
}

int FlashModel::MSysPartition(const uint32_t counts[8])
{
    std::unique_lock lock(mu_);
    std::string list = "[";
    uint64_t total = 0;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        list += (i ? "," : "") + std::to_string(counts[i]);
        total += counts[i];
    }
    std::string fields = ",\"counts\":" + list + "]";
    Outcome o;
    if (int rc = Arrive(lock, 0, Op::MSysPartition, fields, o))
        return rc;
    if (int err = !layout_.msys ? ENOTTY : total > QUOR_MSYS_UNITS ? EINVAL : 0) {
        Fail(0, Op::MSysPartition, err, nullptr, fields);
        return -err;
    }
    Blank();
    uint64_t next = 0;
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        Partition &p = layout_.devices[i];
        p.address = next;
        p.size = uint64_t(counts[i]) * QUOR_MSYS_UNIT_SIZE;
        p.data_length = 0;
        next += p.size;
    }
    counters_[0].msys_ops++;
    Journal(Str("dev", "mtd0") + Str("op", "msys-partition") + fields + SNum("ret", 0));
    return 0;
}

std::string FlashModel::CountersJson() const
{
    std::string out = "{";
    bool first = true;
    for (const auto &[n, p] : layout_.devices) {
        const Counters &c = counters_[n];
        out += std::string(first ? "" : ",") + "\"" + DevName(n) + "\":{";
        std::string fields;
        for (const auto &[key, field] : kCounterKeys)
            fields += Num(key, c.*field);
        out += fields.substr(1) + "}"; // without the first field's comma
        first = false;
    }
    return out + "}";
}

void FlashModel::Flush(bool always)
{
    std::lock_guard lock(mu_);
    if (stateDir_.empty() || (!dirty_ && !always))
        return;
    dirty_ = false;
    std::string path = stateDir_ + "/counters.json";
    std::string tmp = path + ".tmp";
    if (FILE *f = std::fopen(tmp.c_str(), "we")) {
        std::string text = CountersJson() + "\n";
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        std::rename(tmp.c_str(), path.c_str());
    }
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

std::string FlashModel::FaultCommand(const std::vector<std::string> &w)
{
    if (w.size() < 2)
        return Error(EINVAL, "fault: what kind");
    const std::string &kind = w[1];
    if (kind == "clear" && w.size() == 2) {
        faults_.clear();
        Journal(Str("dev", "-") + Str("op", "fault-clear") + SNum("ret", 0));
        return "ok";
    }
    Fault f{};
    size_t timesAt = 0;
    if (kind == "fail" && (w.size() == 6 || w.size() == 7)) {
        f.kind = Fault::Fail;
        if (!ParseOp(w[2], &f.op, false))
            return Error(EINVAL, "unknown operation " + w[2]);
        if (!ParseDev(w[3], &f.dev))
            return Error(EINVAL, "bad device " + w[3]);
        if (!ParseU64(w[4], &f.nth) || f.nth == 0)
            return Error(EINVAL, "bad count " + w[4]);
        if (!ParseErrno(w[5], &f.err))
            return Error(EINVAL, "bad errno " + w[5]);
        timesAt = 6;
    } else if (kind == "kill" && w.size() == 5) {
        f.kind = Fault::Kill;
        if (!ParseOp(w[2], &f.op, false))
            return Error(EINVAL, "unknown operation " + w[2]);
        if (!ParseDev(w[3], &f.dev))
            return Error(EINVAL, "bad device " + w[3]);
        if (!ParseU64(w[4], &f.nth) || f.nth == 0)
            return Error(EINVAL, "bad count " + w[4]);
        timesAt = 5;
    } else if (kind == "short" && (w.size() == 5 || w.size() == 6)) {
        f.kind = Fault::Short;
        f.op = Op::Write;
        if (!ParseDev(w[2], &f.dev))
            return Error(EINVAL, "bad device " + w[2]);
        if (!ParseU64(w[3], &f.nth) || f.nth == 0)
            return Error(EINVAL, "bad count " + w[3]);
        if (!ParseU64(w[4], &f.bytes))
            return Error(EINVAL, "bad byte count " + w[4]);
        timesAt = 5;
    } else if (kind == "flip" && (w.size() == 6 || w.size() == 7)) {
        f.kind = Fault::Flip;
        f.op = Op::Read;
        uint64_t bit = 0;
        if (!ParseDev(w[2], &f.dev))
            return Error(EINVAL, "bad device " + w[2]);
        if (!ParseU64(w[3], &f.nth) || f.nth == 0)
            return Error(EINVAL, "bad count " + w[3]);
        if (!ParseU64(w[4], &f.offset))
            return Error(EINVAL, "bad offset " + w[4]);
        if (!ParseU64(w[5], &bit) || bit > 7)
            return Error(EINVAL, "bad bit " + w[5]);
        f.bit = static_cast<int>(bit);
        timesAt = 6;
    } else if (kind == "delay" && w.size() == 5) {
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
    } else {
        return Error(EINVAL, "bad fault: see README.md");
    }
    if (timesAt < w.size() && !ParseU64(w[timesAt], &f.times))
        return Error(EINVAL, "bad times " + w[timesAt]);
    for (int d = 0; d < 8; ++d)
        f.base[d] = opCount_[d][static_cast<int>(f.op)];
    faults_.push_back(f);
    std::string text;
    for (size_t i = 1; i < w.size(); ++i)
        text += (i > 1 ? " " : "") + w[i];
    Journal(Str("dev", DevName(f.dev)) + Str("op", "fault-set") + Str("fault", text) + SNum("ret", 0));
    return "ok";
}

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
    if (w.empty())
        return Error(EINVAL, "empty command");
    if (w[0] == "ping" && w.size() == 1)
        return "ok";
    if (w[0] == "counters" && w.size() == 1) {
        std::lock_guard lock(mu_);
        return "ok " + CountersJson();
    }
    if (w[0] == "layout" && w.size() == 1) {
        std::lock_guard lock(mu_);
        std::string text = layout_.Format();
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        std::replace(text.begin(), text.end(), '\n', ';');
        return "ok " + text;
    }
    if (w[0] == "flush" && w.size() == 1) {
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
            if (!ParseU64(w[2], &units) || units > UINT32_MAX)
                return Error(EINVAL, "bad unit count");
            int r = MSysFormat(static_cast<uint32_t>(units));
            return r < 0 ? Error(-r, "msys format") : "ok";
        }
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
