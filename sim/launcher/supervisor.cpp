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
#include <quor/kernel.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/target.h"
#include "common/unit_abi.h"
#include "hw/hw.h"
#include "mtd/mtd.h"
#include "sim/flash/flash_client.h"

namespace quor::sim {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the simulated unit runs on x86_64 or aarch64 hosts"
#endif

using Call = Supervisor::Call;
using Handler = void (*)(const KernelAnswers &, Call &);

// Low half of a 64-bit system call argument in seccomp_data (little-endian hosts).
constexpr uint32_t ArgLow(int n)
{
    return static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * n);
}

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

void FlashBuffer(const KernelAnswers &a, Call &c)
{
    c.rec.detail = std::to_string(static_cast<long long>(c.args[0]));
    c.err = a.flashBufferErrno;
}

void LayoutProbe(const KernelAnswers &a, Call &c)
{
    c.err = a.layoutProbeErrno;
    if (!c.err && !WriteTarget(c.rec.pid, c.args[0], a.layoutWords, sizeof a.layoutWords))
        c.err = EFAULT;
    c.rec.detail = "word0=" + Hex(a.layoutWords[0]);
}

void MSysTable(const KernelAnswers &a, Call &c)
{
    uint32_t table[QUOR_MSYS_TABLE_SIZE / 4] = {};
    c.err = flash::MSysGetTable(a.flashControl, table);
    if (!c.err && !WriteTarget(c.rec.pid, c.args[2], table, sizeof table))
        c.err = EFAULT;
    c.rec.detail += " table";
}

void MSysFormat(const KernelAnswers &a, Call &c)
{
    c.rec.detail += " format " + std::to_string(static_cast<uint32_t>(c.args[2]));
    c.err = flash::MSysFormat(a.flashControl, static_cast<uint32_t>(c.args[2]));
}

void MSysPartition(const KernelAnswers &a, Call &c)
{
    uint32_t counts[QUOR_MSYS_PARTITIONS];
    if (!ReadTarget(c.rec.pid, c.args[2], counts, sizeof counts)) {
        c.err = EFAULT;
        return;
    }
    c.rec.detail += " partition";
    for (uint32_t n : counts)
        c.rec.detail += " " + std::to_string(n);
    c.err = flash::MSysPartition(a.flashControl, counts);
}

// The flash driver's calls that cannot pass through FUSE, by their request in the host's
// encoding; each is also trapped in the unit's.
struct FlashRequest {
    unsigned long host;
    Handler handle;
};
const FlashRequest kFlashRequests[] = {
    {QUOR_MSYS_GET_TABLE, MSysTable},
    {QUOR_MSYS_FORMAT, MSysFormat},
    {QUOR_MSYS_PARTITION, MSysPartition},
};

const FlashRequest *FindFlashRequest(uint32_t request)
{
    for (const FlashRequest &f : kFlashRequests)
        if (request == static_cast<uint32_t>(f.host) || request == UnitRequest(f.host))
            return &f;
    return nullptr;
}

// A flash call goes to the driver only on the unit's /dev/mtd0, which carries the MSys table.
void FlashIoctl(const KernelAnswers &a, uint32_t request, Call &c)
{
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = TargetFile(c.rec.pid, static_cast<int>(c.args[0]), &dev, &ino);
    bool isFlash = false;
    for (const auto &[d, i] : a.flashDevices)
        isFlash |= known && d == dev && i == ino;
    const FlashRequest *f = FindFlashRequest(request);
    if (!isFlash || !f) {
        c.pass = true; // not the appliance's device: the host kernel answers
        c.rec.detail += " (passed to the kernel)";
    } else if (dev != a.mtd0Dev || ino != a.mtd0Ino || a.flashControl.empty()) {
        c.err = EINVAL;
    } else {
        f->handle(a, c);
    }
}

