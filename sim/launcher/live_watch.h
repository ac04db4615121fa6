// What the live page follows of one run of a unit, read from its state directory as the run
// writes it: the progress records, the message file, the update log, the system log and the
// flash driver's journal. The journal drives a strip of the flash's erase blocks, each in one
// of the states below, so that a fault or a rollback shows where it happens.
#pragma once

#include "common/json.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quor::sim {

// The states of an erase block on the page, in the order an update takes them.
enum class BlockState { Old, Erasing, Erased, Writing, New, Verified, Restored };
const char *BlockStateName(BlockState s);

// The erase blocks of a flash, moved from state to state by the driver's journal lines. The
// block the driver last worked on is "being erased" or "being written" until the driver goes
// on elsewhere; a block written again after a fault with the bytes it held before the run is
// "restored".
class FlashStrip {
public:
    // before: the image as it was before the run (for "restored").
    // windows: device -> offset and size in the image; base: the flash address of its byte 0.
    FlashStrip(uint64_t size, uint64_t eraseSize, uint64_t base,
               std::map<std::string, std::pair<uint64_t, uint64_t>> windows, std::string before);
    // One journal line; now: the image as it is now (read only when a write needs it).
    void Apply(const std::string &line, const std::function<std::string(uint64_t, uint64_t)> &now);
    // The run is over: the block under way is done; with the new flash in place (exit status
    // 0) every block the run touched holds its new contents, otherwise a touched block that
    // holds its old bytes again is restored.
    void Finish(bool updated, const std::function<std::string(uint64_t, uint64_t)> &now);
    // "new" (updated), "old" (every touched block restored or untouched) or "mixed".
    std::string Verdict(bool updated) const;
    size_t Blocks() const { return states_.size(); }
    BlockState State(size_t block) const { return states_[block]; }
    // Blocks whose state changed since the last call, as [first, count, state] runs in JSON.
    Json TakeChanges();

private:
    void Set(uint64_t first, uint64_t count, BlockState s);
    void SettleCursor(const std::function<std::string(uint64_t, uint64_t)> &now);
    bool Range(const std::string &dev, uint64_t off, uint64_t len, uint64_t *first, uint64_t *count) const;

    uint64_t erase_, base_;
    std::map<std::string, std::pair<uint64_t, uint64_t>> windows_; // device -> offset, size in the image
    std::string before_;
    std::vector<BlockState> states_;
    std::vector<bool> touched_, changed_;
    std::vector<uint64_t> cursor_; // blocks being erased or written
    bool faultSeen_ = false;
};

// Follows a state directory on a thread of its own and hands each event to publish as a
// name and a JSON object.
class LiveWatch {
public:
    using Publish = std::function<void(const std::string &event, const std::string &json)>;
    LiveWatch(std::string stateDir, Publish publish);
    ~LiveWatch();
    // Notes the flash as it is and starts following; the old run's records are ignored.
    void Start();
    // The run is over: a last look at every record, then the flash's final states.
    void Finish(int exitStatus);

private:
    void Loop();
    void Poll();
    std::string Layout() const;

    std::string state_;
    Publish publish_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_; // one poll at a time
    std::unique_ptr<FlashStrip> strip_;
    long long journalAt_ = 0, syslogAt_ = 0, logAt_ = 0;
    size_t progressSeen_ = 0;
    std::string message_, logPartial_;
};

} // namespace quor::sim
