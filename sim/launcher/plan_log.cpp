#include "launcher/plan_log.h"

#include <cstdarg>
#include <cstdio>

namespace quor::sim {

namespace {

std::vector<std::string> &Lines()
{
    static std::vector<std::string> lines;
    return lines;
}

void Keep(const char *fmt, va_list ap)
{
    char buf[1024];
    vsnprintf(buf, sizeof buf, fmt, ap);
    Lines().emplace_back(buf);
}

} // namespace

const std::vector<std::string> &PlanLogLines()
{
    return Lines();
}

} // namespace quor::sim

// Defined in the quor-sim program, these stand in for the C library's: nothing it runs on the
// host itself logs anywhere else (the units' programs have their own log socket).
extern "C" void syslog(int, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    quor::sim::Keep(fmt, ap);
    va_end(ap);
}

extern "C" void vsyslog(int, const char *fmt, va_list ap)
{
    quor::sim::Keep(fmt, ap);
}