void Ioctl(const KernelAnswers &a, Call &c)
{
    uint32_t request = static_cast<uint32_t>(c.args[1]);
    c.rec.detail = "fd=" + std::to_string(static_cast<int>(c.args[0])) + " request=" + Hex(request);
    if (!HwIsTrapped(request))
        return FlashIoctl(a, request, c);
    HwVerdict verdict =
        HwAnswerIoctl(a.hw, c.rec.pid, static_cast<int>(c.args[0]), request, c.args[2], &c.err, &c.rec.detail);
    c.pass = verdict != HwVerdict::Answered;
    if (c.pass)
        c.rec.detail += " (passed to the kernel)";
    // The hardware calls of a unit's programs that the kernel answers are not the appliance's.
    c.record = verdict != HwVerdict::Pass;
}

// Every system call the filter hands to the supervisor, with its name in the report.
struct SystemCall {
    int nr;
    const char *name;
    Handler handle;
};
const SystemCall kSystemCalls[] = {
    {QUOR_SYS_FLASH_BUFFER, "405", FlashBuffer},
    {QUOR_SYS_FLASH_LAYOUT_PROBE, "401", LayoutProbe},
    {__NR_ioctl, "ioctl", Ioctl},
};

} // namespace

int InstallKernelCallFilter(bool trapSettings)
{
    // The ioctls the supervisor may answer, by the low 32 bits of their request: a 32-bit
    // program's constant may reach the kernel sign-extended, so only those name the call.
    std::vector<uint32_t> requests;
    for (const FlashRequest &f : kFlashRequests) {
        requests.push_back(UnitRequest(f.host));
        requests.push_back(static_cast<uint32_t>(f.host));
    }
    for (uint32_t r : HwTrappedRequests())
        requests.push_back(r);
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (trapSettings)
        AppendSettingsFilter(&code, SECCOMP_RET_USER_NOTIF, SECCOMP_RET_ALLOW, offsetof(seccomp_data, nr));
    // Jumps are relative: each check below jumps to the final "notify" on a match.
    const size_t calls = std::size(kSystemCalls) - 1;
    const size_t checks = calls + 1 + requests.size();
    const size_t notify = code.size() + checks + 2;
    auto toNotify = [&] { return static_cast<unsigned char>(notify - code.size() - 1); };
    for (const SystemCall &s : kSystemCalls)
        if (s.nr != __NR_ioctl)
            code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(s.nr), toNotify(), 0));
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

Supervisor::Supervisor(int listener, KernelAnswers answers)
    : fd_(listener), answers_(std::move(answers)), settings_(answers_.settings)
{
}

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

    Call c;
    c.args = reinterpret_cast<const uint64_t *>(req.data.args);
    c.rec.ms = ms;
    c.rec.pid = static_cast<pid_t>(req.pid);
    c.pass = true; // only what the filter hands over is answered
    for (const SystemCall &s : kSystemCalls) {
        if (req.data.nr != s.nr)
            continue;
        c.pass = false;
        c.rec.call = s.name;
        s.handle(answers_, c);
        break;
    }
    if (c.pass && c.rec.call.empty() && answers_.settings.on && IsSettingsCall(req.data.nr)) {
        SettingsAnswer a = settings_.Handle(c.rec.pid, req.data.nr, c.args);
        c.pass = a.pass;
        c.err = a.err;
    }

    // A "kill" fault of the flash driver: the caller dies at this call, before it takes effect.
    if (c.err == ECANCELED && c.rec.call == "ioctl")
        kill(c.rec.pid, SIGKILL);

    // The caller may have died and its id been reused while we looked at its memory.
    if (ioctl(fd_, SECCOMP_IOCTL_NOTIF_ID_VALID, &req.id) != 0)
        return true;
    if (c.pass) {
        resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    } else if (c.err) {
        resp.error = -c.err;
        resp.val = -1;
    }
    c.rec.error = c.err;
    if (c.record && !c.rec.call.empty())
        calls_.push_back(c.rec);
    if (ioctl(fd_, SECCOMP_IOCTL_NOTIF_SEND, &resp) != 0 && errno != ENOENT)
        return errno == EINTR;
    return true;
}

} // namespace quor::sim
