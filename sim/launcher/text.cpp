#include "launcher/text.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace quor::sim {

std::string Printf(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Field(const std::string &line, const std::string &key)
{
    std::string k = "\"" + key + "\":";
    size_t at = line.find(k);
    if (at == std::string::npos)
        return "";
    at += k.size();
    if (at < line.size() && line[at] == '"') {
        size_t end = line.find('"', at + 1);
        return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
    }
    size_t end = line.find_first_of(",}", at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

} // namespace quor::sim
