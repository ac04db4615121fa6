// Client side of the simulated flash driver (quor-flashd): start and stop a server on an image
// and a layout, talk to its control socket, read its counters and journal.
//
//   quor::sim::flash::Server server;
//   quor::sim::flash::Options opt{.image = dir + "/flash.img", .layout = dir + "/layout",
//                                 .mount = dir + "/dev"};
//   if (!server.Start(opt, &why)) ...;
//   QUORMTDErasePartition(server.Device(3).c_str());
//   server.Inject("fail write mtd3 2 EIO");
//   server.Stop();            // the image stays; counters and journal stay in the state dir
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor::sim::flash {

// ---- Layout file (format in sim/flash/README.md) ----

struct Partition {
    uint64_t address = 0;     // flash address of the partition's first byte (MSys: offset)
    uint64_t size = 0;        // bytes
    bool locked = false;      // every erase block of it starts locked
    uint32_t data_length = 0; // MSys only: the data length the driver reports
};

struct Layout {
    bool msys = false;
    uint64_t base = 0;                // flash address of image byte 0
    uint64_t size = 0;                // flash (= image) size in bytes
    uint32_t erase_size = 0x10000;    // erase block size
    std::map<int, Partition> devices; // mtd number (0..7) -> partition

    // Parses and checks a layout text; nullopt with *error set when it is not valid.
    static std::optional<Layout> Parse(const std::string &text, std::string *error = nullptr);
    std::string Format() const;
    // The MSys flash (967 units of 16384 bytes) split into 8 partitions of these unit counts.
    static Layout MSys(const uint32_t units[8]);
};

std::optional<Layout> ReadLayout(const std::string &path, std::string *error = nullptr);
bool WriteLayout(const std::string &path, const Layout &layout, std::string *error = nullptr);

// ---- Counters and journal ----

struct Counters {
    uint64_t read_ops = 0, bytes_read = 0;
    uint64_t write_ops = 0, bytes_written = 0;
    uint64_t erase_ops = 0, bytes_erased = 0;
    uint64_t lock_ops = 0, unlock_ops = 0;
    uint64_t getinfo_ops = 0;
    uint64_t geometry_ops = 0, fis_ops = 0, msys_ops = 0; // the appliance driver's calls
    uint64_t failed_ops = 0;                              // any operation answered with an error
};
using CounterMap = std::map<std::string, Counters>; // "mtd0".."mtd7"

// Each counter's key in the counters file, in the order the server writes them.
inline constexpr std::pair<const char *, uint64_t Counters::*> kCounterKeys[] = {
    {"read_ops", &Counters::read_ops},       {"bytes_read", &Counters::bytes_read},
    {"write_ops", &Counters::write_ops},     {"bytes_written", &Counters::bytes_written},
    {"erase_ops", &Counters::erase_ops},     {"bytes_erased", &Counters::bytes_erased},
    {"lock_ops", &Counters::lock_ops},       {"unlock_ops", &Counters::unlock_ops},
    {"getinfo_ops", &Counters::getinfo_ops}, {"geometry_ops", &Counters::geometry_ops},
    {"fis_ops", &Counters::fis_ops},         {"msys_ops", &Counters::msys_ops},
    {"failed_ops", &Counters::failed_ops},
};

// One journal line (a flat JSON object) as key -> value text (strings without their quotes).
using Event = std::map<std::string, std::string>;
Event ParseEvent(const std::string &line);

// ---- Server ----

struct Options {
    std::string image;               // flash image; created erased (0xFF) when missing
    std::string layout;              // layout file
    std::string mount;               // directory to mount on; created when missing
    std::string state;               // state directory; default image + ".state"
    std::string server;              // quor-flashd to run; default DefaultServerPath()
    bool auto_unmount = true;        // a helper unmounts even if the server is killed
    std::vector<std::string> faults; // control lines applied before the mount goes live
    int start_timeout_ms = 10000;
};

class Server {
public:
    Server() = default;
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Starts quor-flashd and returns once the devices are served. The server ends by itself
    // when this process dies.
    bool Start(const Options &options, std::string *error = nullptr);
    // SIGTERM and wait for the unmount; SIGKILL and a lazy unmount as a last resort. The image,
    // counters, journal and current layout stay behind.
    bool Stop(std::string *error = nullptr);

    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    const std::string &Mount() const { return mount_; }
    const std::string &StateDir() const { return state_; }
    std::string ControlSocket() const;
    std::string Device(int n) const; // Mount() + "/mtdN"

    // One control line; 0, or the errno the server answered (EPIPE etc. when it cannot be reached).
    int Control(const std::string &line, std::string *reply = nullptr) const;
    // "fail erase mtd3 1 EIO", "short mtd3 2 100", "flip mtd3 1 17 3", "delay erase * 700000".
    bool Inject(const std::string &fault) const { return Control("fault " + fault) == 0; }
    bool ClearFaults() const { return Control("fault clear") == 0; }

    // Live while running, from the state directory after the stop.
    CounterMap ReadCounters() const;
    std::vector<std::string> Journal() const;
    // The partition table as the server holds it now (after geometry and MSys changes).
    std::optional<Layout> CurrentLayout() const;

private:
    pid_t pid_ = -1;
    std::string mount_, state_;
};

// ---- For other processes (the seccomp supervisor) and for after the stop ----

std::string DefaultServerPath(); // $QUOR_FLASHD, else the quor-flashd of this build
std::string ControlSocketPath(const std::string &state_dir);
int Control(const std::string &socket, const std::string &line, std::string *reply = nullptr);

// The three MSys driver calls, as the unit's /dev/mtd0 would answer them: 0 or the errno.
int MSysGetTable(const std::string &socket, uint32_t table[16]); // size, data length x 8
int MSysFormat(const std::string &socket, uint32_t units);
int MSysPartition(const std::string &socket, const uint32_t counts[8]);

std::optional<CounterMap> ReadCountersFile(const std::string &state_dir);
std::vector<std::string> ReadJournal(const std::string &state_dir);

// True when a mount of any kind sits on that directory (a server left behind).
bool MountLeft(const std::string &mount_dir);
// True when FUSE can be used here (root and /dev/fuse opens); otherwise *why says what is missing.
bool FuseUsable(std::string *why = nullptr);

} // namespace quor::sim::flash
