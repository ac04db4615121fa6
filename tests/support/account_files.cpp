/*
 * Helpers for tests that set up and inspect settings and account files. Write lays down a file
 * with a chosen mode and a timestamp of its own, Read returns a whole file, LineOf finds one line
 * of a colon file by its first field, and Fields splits such a line.
 */
#include "support/account_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>

namespace fs = std::filesystem;

namespace quor::test::files {

void Write(const std::string &path, const std::string &text, mode_t mode)
{
    // Counts the writes of this process. Write number n sets both file times to 1000000 + n
    // seconds (the third write gets 1000003), so the times strictly increase.
    static long tick = 0;
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so it is flushed and closed before chmod and utimes; a later
    // flush would overwrite the time set below.
    std::ofstream(path, std::ios::trunc) << text;
    chmod(path.c_str(), mode);
    struct timeval tv[2] = {{1000000 + ++tick, 0}, {1000000 + tick, 0}};
    utimes(path.c_str(), tv);
}

std::string Read(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string LineOf(const std::string &path, const std::string &name)
{
    std::istringstream in(Read(path));
    // The prefix includes the colon, so the name "ab" does not match a line for "abc".
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return line;
    return "";
}

std::vector<std::string> Fields(const std::string &line)
{
    // Starts with one empty field and adds one per colon: "" gives one field, "a::b" gives "a", ""
    // and "b".
    std::vector<std::string> f(1);
    for (char c : line) {
        if (c == ':')
            f.emplace_back();
        else
            f.back().push_back(c);
    }
    return f;
}

} // namespace quor::test::files
