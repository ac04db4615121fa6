// The key/value reader and writer on arbitrary files, keys and values. Beyond not crashing:
// a measured value reads back with the size it was measured with, a buffer one byte short is
// refused untouched, a refused or empty rewrite leaves the file as it was, and a plain key
// set to a plain value reads back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include <quor/file.h>
#include <quor/hash.h>

#include "fuzz_input.h"

namespace {

bool Plain(const std::string &s, bool key)
{
    if (s.empty() || s.size() > 200)
        return false;
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!key)
            ok = ok || c == '.' || c == '-' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    Input in = Split(data, size, 2);
    const std::string &key = in.fields[0];
    const std::string &value = in.fields[1];
    const std::string &path = WriteBody(in.body);

    for (int flags : {0, OP_FIND_LAST}) {
        int need = SLIBFileGetKeyValue(path.c_str(), key.c_str(), nullptr, 0, flags);
        if (need > 0) {
            std::vector<char> buf(static_cast<size_t>(need), '\x55');
            Check(SLIBFileGetKeyValue(path.c_str(), key.c_str(), buf.data(), need, flags) == need);
            Check(buf[static_cast<size_t>(need) - 1] == '\0');
            std::vector<char> small(static_cast<size_t>(need), '\x55');
            Check(SLIBFileGetKeyValue(path.c_str(), key.c_str(), small.data(), need - 1, flags) == -1);
            Check(small[0] == '\x55');
        }
    }

    PSLIBSZHASH hash = PshSLIBSzHashAlloc(256);
    if (hash) {
        SLIBFileGetKeys(path.c_str(), nullptr, &hash, "=");
        SLIBSzHashFree(hash);
    }
    for (std::string &line : Lines(in.body))
        SLIBFileLineKeyMatch(line.data(), key.c_str());

    const std::string &scratch = WriteScratch(in.body);
    int set = SLIBFileSetKeyValue(scratch.c_str(), key.c_str(), value.c_str(), nullptr);
    if (set != 1) {
        Check(ReadAll(scratch) == in.body);
    } else if (Plain(key, true) && Plain(value, false)) {
        std::vector<char> buf(value.size() + 1);
        Check(SLIBFileGetKeyValue(scratch.c_str(), key.c_str(), buf.data(), static_cast<int>(buf.size()), 0) ==
              static_cast<int>(value.size() + 1));
        Check(value == buf.data());
    }

    WriteScratch(in.body);
    if (SLIBFileRemoveKey(scratch.c_str(), key.c_str()) <= 0)
        Check(ReadAll(scratch) == in.body);
    return 0;
}
