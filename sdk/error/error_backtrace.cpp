/*
 * Frees the backtrace symbols kept in the error record, prints them to stdout, or logs them to the
 * console and to syslog. Printing and logging do nothing once the symbols are freed or if they
 * were never set.
 */
#include <quor/error.h>

#include <cstdio>
#include <cstdlib>
#include <syslog.h>

#include "error_record.h"

extern "C" void SLIBErrorBacktraceFree(void)
{
    auto &r = quor::error::record();
    std::free(r.symbols);
    r.symbols = nullptr;
}

extern "C" void SLIBErrorBacktracePrint(void)
{
    auto &r = quor::error::record();
    if (!r.symbols)
        return;
    for (int i = 0; i < r.frameCount; ++i)
        std::printf("%s\n", r.symbols[i]);
}

extern "C" void SLIBErrorBacktraceLog(void)
{
    auto &r = quor::error::record();
    if (!r.symbols)
        return;
    if (FILE *console = std::fopen("/dev/console", "w")) {
        for (int i = 0; i < r.frameCount; ++i)
            std::fprintf(console, "%s\n", r.symbols[i]);
        std::fclose(console);
    }
    for (int i = 0; i < r.frameCount; ++i)
        syslog(LOG_ERR, "%s\n", r.symbols[i]);
}
