/*
 * Builds the simulated hardware description from flat settings keys. FromSettings scans three key
 * families. Each "mdN_level" key names an array that ReadArray fills from its other "mdN_" keys.
 * Each "if_NAME_speed" or "if_NAME_bond" key names a link, and each "bond_NAME_mode" key names a
 * bond with its slaves and partner. Keys are only looked up, never required: a missing one takes
 * the default passed to Number or Get.
 */
#include "hw/hw.h"

#include <cstdlib>

namespace quor::sim {

namespace {

constexpr char kLevelSuffix[] = "_level";

bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Members take slots 0, 1, 2 in list order, skipping spares, unless a slot key overrides them. For
// example, members "a b c" with b's state "spare" give a slot 0, b "none" and c slot 1. A state
// holding both "spare" and "in_sync" counts as not spare.
MdArray ReadArray(const Settings &s, int n)
{
    const std::string p = "md" + std::to_string(n) + "_";
    MdArray a;
    a.number = n;
    a.level = static_cast<int>(s.Number(p + "level", 1));
    a.raidDisks = static_cast<int>(s.Number(p + "raid_disks", 2));
    a.sizeKiB = s.Number(p + "size_kib", 0);
    // Without an explicit byte count the size follows the KiB value, e.g. 2048 KiB gives 2097152
    // bytes.
    a.bytes = static_cast<unsigned long long>(s.Number(p + "bytes", a.sizeKiB * 1024));
    a.infoErrno = static_cast<int>(s.Number(p + "errno", 0));
    std::vector<std::string> words = SplitWords(s.Get(p + "rebuild", "0 0 0"));
    for (size_t i = 0; i < 3 && i < words.size(); ++i)
        a.rebuild[i] = static_cast<uint32_t>(ParseNumber(words[i]));
    int slot = 0;
    for (const std::string &name : SplitWords(s.Get(p + "members"))) {
        MdMember m;
        m.name = name;
        m.state = s.Get(p + "state_" + name, "in_sync");
        bool spare = m.state.find("spare") != std::string::npos && m.state.find("in_sync") == std::string::npos;
        m.slot = s.Get(p + "slot_" + name, spare ? "none" : std::to_string(slot));
        if (!spare)
            ++slot;
        a.members.push_back(m);
    }
    return a;
}

} // namespace

HwConfig HwConfig::FromSettings(const Settings &s)
{
    HwConfig hw;
    for (const std::string &key : s.KeysWithPrefix("md")) {
        if (!EndsWith(key, kLevelSuffix))
            continue;
        // Strips "md" and the suffix; sizeof counts the terminating NUL, hence the minus one. For
        // example, "md12_level" gives "12". Digits that fail to parse or fall outside 0..255 are
        // skipped.
        std::string digits = key.substr(2, key.size() - 2 - (sizeof(kLevelSuffix) - 1));
        bool ok = false;
        long long n = ParseNumber(digits, &ok);
        if (ok && n >= 0 && n < 256)
            hw.arrays.push_back(ReadArray(s, static_cast<int>(n)));
    }
    for (const std::string &key : s.KeysWithPrefix("if_")) {
        std::string name;
        if (EndsWith(key, "_speed"))
            name = key.substr(3, key.size() - 3 - 6);
        else if (EndsWith(key, "_bond"))
            name = key.substr(3, key.size() - 3 - 5);
        else
            continue;
        // A name with both a speed and a bond key is visited twice; each visit writes the same
        // values from the same keys, so the entry ends the same.
        LinkInfo &l = hw.links[name];
        l.speed = static_cast<int>(s.Number("if_" + name + "_speed", 0));
        l.fullDuplex = s.Get("if_" + name + "_duplex", "full") != "half";
        l.bond = s.Get("if_" + name + "_bond");
    }
    for (const std::string &key : s.KeysWithPrefix("bond_")) {
        if (!EndsWith(key, "_mode"))
            continue;
        BondFiles b;
        b.name = key.substr(5, key.size() - 5 - 5);
        b.mode = s.Get(key);
        b.slaves = s.Get("bond_" + b.name + "_slaves");
        b.partner = s.Get("bond_" + b.name + "_partner");
        hw.bonds.push_back(b);
    }
    return hw;
}

} // namespace quor::sim
