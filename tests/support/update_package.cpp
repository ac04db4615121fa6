/*
 * Helpers for update tests: deterministic byte patterns, whole-file reads from the host, and the
 * staging and running of the built updater inside a SimUnit.
 */
#include "support/update_package.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace quor::test {

std::string Pattern(const std::string &seed, size_t n)
{
    std::string s(n, '\0');
    // The seed is hashed into a 32-bit state with xor and multiply, one byte at a time; xorshift
    // steps then advance the state, and the low byte of each step is one output byte.
    uint32_t x = 2166136261u;
    for (char c : seed)
        x = (x ^ (unsigned char)c) * 16777619u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = (char)x;
    }
    return s;
}

std::string ReadHost(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string StageUpdate(SimUnit &unit, const std::string &package, const std::vector<std::string> &faults)
{
    // Unlike PutUpdater, this copies the updater without checking that it is executable; either
    // failure returns the unit's error text.
    if (!unit.PutPackage(package, kPackageDir) ||
        !unit.CopyIn(std::string(QUOR_SIM_BUILD_DIR) + "/updater/updater", kPackageDir + "/updater"))
        return unit.Error();
    std::vector<std::string> lines;
    for (const std::string &f : faults)
        lines.push_back("fault " + f);
    unit.SetFlashFaults(lines);
    return "";
}

SimRun RunUpdater(SimUnit &unit, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {kPackageDir + "/updater"};
    argv.insert(argv.end(), args.begin(), args.end());
    return unit.Run(argv);
}

} // namespace quor::test
