// The MSys flash's three driver calls: its table, its format and its partitioning.
#include "sim/flash/flash_model.h"
#include "sim/flash/flash_model_parts.h"

#include <cerrno>
#include <vector>

namespace quor::sim::flash {

int FlashModel::MSysTable(uint32_t table[16])
{
    std::unique_lock lock(mu_);
    Outcome o;
    // Arrive runs before the MSys check, so the operation is counted and can be faulted even on a
    // chip without MSys.
    if (int rc = Arrive(lock, 0, Op::MSysTable, Json::object(), o))
        return rc;
    if (!layout_.msys) {
        Fail(0, Op::MSysTable, ENOTTY, nullptr, Json::object());
        return -ENOTTY;
    }
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        const Partition &p = layout_.devices.at(i);
        // Each partition fills two words: its size in bytes, then its data length.
        table[2 * i] = static_cast<uint32_t>(p.size);
        table[2 * i + 1] = p.data_length;
    }
    counters_[0].msys_ops++;
    Journal(Done("mtd0", "msys-table"));
    return 0;
}

int FlashModel::MSysFormat(uint32_t units)
{
    std::unique_lock lock(mu_);
    Json fields = {{"units", units}};
    Outcome o;
    if (int rc = Arrive(lock, 0, Op::MSysFormat, fields, o))
        return rc;
    // Only the full unit count formats the chip; any other count is EINVAL.
    if (int err = !layout_.msys ? ENOTTY : units != QUOR_MSYS_UNITS ? EINVAL : 0) {
        Fail(0, Op::MSysFormat, err, nullptr, fields);
        return -err;
    }
    // A formatted flash has no partitions until the partition call.
    Blank();
    // Every device keeps its number but becomes an empty window at address 0.
    for (auto &[n, p] : layout_.devices) {
        p.address = 0;
        p.size = 0;
        p.data_length = 0;
    }
    counters_[0].msys_ops++;
    Journal(Done("mtd0", "msys-format", fields));
    return 0;
}

int FlashModel::MSysPartition(const uint32_t counts[8])
{
    std::unique_lock lock(mu_);
    uint64_t total = 0;
    // The counts are summed in 64 bits, so eight large counts cannot wrap below the limit and pass
    // the check.
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i)
        total += counts[i];
    Json fields = {{"counts", std::vector<uint32_t>(counts, counts + QUOR_MSYS_PARTITIONS)}};
    Outcome o;
    if (int rc = Arrive(lock, 0, Op::MSysPartition, fields, o))
        return rc;
    if (int err = !layout_.msys ? ENOTTY : total > QUOR_MSYS_UNITS ? EINVAL : 0) {
        Fail(0, Op::MSysPartition, err, nullptr, fields);
        return -err;
    }
    Blank();
    uint64_t next = 0;
    // Partitions are laid end to end from chip offset 0 in device order. For example, counts 2, 3,
    // 0 and so on put mtd0 at 0 with two units and mtd1 right after it with three. operator[] adds
    // any device the layout lacked.
    for (int i = 0; i < QUOR_MSYS_PARTITIONS; ++i) {
        Partition &p = layout_.devices[i];
        p.address = next;
        p.size = uint64_t(counts[i]) * QUOR_MSYS_UNIT_SIZE;
        p.data_length = 0;
        next += p.size;
    }
    counters_[0].msys_ops++;
    Journal(Done("mtd0", "msys-partition", fields));
    return 0;
}

} // namespace quor::sim::flash
