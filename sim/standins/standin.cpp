// Stand-in for a program of the unit ("/sbin/sfdisk", "/etc/rc.network", the service scripts,
// "/usr/quor/bin/quorindex", "/usr/quor/bin/quorlogset1"). It records its argument vector in
// the unit's journal and answers as the unit's settings say:
//   sfdisk:  prints key "sfdisk_<disk><N>" for "-N<N> /dev/<disk>" (the partition line), or
//            fails when the unit has no such partition;
//   others:  prints "standin_out_<name>" if set and exits with "standin_exit_<name>" (0).
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/records.h"
#include "common/settings.h"

namespace {

constexpr char kJournal[] = "/dev/.quor-sim/journal";
constexpr char kSettings[] = "/dev/.quor-sim/unit.conf";

std::string Base(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int Sfdisk(const quor::sim::Settings &s, const std::vector<std::string> &args)
{
    std::string number, disk;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind("-N", 0) == 0)
            number = args[i].size() > 2 ? args[i].substr(2) : (i + 1 < args.size() ? args[++i] : "");
        else if (args[i][0] != '-')
            disk = Base(args[i]);
    }
    std::string line = s.Get("sfdisk_" + disk + number);
    if (disk.empty() || number.empty() || line.empty()) {
        std::fprintf(stderr, "sfdisk: %s: partition %s not found\n", disk.c_str(), number.c_str());
        return 1;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv, argv + argc);
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string program = n > 0 ? std::string(exe, static_cast<size_t>(n)) : args[0];
    if (!args.empty() && !args[0].empty() && args[0][0] == '/')
        program = args[0];
    // Run by one of the unit's scripts, which names itself.
    if (const char *as = getenv("QUOR_STANDIN_AS"); as && *as && !args.empty()) {
        program = args[0] = as;
        unsetenv("QUOR_STANDIN_AS");
    }

    std::vector<std::string> record = {program};
    record.insert(record.end(), args.begin(), args.end());
    quor::sim::AppendRecord(kJournal, record);

    auto settings = quor::sim::Settings::Load(kSettings);
    quor::sim::Settings s = settings ? *settings : quor::sim::Settings();
    std::string name = Base(program);
    if (name == "sfdisk")
        return Sfdisk(s, args);
    std::string out = s.Get("standin_out_" + name);
    if (!out.empty())
        std::printf("%s\n", out.c_str());
    return static_cast<int>(s.Number("standin_exit_" + name, 0));
}
