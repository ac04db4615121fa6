// The section reader and rewriter on arbitrary files and names. Beyond not crashing: a
// section that was not found or a failed rewrite leaves the file as it was, and a section
// just written with plain pairs reads back with them.
#include <cstdlib>
#include <cstring>

#include <quor/file.h>
#include <quor/hash.h>

#include "fuzz_input.h"

namespace {

bool PlainName(const std::string &s)
{
    if (s.empty() || s.size() > 100)
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    Input in = Split(data, size, 1);
    const std::string &name = in.fields[0];
    const std::string &path = WriteBody(in.body);

    PSLIBSZHASH hash = PshSLIBSzHashAlloc(256);
    if (!hash)
        return 0;
    SLIBFileGetSection(path.c_str(), name.c_str(), &hash);
    SLIBSzHashFree(hash);

    for (const std::string &line : Lines(in.body)) {
        int len = static_cast<int>(line.size());
        SLIBFileIsSectionLine(line.data(), len);
        SLIBFileMatchSection(line.data(), len, name.c_str());
    }

    const std::string &scratch = WriteScratch(in.body);
    if (SLIBFileModifySection(scratch.c_str(), name.c_str(), nullptr, nullptr, 0, nullptr) != 1)
        Check(ReadAll(scratch) == in.body);

    WriteScratch(in.body);
    PSLIBSZHASH pairs = PshSLIBSzHashAlloc(256);
    if (!pairs)
        return 0;
    SLIBSzHashSetValue(&pairs, "fuzz_key", "fuzz value");
    int set = ErrSLIBFileSetSection(scratch.c_str(), name.c_str(), nullptr, pairs, nullptr);
    SLIBSzHashFree(pairs);
    if (set != 1) {
        Check(ReadAll(scratch) == in.body);
    } else if (PlainName(name)) {
        PSLIBSZHASH back = PshSLIBSzHashAlloc(256);
        if (back) {
            Check(SLIBFileGetSection(scratch.c_str(), name.c_str(), &back) >= 1);
            const char *v = SzSLIBSzHashGetValue(back, "fuzz_key");
            Check(v && strcmp(v, "fuzz value") == 0);
            SLIBSzHashFree(back);
        }
    }
    return 0;
}
