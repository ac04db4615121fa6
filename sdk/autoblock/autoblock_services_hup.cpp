#include <quor/autoblock.h>
#include <quor/error.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

namespace {

constexpr char kDaemon[] = "ftpd";

bool IsDaemon(const char *pid)
{
    char path[300], comm[32] = {};
    std::snprintf(path, sizeof path, "/proc/%s/comm", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = read(fd, comm, sizeof comm - 1);
    close(fd);
    if (n <= 0)
        return false;
    comm[std::strcspn(comm, "\n")] = '\0';
    return std::strcmp(comm, kDaemon) == 0;
}

} // namespace

// The daemon is found by its name in /proc and signalled directly, as "kill -HUP `pidof ftpd`"
// would do, without a shell. Not finding it counts as a failure, as that command fails then.
extern "C" int AutoBlockServicesHup(void)
{
    DIR *proc = opendir("/proc");
    int told = 0, failed = 0;
    if (proc) {
        while (struct dirent *e = readdir(proc)) {
            if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])) || !IsDaemon(e->d_name))
                continue;
            if (kill(static_cast<pid_t>(std::atoi(e->d_name)), SIGHUP) == 0)
                ++told;
            else
                ++failed;
        }
        closedir(proc);
    }
    if (told == 0 || failed != 0) {
        syslog(LOG_ERR, "%s:%d Failed to hup ftpd", QUOR_FILE, __LINE__);
        return -1;
    }
    return 0;
}
