/*
 * Reads a profile's settings file into a UnitConfig: string keys are copied with their defaults,
 * numeric keys are parsed and checked together, and each name in "interfaces" becomes an Interface
 * that its "if_<name>" key may override. The result is built in a local and moved into *out only
 * after every check passes, so a failed load leaves *out untouched.
 */
#include "launcher/unit_config.h"

namespace quor::sim {

bool UnitConfig::Load(const std::string &path, UnitConfig *out, std::string *error)
{
    auto s = Settings::Load(path, error);
    if (!s)
        return false;
    UnitConfig c;
    c.settings = *s;
    c.hostname = s->Get("hostname", "quorbox");
    c.model = s->Get("model");
    c.hwVersion = s->Get("hw_version");
    // Each Number call reports its own parse result; all four are checked together, so any bad one
    // gives the same message.
    bool ok1 = true, ok2 = true, ok3 = true, ok4 = true;
    c.uptime = s->Number("uptime", 60, &ok1);
    c.flashBufferErrno = static_cast<int>(s->Number("flash_buffer_errno", 0, &ok2));
    c.layoutProbeErrno = static_cast<int>(s->Number("layout_probe_errno", 0, &ok3));
    c.msys = s->Flag("msys");
    // The default follows msys, so msys is read first: with msys set and no layout_word the word
    // is 1.
    c.layoutWord = static_cast<uint32_t>(s->Number("layout_word", c.msys ? 1 : 0, &ok4));
    c.ramdiskRoot = s->Flag("ramdisk_root");
    c.flashDriver = s->Flag("flash_driver", true);
    if (!ok1 || !ok2 || !ok3 || !ok4 || c.uptime < 0) {
        if (error)
            *error = path + ": uptime, flash_buffer_errno, layout_probe_errno and layout_word must be numbers";
        return false;
    }
    for (const std::string &name : SplitWords(s->Get("interfaces", "eth0"))) {
        Interface i;
        i.name = name;
        i.kind = name.rfind("bond", 0) == 0 ? "ifb" : "veth";
        auto words = SplitWords(s->Get("if_" + name));
        if (words.size() > 0)
            i.kind = words[0];
        if (words.size() > 1) {
            bool ok = false;
            i.mtu = static_cast<int>(ParseNumber(words[1], &ok));
            if (!ok || i.mtu < 68) {
                if (error)
                    *error = path + ": bad MTU for " + name;
                return false;
            }
        }
        if (words.size() > 2)
            i.up = words[2] == "up";
        // Checked after the if_ overrides, so an override naming another kind is refused as well.
        if ((i.kind != "veth" && i.kind != "ifb") || name.empty() || name.size() > 15) {
            if (error)
                *error = path + ": interface " + name + " must be veth or ifb, name up to 15 characters";
            return false;
        }
        c.interfaces.push_back(i);
    }
    *out = std::move(c);
    return true;
}

} // namespace quor::sim
