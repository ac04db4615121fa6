// Each operation as it arrives: counted, met by the faults armed for it, delayed, and the chip's
// modelled busy time slept.
#include "sim/flash/flash_model.h"
#include "sim/flash/flash_model_parts.h"

#include <algorithm>
#include <cerrno>
#include <sys/prctl.h>
#include <thread>

namespace quor::sim::flash {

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

Json FlashModel::DeviceBusy(std::unique_lock<std::mutex> &lock, uint64_t ns)
{
    if (ns == 0)
        return Json::object();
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
    return late.count() > 0 ? Json{{"late_us", static_cast<uint64_t>(late.count())}} : Json::object();
}

int FlashModel::Arrive(std::unique_lock<std::mutex> &lock, int dev, Op op, const Json &fields, Outcome &o,
                       uint64_t delayTimes)
{
    o = Begin(dev, op);
    SleepUnlocked(lock, o.delayUsec * delayTimes);
    if (!o.err)
        return 0;
    Fail(dev, op, o.err, "fail", fields);
    return -o.err;
}

bool FlashModel::WholeBlocks(int dev, Op op, uint32_t start, uint32_t len, const Json &fields, uint64_t *first,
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

} // namespace quor::sim::flash
