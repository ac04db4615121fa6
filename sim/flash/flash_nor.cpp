// The NOR chip's operations and the appliance driver's calls on it: reads, programming that can
// only clear bits, erases of whole blocks, locks, geometry and the FIS directory entry.
#include "sim/flash/flash_model.h"
#include "sim/flash/flash_model_parts.h"

#include <mtd/mtd-abi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>

namespace quor::sim::flash {

long FlashModel::Read(int dev, uint64_t off, size_t len, std::vector<unsigned char> &out)
{
    std::unique_lock lock(mu_);
    // Unknown devices and an unmapped chip are refused before Arrive, so these requests are
    // neither counted nor faulted.
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    Json fields = {{"off", off}, {"len", len}};
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::Read, fields, o))
        return rc;
    const Partition &p = layout_.devices.at(dev);
    // A read at or past the end returns 0 bytes, as at end of file; a read that runs over the end
    // is cut at it.
    uint64_t n = off >= p.size ? 0 : std::min<uint64_t>(len, p.size - off);
    const unsigned char *src = flash_ + (p.address - layout_.base) + off;
    out.assign(src, src + n);
    Json r = Record(DevName(dev), "read", fields);
    r["ret"] = n;
    // A flip fault changes only the returned copy, never the image, and only when its offset lies
    // inside what was read.
    if (o.isFlip && o.flipOffset < n) {
        out[o.flipOffset] ^= static_cast<unsigned char>(1u << o.flipBit);
        r["fault"] = "flip";
    }
    // Words rounds up, so with 2-byte words a 5-byte read costs 3 read times. DeviceBusy sleeps
    // with mu_ released, and its fields join the record.
    r.update(DeviceBusy(lock, Words(n) * timing_.readWordNs));
    counters_[dev].read_ops++;
    counters_[dev].bytes_read += n;
    Journal(r);
    return static_cast<long>(n);
}

long FlashModel::Write(int dev, uint64_t off, const unsigned char *data, size_t len)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    Json fields = {{"off", off}, {"len", len}};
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
    // A short fault caps the byte count, so the caller sees the smaller result as a partial write.
    if (o.isShort)
        n = std::min<uint64_t>(n, o.shortBytes);
    uint64_t first = 0, count = 0;
    // Only the blocks that the cut write touches are checked. One locked block among them refuses
    // the whole write with EROFS, and nothing is written.
    Blocks(dev, off, n, &first, &count);
    if (AnyLocked(first, count)) {
        Fail(dev, Op::Write, EROFS, nullptr, fields);
        return -EROFS;
    }
    // dst is the device's first byte on the chip plus off. Under NOR rules, programming 0x3C over
    // 0xF0 leaves 0x30, so restoring ones needs an erase first.
    unsigned char *dst = flash_ + (p.address - layout_.base) + off;
    if (layout_.msys) {
        std::memcpy(dst, data, n);
        // MSys stores the bytes as given and grows data_length to the furthest byte written; it
        // never shrinks.
        p.data_length = static_cast<uint32_t>(std::max<uint64_t>(p.data_length, off + n));
    } else {
        // NOR programming can only turn ones into zeros.
        for (uint64_t i = 0; i < n; ++i)
            dst[i] &= data[i];
    }
    written_ = true;
    Json r = Record(DevName(dev), "write", fields);
    r["ret"] = n;
    if (o.isShort)
        r["fault"] = "short";
    r.update(DeviceBusy(lock, Words(n) * timing_.programWordNs));
    counters_[dev].write_ops++;
    counters_[dev].bytes_written += n;
    Journal(r);
    return static_cast<long>(n);
}

int FlashModel::Erase(int dev, uint32_t start, uint32_t len)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    Json fields = {{"off", start}, {"len", len}};
    Outcome o;
    // Real NOR takes its time per block; the delay scales with the blocks asked for.
    if (int rc = Arrive(lock, dev, Op::Erase, fields, o, std::max<uint64_t>(1, len / layout_.erase_size)))
        return rc;
    // Validation comes after Arrive, so a misaligned erase is still counted and delayed before
    // WholeBlocks refuses it. WholeBlocks journals that EINVAL itself.
    const Partition &p = layout_.devices.at(dev);
    uint64_t first = 0, count = 0;
    if (!WholeBlocks(dev, Op::Erase, start, len, fields, &first, &count))
        return -EINVAL;
    if (AnyLocked(first, count)) {
        Fail(dev, Op::Erase, EROFS, nullptr, fields);
        return -EROFS;
    }
    // start is relative to the device, and WholeBlocks has confirmed whole blocks inside it, so
    // exactly len bytes are set back to the erased 0xFF.
    std::memset(flash_ + (p.address - layout_.base) + start, 0xFF, len);
    written_ = true;
    counters_[dev].erase_ops++;
    counters_[dev].bytes_erased += len;
    Json r = Record(DevName(dev), "erase", fields);
    r["ret"] = 0;
    // The timing model charges one erase time for each of the count blocks.
    r.update(DeviceBusy(lock, count * timing_.eraseBlockNs));
    Journal(r);
    return 0;
}

