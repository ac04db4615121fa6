// The FUSE side of quor-flashd: a flat directory of mtdN regular files served from the model.
#include "sim/flash/flashd.h"

#include <mtd/mtd-abi.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace quor::sim::flash {

namespace {

constexpr fuse_ino_t kRoot = FUSE_ROOT_ID;
constexpr fuse_ino_t kFirstDevice = 2; // mtdN has inode N + 2

FlashModel &Model(fuse_req_t req)
{
    return *static_cast<FlashModel *>(fuse_req_userdata(req));
}

int DeviceOf(fuse_ino_t ino)
{
    return ino >= kFirstDevice && ino < kFirstDevice + 8 ? int(ino - kFirstDevice) : -1;
}

const time_t kStartTime = std::time(nullptr);

// ECANCELED is the answer of a "kill" fault: the caller dies at that operation, as an updater
// killed or cut off from power there would, before the operation takes effect.
void ReplyErr(fuse_req_t req, int err)
{
    if (err == ECANCELED) {
        pid_t pid = fuse_req_ctx(req)->pid;
        if (pid > 1)
            kill(pid, SIGKILL);
    }
    fuse_reply_err(req, err);
}

bool Attr(FlashModel &model, fuse_ino_t ino, struct stat *st)
{
    std::memset(st, 0, sizeof *st);
    st->st_ino = ino;
    st->st_uid = 0;
    st->st_gid = 0;
    st->st_atime = st->st_mtime = st->st_ctime = kStartTime;
    if (ino == kRoot) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return true;
    }
    int dev = DeviceOf(ino);
    if (dev < 0 || !model.HasDevice(dev))
        return false;
    st->st_mode = S_IFREG | 0660;
    st->st_nlink = 1;
    st->st_size = static_cast<off_t>(model.DeviceSize(dev));
    st->st_blksize = 4096;
    st->st_blocks = (st->st_size + 511) / 512;
    return true;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
{
    FlashModel &model = Model(req);
    if (parent != kRoot || std::strncmp(name, "mtd", 3) != 0 || name[3] < '0' || name[3] > '7' || name[4] != '\0') {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param e{};
    e.ino = kFirstDevice + fuse_ino_t(name[3] - '0');
    // Timeouts 0: a resize by the driver must show in the next stat.
    e.attr_timeout = 0;
    e.entry_timeout = 0;
    if (!Attr(model, e.ino, &e.attr)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_entry(req, &e);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *)
{
    struct stat st;
    if (!Attr(Model(req), ino, &st)) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_reply_attr(req, &st, 0);
}

// Truncation (dd's O_TRUNC), modes and times do not apply to flash devices: accepted, ignored.
void SetAttr(fuse_req_t req, fuse_ino_t ino, struct stat *, int, fuse_file_info *fi)
{
    GetAttr(req, ino, fi);
}

void ReadDir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *)
{
    if (ino != kRoot) {
        fuse_reply_err(req, ENOTDIR);
        return;
    }
    std::vector<std::pair<std::string, fuse_ino_t>> names = {{".", kRoot}, {"..", kRoot}};
    for (int dev : Model(req).Devices())
        names.push_back({"mtd" + std::to_string(dev), kFirstDevice + fuse_ino_t(dev)});
    std::vector<char> buf(size);
    size_t used = 0;
    for (size_t i = static_cast<size_t>(off); i < names.size(); ++i) {
        struct stat st {};
        st.st_ino = names[i].second;
        st.st_mode = names[i].second == kRoot ? S_IFDIR : S_IFREG;
        size_t need = fuse_add_direntry(req, buf.data() + used, size - used, names[i].first.c_str(), &st, off_t(i + 1));
        if (need > size - used)
            break;
        used += need;
    }
    fuse_reply_buf(req, buf.data(), used);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
{
    int dev = DeviceOf(ino);
    if (dev < 0 || !Model(req).HasDevice(dev)) {
        fuse_reply_err(req, ino == kRoot ? EISDIR : ENOENT);
        return;
    }
    // The page cache would hide the AND semantics of NOR writes.
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fuse_reply_open(req, fi);
}

void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *)
{
    std::vector<unsigned char> data;
    long r = Model(req).Read(DeviceOf(ino), static_cast<uint64_t>(off), size, data);
    if (r < 0)
        ReplyErr(req, int(-r));
    else
        fuse_reply_buf(req, reinterpret_cast<const char *>(data.data()), data.size());
}

void Write(fuse_req_t req, fuse_ino_t ino, const char *buf, size_t size, off_t off, fuse_file_info *)
{
    long r =
        Model(req).Write(DeviceOf(ino), static_cast<uint64_t>(off), reinterpret_cast<const unsigned char *>(buf), size);
    if (r < 0)
        ReplyErr(req, int(-r));
    else
        fuse_reply_write(req, static_cast<size_t>(r));
}

void Ok(fuse_req_t req, fuse_ino_t, fuse_file_info *)
{
    fuse_reply_err(req, 0);
}
void Fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info *)
{
    fuse_reply_err(req, 0);
}

template <typename T> bool TakeIn(const void *in, size_t inSize, T *out)
{
    if (inSize < sizeof(T) || in == nullptr)
        return false;
    std::memcpy(out, in, sizeof(T));
    return true;
}

void Reply(fuse_req_t req, int r)
{
    if (r < 0)
        ReplyErr(req, -r);
    else
        fuse_reply_ioctl(req, r, nullptr, 0);
}

// Ioctls on FUSE regular files are "restricted": the kernel copies _IOC_SIZE(cmd) bytes in for
// _IOW and out for _IOR; an _IOR buffer arrives uninitialised, so every byte is filled.
void Ioctl(fuse_req_t req, fuse_ino_t ino, unsigned int cmd, void *, fuse_file_info *, unsigned flags, const void *in,
           size_t inSize, size_t outSize)
{
    FlashModel &model = Model(req);
    int dev = DeviceOf(ino);
    if (flags & FUSE_IOCTL_COMPAT) {
        fuse_reply_err(req, ENOSYS);
        return;
    }
    if (dev < 0) {
        fuse_reply_err(req, ENOTTY);
        return;
    }
    const unsigned long c = cmd;
    if (c == QUOR_MEMGETINFO) {
        QUORMTDInfo info;
        int r = model.GetInfo(dev, &info);
        if (r < 0 || outSize < sizeof info)
            ReplyErr(req, r < 0 ? -r : EINVAL);
        else
            fuse_reply_ioctl(req, 0, &info, sizeof info);
    } else if (c == QUOR_MEMERASE || c == QUOR_MEMLOCK || c == QUOR_MEMUNLOCK) {
        QUORMTDRegion region;
        if (!TakeIn(in, inSize, &region))
            return (void)fuse_reply_err(req, EFAULT);
        Reply(req, c == QUOR_MEMERASE ? model.Erase(dev, region.start, region.length)
                                      : model.Lock(dev, region.start, region.length, c == QUOR_MEMLOCK));
    } else if (c == static_cast<unsigned long>(MEMGETREGIONCOUNT)) {
        int count = 0; // one uniform erase region
        fuse_reply_ioctl(req, 0, &count, sizeof count);
    } else if (c == static_cast<unsigned long>(MEMISLOCKED)) {
        Reply(req, model.IsLocked(dev));
    } else if (c == QUOR_MTD_SET_GEOMETRY) {
        QUORMTDGeometry g;
        if (!TakeIn(in, inSize, &g))
            return (void)fuse_reply_err(req, EFAULT);
        Reply(req, model.SetGeometry(dev, g.ulAddress, g.ulSize));
    } else if (c == QUOR_MTD_MODIFY_FIS_ENTRY) {
        QUORFISEntryUpdate u;
        if (!TakeIn(in, inSize, &u))
            return (void)fuse_reply_err(req, EFAULT);
        Reply(req, model.ModifyFis(dev, u));
    } else if (c == QUOR_MSYS_FORMAT) {
        // Reaches us only when the caller passed a pointer to the count; the unit's callers pass
        // the count itself, which the supervisor forwards to the control socket instead.
        uint32_t units;
        if (!TakeIn(in, inSize, &units))
            return (void)fuse_reply_err(req, EFAULT);
        Reply(req, dev == 0 ? model.MSysFormat(units) : -ENOTTY);
    } else if (c == QUOR_MSYS_PARTITION || c == QUOR_MSYS_GET_TABLE) {
        // Their arguments are larger than their encoding; FUSE cannot carry them.
        fuse_reply_err(req, EINVAL);
    } else {
        fuse_reply_err(req, ENOTTY);
    }
}

} // namespace

fuse_lowlevel_ops FlashFuseOps()
{
    fuse_lowlevel_ops ops{};
    ops.lookup = Lookup;
    ops.getattr = GetAttr;
    ops.setattr = SetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.flush = Ok;
    ops.release = Ok;
    ops.fsync = Fsync;
    ops.ioctl = Ioctl;
    return ops;
}

} // namespace quor::sim::flash
