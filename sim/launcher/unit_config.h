// What a unit is made of, read from the settings file of its profile ("unit.conf").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"

namespace quor::sim {

struct Interface {
    std::string name; // as on the unit: eth0, eth1, bond0
    std::string kind; // veth or ifb
    int mtu = 1500;
    bool up = true;
};

struct UnitConfig {
    Settings settings;                 // every key, for the stand-ins and the report
    std::string hostname;              // "hostname"
    std::string model;                 // "model": key "unique" of both quorinfo.conf files
    std::string hwVersion;             // "hw_version": /proc/sys/kernel/quor_hw_version
    long long uptime = 60;             // "uptime": seconds, as sysinfo reports it at start
    int flashBufferErrno = 0;          // "flash_buffer_errno": answer to system call 405 (0: success)
    int layoutProbeErrno = 0;          // "layout_probe_errno": 401 fails with it (0: answers)
    uint32_t layoutWord = 0;           // "layout_word": first word of the 401 answer (bit 0: MSys)
    bool msys = false;                 // "msys": the flash has the MSys layout
    bool ramdiskRoot = false;          // "ramdisk_root": no "/initrd", the unit runs from its RAM disk
    bool flashDriver = true;           // "flash_driver": no starts the unit without its flash devices
    std::vector<Interface> interfaces; // "interfaces" names them, "if_<name>" = "kind mtu up|down"

    // Reads and checks unit.conf; false with *error set when something is malformed.
    static bool Load(const std::string &path, UnitConfig *out, std::string *error);
};

} // namespace quor::sim
