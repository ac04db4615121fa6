// The line matcher and the line-file operations on arbitrary lines, texts and flags. Beyond
// not crashing: a found line reads back with the size it reported, and a rewrite that matched
// nothing or failed leaves the file as it was.
#include <cstdlib>
#include <vector>

#include <quor/file.h>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    Input in = Split(data, size, 2);
    const std::string &text = in.fields[0];
    const int flags = in.fields[1].empty() ? 0
                                           : static_cast<unsigned char>(in.fields[1][0]) &
                                                 (OP_FIND_LAST | OP_MATCH_HEAD | OP_MATCH_TAIL | OP_MATCH_NOCASE);
    const std::string &path = WriteBody(in.body);

    for (const std::string &line : Lines(in.body))
        SLIBFileLineMatch(line.c_str(), text.c_str(), flags);

    std::vector<char> buf(4096);
    int got = SLIBFileGetLine(path.c_str(), text.c_str(), buf.data(), static_cast<int>(buf.size()), flags);
    if (got > 0)
        Check(buf[static_cast<size_t>(got) - 1] == '\0');

    const std::string &scratch = WriteScratch(in.body);
    if (SLIBFileSetLine(scratch.c_str(), text.c_str(), "fuzz line", flags) != 1)
        Check(ReadAll(scratch) == in.body);
    WriteScratch(in.body);
    if (SLIBFileAddLine(scratch.c_str(), text.c_str(), "fuzz line", flags | OP_ADD_AFTER) != 1)
        Check(ReadAll(scratch) == in.body);
    if (!text.empty()) {
        WriteScratch(in.body);
        if (SLIBFileReplaceSubStr(scratch.c_str(), text.c_str(), "x") <= 0)
            Check(ReadAll(scratch) == in.body);
    }
    return 0;
}
