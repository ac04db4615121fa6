// The simulated flash chip and its driver, independent of how requests arrive (FUSE or the
// control socket). Every public call is thread-safe.
#pragma once

#include "mtd/mtd.h"
#include "sim/flash/flash_client.h"
#include "common/json.h"
#include "internal/owned.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace quor::sim::flash {

enum class Op { Read, Write, Erase, Lock, Unlock, GetInfo, Geometry, Fis, MSysTable, MSysFormat, MSysPartition, Count };

const char *OpName(Op op);

class FlashModel {
public:
    FlashModel() = default;
    ~FlashModel();
    FlashModel(const FlashModel &) = delete;
    FlashModel &operator=(const FlashModel &) = delete;

    // Maps the image (created erased when missing) and opens the state directory's files.
    bool Open(const std::string &image, const Layout &layout, const std::string &stateDir, std::string *error);
    // Writes counters and the current layout, syncs the image and unmaps it.
    void Close();

    bool HasDevice(int dev) const;
    uint64_t DeviceSize(int dev) const;
    std::vector<int> Devices() const;

    // Results: a byte count or 0, or -errno.
    long Read(int dev, uint64_t off, size_t len, std::vector<unsigned char> &out);
    long Write(int dev, uint64_t off, const unsigned char *data, size_t len);
    int Erase(int dev, uint32_t start, uint32_t len);
    int Lock(int dev, uint32_t start, uint32_t len, bool lock);
    int IsLocked(int dev);
    int GetInfo(int dev, QUORMTDInfo *info);
    int SetGeometry(int dev, uint32_t address, uint32_t size);
    int ModifyFis(int dev, const QUORFISEntryUpdate &update);
    int MSysTable(uint32_t table[16]);
    int MSysFormat(uint32_t units);
    int MSysPartition(const uint32_t counts[8]);

    // One control line (see README.md); returns the reply line without its newline.
    std::string Command(const std::string &line);
    // Writes counters.json and layout.now when something changed since the last flush (or always).
    void Flush(bool always);
    void JournalServerEvent(const char *what);

private:
    struct Fault {
        enum Kind { Fail, Short, Flip, Delay, Kill } kind;
        Op op;   // Op::Count: any (delay only)
        int dev; // -1: any
        uint64_t nth = 1, times = 1;
        int err = 0;
        uint64_t bytes = 0;    // short
        uint64_t offset = 0;   // flip
        int bit = 0;           // flip
        uint64_t usec = 0;     // delay
        uint64_t base[8] = {}; // operation counts when set
    };
    struct Outcome { // what the faults decided for one operation
        int err = 0;
        bool isShort = false;
        uint64_t shortBytes = 0;
        bool isFlip = false;
        uint64_t flipOffset = 0;
        int flipBit = 0;
        uint64_t delayUsec = 0;
    };

    // Counts the operation and applies fail/short/flip/delay faults; mu_ held. The delay is
    // returned in the outcome, to be slept with mu_ released.
    Outcome Begin(int dev, Op op);
    void SleepUnlocked(std::unique_lock<std::mutex> &lock, uint64_t usec);
    // Begin, the delay slept (delayTimes over), and a failing fault journalled: the negative
    // errno the operation returns, or 0 to go on with o.
    int Arrive(std::unique_lock<std::mutex> &lock, int dev, Op op, const Json &fields, Outcome &o,
               uint64_t delayTimes = 1);
    // An erase or lock range of whole erase blocks inside the device, its blocks in first and
    // count; otherwise false with EINVAL journalled.
    bool WholeBlocks(int dev, Op op, uint32_t start, uint32_t len, const Json &fields, uint64_t *first,
                     uint64_t *count);
    // The chip is busy for ns more (timing model): one chip, so operations queue behind each
    // other; slept with mu_ released, to an absolute time so that no sleep's lateness adds up.
    Json DeviceBusy(std::unique_lock<std::mutex> &lock, uint64_t ns);
    uint64_t Words(uint64_t bytes) const { return (bytes + timing_.wordBytes - 1) / timing_.wordBytes; }
    std::string TimingCommand(const std::vector<std::string> &w);
    bool Blocks(int dev, uint64_t off, uint64_t len, uint64_t *first, uint64_t *count) const;
    bool AnyLocked(uint64_t firstBlock, uint64_t count) const;
    void Journal(const Json &fields);
    void Fail(int dev, Op op, int err, const char *fault, const Json &fields);
    // The whole chip erased and unlocked, as a format or a new MSys partition table leaves it.
    void Blank();
    std::string CountersJson() const;
    std::string FaultCommand(const std::vector<std::string> &w);
    static std::string ParseFault(const std::vector<std::string> &w, Fault *f, size_t *timesAt);

    mutable std::mutex mu_;
    Layout layout_;
    quor::UniqueFd fd_;
    unsigned char *flash_ = nullptr;
    std::vector<bool> locked_; // per physical erase block
    Counters counters_[8];
    uint64_t opCount_[8][static_cast<int>(Op::Count)] = {};
    std::vector<Fault> faults_;
    struct Timing { // a real part's times, scaled ("timing" command); 0: instant
        uint64_t eraseBlockNs = 0, programWordNs = 0, readWordNs = 0, wordBytes = 2;
    } timing_;
    std::chrono::steady_clock::time_point busyUntil_{};
    std::string stateDir_;
    quor::Owned<FILE, std::fclose> journal_;
    uint64_t seq_ = 0;
    bool dirty_ = true;
    bool written_ = false; // the image changed since Open
    bool closed_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

} // namespace quor::sim::flash
