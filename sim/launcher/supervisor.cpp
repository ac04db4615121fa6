#include "launcher/supervisor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/json.h"
#include "common/target.h"
#include "launcher/flash_control.h"
#include "hw/hw.h"

namespace quor::sim {

namespace {

constexpr int kSysFlashLayoutProbe = 401;
constexpr int kSysFlashBuffer = 405;

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the simulated unit runs on x86_64 or aarch64 hosts"
#endif

// Low half of a 64-bit system call argument in seccomp_data (little-endian hosts).
constexpr uint32_t ArgLow(int n) { return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * n); }

std::string Hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// Identity (device, inode) of descriptor fd of process pid, through a duplicate of it.
bool TargetFile(pid_t pid, int fd, dev_t *dev, ino_t *ino)
{
    int dup = TargetFd(pid, fd);
    if (dup < 0)
        return false;
    struct stat sb;
    bool ok = fstat(dup, &sb) == 0;
    close(dup);
    *dev = sb.st_dev;
    *ino = sb.st_ino;
    return ok;
}

} // namespace

int InstallKernelCallFilter()
{
    // The ioctls the supervisor may answer, by the low 32 bits of their request: a 32-bit
    // program's constant may reach the kernel sign-extended, so only those name the call.
    std::vector<uint32_t> requests = {kMSysTable, kMSysFormat, kMSysPartition,
                                      kMSysTableHost, kMSysFormatHost, kMSysPartitionHost};
    for (uint32_t r : HwTrappedRequests())
        requests.push_back(r);
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    // Jumps are relative: each check below jumps to the final "notify" on a match.
    const size_t checks = 3 + requests.size();
    const size_t notify = code.size() + checks + 2;
    auto toNotify = [&] { return static_cast<unsigned char>(notify - code.size() - 1); };
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSysFlashLayoutProbe, toNotify(), 0));
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSysFlashBuffer, toNotify(), 0));
    // Not an ioctl: skip the request checks and the load to the "allow".
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ioctl, 0, static_cast<unsigned char>(requests.size() + 1)));
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(1)));
    for (uint32_t r : requests)
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r, toNotify(), 0));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
    return static_cast<int>(syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog));
}

Supervisor::Supervisor(int listener, KernelAnswers answers) : fd_(listener), answers_(std::move(answers)) {}

Supervisor::~Supervisor()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Supervisor::HandleOne(long long ms)
{
    // The kernel's records may be larger than this build's headers say.
    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
        return false;
    std::vector<unsigned char> reqBuf(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<unsigned char> respBuf(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto &req = *reinterpret_cast<seccomp_notif *>(reqBuf.data());
    auto &resp = *reinterpret_cast<seccomp_notif_resp *>(respBuf.data());
    if (ioctl(fd_, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0)
        return errno == EINTR || errno == ENOENT; // ENOENT: the caller went away meanwhile
    resp.id = req.id;

    KernelCallRecord rec;
    rec.ms = ms;
    rec.pid = static_cast<pid_t>(req.pid);
    int err = 0;
    bool pass = false;
    HwVerdict verdict = HwVerdict::Pass;
    const __u64 *a = req.data.args;

    if (req.data.nr == kSysFlashBuffer) {
        rec.call = "405";
        rec.detail = std::to_string(static_cast<long long>(a[0]));
        err = answers_.flashBufferErrno;
    } else if (req.data.nr == kSysFlashLayoutProbe) {
        rec.call = "401";
        err = answers_.layoutProbeErrno;
        if (!err && !WriteTarget(rec.pid, a[0], answers_.layoutWords, sizeof answers_.layoutWords))
            err = EFAULT;
        rec.detail = "word0=" + Hex(answers_.layoutWords[0]);
    } else {
        rec.call = "ioctl";
        uint32_t request = static_cast<uint32_t>(a[1]);
        rec.detail = "fd=" + std::to_string(static_cast<int>(a[0])) + " request=" + Hex(request);
        bool hwRequest = HwIsTrapped(request);
        if (hwRequest)
            verdict = HwAnswerIoctl(answers_.hw, rec.pid, static_cast<int>(a[0]), request, a[2], &err, &rec.detail);
        dev_t dev = 0;
        ino_t ino = 0;
        bool known = TargetFile(rec.pid, static_cast<int>(a[0]), &dev, &ino);
        bool isFlash = false;
        for (const auto &[d, i] : answers_.flashDevices)
            isFlash |= known && d == dev && i == ino;
        if (hwRequest) {
            pass = verdict != HwVerdict::Answered;
            if (pass)
                rec.detail += " (passed to the kernel)";
        } else if (!isFlash) {
            pass = true; // not the appliance's device: the host kernel answers
            rec.detail += " (passed to the kernel)";
        } else if (dev != answers_.mtd0Dev || ino != answers_.mtd0Ino || answers_.flashControl.empty()) {
            err = EINVAL;
        } else if (request == kMSysTable || request == kMSysTableHost) {
            uint32_t table[16] = {};
            err = FlashMSysTable(answers_.flashControl, table);
            if (!err && !WriteTarget(rec.pid, a[2], table, sizeof table))
                err = EFAULT;
            rec.detail += " table";
        } else if (request == kMSysFormat || request == kMSysFormatHost) {
            rec.detail += " format " + std::to_string(static_cast<uint32_t>(a[2]));
            err = FlashMSysFormat(answers_.flashControl, static_cast<uint32_t>(a[2]));
        } else {
            uint32_t counts[8];
            if (!ReadTarget(rec.pid, a[2], counts, sizeof counts)) {
                err = EFAULT;
            } else {
                rec.detail += " partition";
                for (uint32_t c : counts)
                    rec.detail += " " + std::to_string(c);
                err = FlashMSysPartition(answers_.flashControl, counts);
            }
        }
    }

    // A "kill" fault of the flash driver: the caller dies at this call, before it takes effect.
    if (err == ECANCELED && rec.call == "ioctl")
        kill(rec.pid, SIGKILL);

    // The caller may have died and its id been reused while we looked at its memory.
    if (ioctl(fd_, SECCOMP_IOCTL_NOTIF_ID_VALID, &req.id) != 0)
        return true;
    if (pass) {
        resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else if (err) {
        resp.error = -err;
        resp.val = -1;
    }
    rec.error = err;
    // The hardware calls of a unit's programs that the kernel answers are not the appliance's.
    if (!(rec.call == "ioctl" && HwIsTrapped(static_cast<uint32_t>(a[1])) && verdict == HwVerdict::Pass))
        calls_.push_back(rec);
    if (ioctl(fd_, SECCOMP_IOCTL_NOTIF_SEND, &resp) != 0 && errno != ENOENT)
        return errno == EINTR;
    return true;
}

} // namespace quor::sim
