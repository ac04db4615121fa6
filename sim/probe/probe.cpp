// quor-sim-probe: what a program sees of the unit it runs on, one "key=value" line per fact.
// It makes the appliance's own calls through the library (405, 401, the hardware version), one
// MSys driver call, logs one line to the system log and runs one stand-in, so that a test can
// check every part of the simulated unit from a single run.
#include <quor/kernel.h>

#include "common/unit_abi.h"
#include "mtd/mtd.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdarg>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace {

void Line(const char *key, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Line(const char *key, const char *fmt, ...)
{
    std::printf("%s=", key);
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf("\n");
}

void Interface(int sock, const char *name)
{
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", name);
    if (ioctl(sock, SIOCGIFFLAGS, &ifr) != 0) {
        Line(name, "absent");
        return;
    }
    bool up = ifr.ifr_flags & IFF_UP;
    if (ioctl(sock, SIOCGIFMTU, &ifr) != 0)
        ifr.ifr_mtu = -1;
    Line(name, "%s mtu %d", up ? "up" : "down", ifr.ifr_mtu);
}

// The appliance's own calls: uptime, hardware version, flash buffer and layout probe.
void KernelCalls()
{
    struct sysinfo si {};
    if (sysinfo(&si) == 0)
        Line("uptime", "%ld", si.uptime);

    char hw[100];
    int len = QUORKernelHwVersion(hw, sizeof hw);
    if (len >= 0) {
        hw[strcspn(hw, "\n")] = '\0';
        Line("hw_version", "%s", hw);
    } else {
        Line("hw_version", "error %d", errno);
    }

    errno = 0;
    int rc = QUORKernelFlashBuffer(1);
    Line("flash_buffer_reserve", "%d errno %d", rc, rc ? errno : 0);
    rc = QUORKernelFlashBuffer(0);
    Line("flash_buffer_release", "%d errno %d", rc, rc ? errno : 0);

    uint32_t words[6] = {0xDEADBEEF, 0, 0, 0, 0, 0};
    rc = QUORKernelFlashLayoutProbe(words);
    Line("layout_probe", "%d errno %d word0 0x%X", rc, rc ? errno : 0, words[0]);
}

void FlashDevices()
{
    int fd = open("/dev/mtd0", O_RDWR);
    if (fd < 0) {
        Line("mtd0", "absent errno %d", errno);
    } else {
        mtd_info_user info{};
        if (ioctl(fd, MEMGETINFO, &info) == 0)
            Line("mtd0", "size 0x%X erasesize 0x%X", info.size, info.erasesize);
        else
            Line("mtd0", "MEMGETINFO errno %d", errno);
        uint32_t table[16] = {};
        // The appliance driver's request as a program built for the unit passes it.
        int request = static_cast<int>(quor::sim::UnitRequest(QUOR_MSYS_GET_TABLE));
        int rc = ioctl(fd, request, table);
        Line("msys_table", "%d errno %d size0 %u len0 %u size7 %u", rc, rc ? errno : 0, table[0], table[1], table[14]);
        close(fd);
    }
    int nmtd = 0;
    for (int i = 0; i < 8; ++i) {
        char dev[16];
        std::snprintf(dev, sizeof dev, "/dev/mtd%d", i);
        nmtd += access(dev, F_OK) == 0;
    }
    Line("mtd_devices", "%d", nmtd);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && !strcmp(argv[1], "--child")) {
        // Started with system(): still under the kernel-call filter.
        int rc = QUORKernelFlashBuffer(1);
        Line("child_flash_buffer_reserve", "%d errno %d", rc, rc ? errno : 0);
        return 0;
    }
    KernelCalls();

    char host[65] = {};
    gethostname(host, sizeof host - 1);
    Line("hostname", "%s", host);
    Line("pid", "%d", getpid());
    Line("initrd", "%s", access("/initrd", F_OK) == 0 ? "yes" : "no");

    FlashDevices();

    int sock = socket(AF_INET, SOCK_DGRAM, 0);
    for (const char *name : {"lo", "eth0", "eth1", "bond0"})
        Interface(sock, name);
    close(sock);

    openlog("quor-sim-probe", LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s(%d): probe message with %%s and a tab\tinside", "main", __LINE__);
    closelog();
    Line("syslog", "sent");

    // A stand-in started through the shell, as the update run starts its scripts.
    std::fflush(stdout);
    int rc = system("/usr/quor/bin/quorindex -probe 'two words'");
    Line("standin", "%d", WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
    std::fflush(stdout);
    if (argv[0][0] == '/') {
        std::string cmd = std::string(argv[0]) + " --child";
        rc = system(cmd.c_str());
    }
    return 0;
}
