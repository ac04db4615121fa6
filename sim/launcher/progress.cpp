/*
 * Reads the update progress file as "stage:value:" under a shared, non-blocking lock and draws it
 * as a one-line terminal bar, which is redrawn over the same line and ended once by Finish.
 */
#include "launcher/progress.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quor::sim {

int ReadProgress(const std::string &path, Progress *out)
{
    // O_NONBLOCK keeps the open itself from waiting; a missing file leaves fd at -1, which reads
    // as "no record yet".
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int r = ReadProgress(fd, out);
    if (fd >= 0)
        close(fd);
    return r;
}

int ReadProgress(int fd, Progress *out)
{
    if (fd < 0)
        return 0;
    // A writer holding the lock yields -1 at once instead of waiting.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        return -1;
    char buf[64] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    flock(fd, LOCK_UN);
    if (n < 3 || buf[1] != ':')
        return 0;
    char *end = nullptr;
    errno = 0;
    long v = strtol(buf + 2, &end, 10);
    // The number must be followed by ':', so a half-written "P:4" is not taken as 4.
    if (end == buf + 2 || *end != ':' || errno)
        return 0;
    out->stage = buf[0];
    out->value = static_cast<int>(v);
    return 1;
}

const char *StageName(char stage)
{
    switch (stage) {
    case 'A':
        return "analysis";
    case 'P':
        return "flash rewrite";
    case 'C':
        return "configuration";
    case 'R':
        return "completed";
    default:
        return "?";
    }
}

void ProgressBar::Show(const Progress &p)
{
    char line[160];
    if (p.value < 0) {
        std::snprintf(line, sizeof line, "\r[%-30s] %c %-14s failed (%d)   ", "", p.stage, StageName(p.stage),
                      -p.value);
    } else {
        int pct = p.value > 100 ? 100 : p.value;
        char bar[31];
        // 30 cells, so 45% fills 13.
        int fill = pct * 30 / 100;
        for (int i = 0; i < 30; ++i)
            bar[i] = i < fill ? '#' : '.';
        bar[30] = '\0';
        std::snprintf(line, sizeof line, "\r[%s] %c %-14s %3d%%   ", bar, p.stage, StageName(p.stage), pct);
    }
    ssize_t ignored = write(fd_, line, std::char_traits<char>::length(line));
    (void)ignored;
    shown_ = true;
}

void ProgressBar::Finish()
{
    // Only a bar that was shown gets its line ended, once.
    if (shown_) {
        ssize_t ignored = write(fd_, "\n", 1);
        (void)ignored;
    }
    shown_ = false;
}

} // namespace quor::sim
