/*
 * Keeps one process-wide error record: SLIBErrorSet overwrites its code, file and line, then
 * replaces the stored stack trace with one taken at the call.
 */
#include <quor/error.h>

#include <execinfo.h>
#include <cstdlib>

#include "error_record.h"

namespace quor::error {

Record &record()
{
    static Record r;
    return r;
}

void captureStack(Record &r)
{
    // The previous capture's symbol array is freed first.
    std::free(r.symbols);
    r.symbols = nullptr;
    r.frameCount = backtrace(r.frames, 64);
    if (r.frameCount > 0)
        r.symbols = backtrace_symbols(r.frames, r.frameCount);
}

} // namespace quor::error

extern "C" void SLIBErrorSet(int code, const char *file, int line)
{
    auto &r = quor::error::record();
    r.code = code;
    r.file = file;
    r.line = line;
    quor::error::captureStack(r);
}