int FlashModel::Lock(int dev, uint32_t start, uint32_t len, bool lockIt)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    Op op = lockIt ? Op::Lock : Op::Unlock;
    Json fields = {{"off", start}, {"len", len}};
    Outcome o;
    if (int rc = Arrive(lock, dev, op, fields, o))
        return rc;
    uint64_t first = 0, count = 0;
    if (!WholeBlocks(dev, op, start, len, fields, &first, &count))
        return -EINVAL;
    // Locking or unlocking a block already in that state succeeds. The flags belong to physical
    // blocks, so they stay put if the device's geometry later moves.
    for (uint64_t b = first; b < first + count; ++b)
        locked_[b] = lockIt;
    if (lockIt)
        counters_[dev].lock_ops++;
    else
        counters_[dev].unlock_ops++;
    Journal(Done(DevName(dev), OpName(op), fields));
    return 0;
}

int FlashModel::IsLocked(int dev)
{
    // This query skips Arrive, so it is neither counted nor faulted, and it does not check that
    // the image is mapped.
    std::lock_guard lock(mu_);
    if (!layout_.devices.count(dev))
        return -ENODEV;
    uint64_t first = 0, count = 0;
    Blocks(dev, 0, layout_.devices.at(dev).size, &first, &count);
    // The result is 1 when any block of the whole device is locked, else 0.
    return AnyLocked(first, count) ? 1 : 0;
}

int FlashModel::GetInfo(int dev, QUORMTDInfo *info)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev))
        return -ENODEV;
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::GetInfo, Json::object(), o))
        return rc;
    std::memset(info, 0, sizeof *info);
    info->type = MTD_NORFLASH;
    info->flags = MTD_CAP_NORFLASH;
    // The size is cut to 32 bits for the driver's structure; a writesize of 1 says any single byte
    // can be programmed.
    info->size = static_cast<uint32_t>(layout_.devices.at(dev).size);
    info->erasesize = layout_.erase_size;
    info->writesize = 1;
    counters_[dev].getinfo_ops++;
    Journal(Done(DevName(dev), "getinfo"));
    return 0;
}

int FlashModel::SetGeometry(int dev, uint32_t address, uint32_t size)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev))
        return -ENODEV;
    Json fields = {{"addr", address}, {"size", size}};
    Outcome o;
    if (int rc = Arrive(lock, dev, Op::Geometry, fields, o))
        return rc;
    if (layout_.msys) {
        Fail(dev, Op::Geometry, ENOTTY, nullptr, fields);
        return -ENOTTY;
    }
    uint64_t eb = layout_.erase_size;
    // The new window must be non-empty, inside the chip and aligned to erase blocks at both ends.
    // For example, with base 0 and erase size 0x10000, address 0x30000 with size 0x20000 passes,
    // but address 0x38000 fails.
    if (size == 0 || address < layout_.base || uint64_t(address) - layout_.base + size > layout_.size ||
        (address - layout_.base) % eb != 0 || size % eb != 0) {
        Fail(dev, Op::Geometry, EINVAL, nullptr, fields);
        return -EINVAL;
    }
    Partition &p = layout_.devices.at(dev);
    // Only the window moves; the chip contents and the lock flags are left as they are.
    p.address = address;
    p.size = size;
    counters_[dev].geometry_ops++;
    Journal(Done(DevName(dev), "geometry", fields));
    return 0;
}

int FlashModel::ModifyFis(int dev, const QUORFISEntryUpdate &update)
{
    std::unique_lock lock(mu_);
    if (!layout_.devices.count(dev) || !flash_)
        return -ENODEV;
    // The name field holds at most QUOR_FIS_NAME_SIZE bytes and need not end in a NUL.
    std::string name(update.szName, strnlen(update.szName, QUOR_FIS_NAME_SIZE));
    Json fields = {
        {"name", name}, {"base", update.ulFlashBase}, {"size", update.ulSize}, {"datalen", update.ulDataLength}};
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
    // Records are scanned in order from the device's start until the end mark or the last whole
    // record. The first record whose name matches case-insensitively over its full length is
    // updated.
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
        Json r = Record(DevName(dev), "fis", fields);
        r["entry"] = off / QUOR_FIS_ENTRY_SIZE;
        r["ret"] = 0;
        Journal(r);
        return 0;
    }
    // No match, which includes an empty directory, gives ENOENT.
    Fail(dev, Op::Fis, ENOENT, nullptr, fields);
    return -ENOENT;
}

} // namespace quor::sim::flash
