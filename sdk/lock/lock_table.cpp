/*
 * Holds the process-wide table of named lock files, each with its own bit, and releases held
 * entries picked by a bit mask. The table is a function-local static array, so every caller of
 * table() sees and updates the same entries. It ends with an entry whose bit is 0, which stops any
 * walk over it. release() counts down nested acquisitions and only unlocks and closes the stream
 * on the last one.
 */
#include "lock_table.h"

#include <sys/file.h>

namespace quor::lock {

Entry *table()
{
    // Each row is stream, path, bit, count and mode as in Entry, and every row starts unheld. The
    // bits are distinct, so one mask can select several rows at once.
    static Entry entries[] = {
        {nullptr, "/tmp/lock/lock_quorinfo", 0x800, 0, 0},
        {nullptr, "/tmp/lock/lock_pw", 0x10, 0, 0},
        {nullptr, "/tmp/lock/lock_gr", 0x20, 0, 0},
        {nullptr, "/tmp/lock/lock_rc", 0x80, 0, 0},
        {nullptr, "/tmp/lock/lock_host", 0x100, 0, 0},
        {nullptr, "/tmp/lock/lock_smb", 0x40, 0, 0},
        {nullptr, "/tmp/lock/lock_exports", 0x200, 0, 0},
        {nullptr, "/tmp/lock/lock_nw", 0x400, 0, 0},
        {nullptr, "/tmp/lock/lock_apple", 0x1000, 0, 0},
        {nullptr, "/tmp/lock/lock_snmp", 0x2000, 0, 0},
        {nullptr, "/tmp/lock/lock_win", 0x4000, 0, 0},
        {nullptr, "/tmp/lock/lock_tapebkp", 0x8000, 0, 0},
        {nullptr, "/tmp/lock/lock_connect", 0x10000, 0, 0},
        {nullptr, "/tmp/lock/lock_usbidmap", 0x20000, 0, 0},
        {nullptr, "/tmp/lock/lock_duseruid", 0x40000, 0, 0},
        {nullptr, "/tmp/lock/lock_dusergid", 0x80000, 0, 0},
        {nullptr, "/tmp/lock/lock_fstab", 0x100000, 0, 0},
        {nullptr, "/tmp/lock/lock_hotswap", 0x200000, 0, 0},
        {nullptr, nullptr, 0, 0, 0},
    };
    return entries;
}

bool release(unsigned bits)
{
    bool ok = true;
    for (Entry *e = table(); e->bit; ++e) {
        if (!(e->bit & bits) || !e->stream)
            continue;
        // A nested hold only loses one count: with count 3 the entry drops to 2 and stays locked
        // and open.
        if (e->count >= 2) {
            --e->count;
            continue;
        }
        // The unlock and the close both run even if the other fails, and the entry is reset
        // anyway, so a failed release still leaves it unheld.
        if (flock(fileno(e->stream), LOCK_UN) != 0)
            ok = false;
        if (std::fclose(e->stream) != 0)
            ok = false;
        e->stream = nullptr;
        e->count = 0;
        e->mode = 0;
    }
    return ok;
}

} // namespace quor::lock
