/*
 * Writes a snapshot of every root to a new file while computing its SHA-256 and byte count.
 * TakeSettingsSnapshot creates the file, then for each root appends a kRoot record and lets Taker
 * walk it: a whole tree recursively, a kFiles root by its listed names, a backup-target root one
 * target directory at a time. Taker::Add encodes each record into a buffer that Flush hashes and
 * writes through Put once it reaches 64 KiB, so the digest and count cover exactly the bytes sent
 * to the file. The first unreadable path or an oversized total stops the walk, and on any failure
 * the partial file is unlinked.
 */
#include "updater/snapshot/settings_snapshot_format.h"

#include "internal/owned.h"

#include <nettle/sha2.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace updt {

namespace {

using namespace snapshot;
using quor::UniqueFd;

// Records go to the file as they are made, a block at a time, so that the run's memory does
// not grow with the size of the settings.
constexpr size_t kFlushBytes = 64 * 1024;

// out holds bytes not yet written; written counts every byte hashed so far; writeFailed lets
// hashing go on after a write error, which is reported once at the end.
struct Taker {
    std::string out;
    int fd = -1;
    sha256_ctx ctx{};
    uint64_t written = 0;
    bool writeFailed = false;
    bool ok = true;
    std::string failed; // the first path that could not be read

    void Fail(const std::string &path)
    {
        if (ok)
            failed = path;
        ok = false;
    }

    // A null st, as for an absent name, leaves mode, uid and gid at 0.
    void Add(RecordType type, const std::string &path, const struct stat *st, std::string_view data = {})
    {
        Record r;
        r.type = type;
        if (st) {
            r.mode = (uint32_t)(st->st_mode & 07777);
            r.uid = (uint32_t)st->st_uid;
            r.gid = (uint32_t)st->st_gid;
        }
        r.path = path;
        // A 10 KiB file is copied into the buffer; for a 100 KiB file the head is appended, the
        // buffer flushed, and the data put directly, keeping the records in order.
        if (data.size() < kFlushBytes) {
            r.data = data;
            AppendRecord(&out, r);
        } else {
            // A large file goes out as it is, without a second copy of it in the buffer.
            AppendRecordHead(&out, r, data.size());
            Flush();
            Put(data);
        }
        // The limit counts flushed and buffered bytes together.
        if (written + out.size() > kMaxBytes)
            Fail(path);
        if (out.size() >= kFlushBytes)
            Flush();
    }

    void Put(std::string_view bytes)
    {
        sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
        written += bytes.size();
        // After a failed write, later bytes are still hashed and counted but no longer written.
        if (!writeFailed && !WriteAll(fd, bytes))
            writeFailed = true;
    }

    void Flush()
    {
        Put(out);
        out.clear();
    }

    // Names of a directory, sorted, so that the same tree gives the same snapshot.
    std::vector<std::string> Names(int dirFd, const std::string &path)
    {
        std::vector<std::string> names;
        int dup = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        DIR *d = dup >= 0 ? fdopendir(dup) : nullptr;
        if (!d) {
            if (dup >= 0)
                close(dup);
            Fail(path);
            return names;
        }
        // The duplicate shares its file offset with dirFd, so the stream is rewound to list from
        // the start.
        rewinddir(d);
        while (struct dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    // One name below dirFd: a file with its bytes, a link with its target, an absent name, or
    // a directory (returned open when recurse is asked for and it lies on dev).
    UniqueFd Entry(int dirFd, const char *name, const std::string &path, dev_t dev, bool wantDir)
    {
        struct stat st;
        // The name is examined without following a link; a missing name is recorded absent, any
        // other error fails.
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                Add(kAbsent, path, nullptr);
            else
                Fail(path);
            return UniqueFd();
        }
        if (S_ISREG(st.st_mode)) {
            UniqueFd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat again;
            // The open file must be the inode that was examined and still regular, so a name
            // swapped between the two calls fails instead of recording another file.
            if (fd.get() < 0 || fstat(fd.get(), &again) != 0 || again.st_ino != st.st_ino || !S_ISREG(again.st_mode)) {
                Fail(path);
                return UniqueFd();
            }
            std::string data;
            // The reservation is capped so a huge reported size allocates nothing large; the loop
            // itself fails any file that grows past kMaxBytes.
            data.reserve((size_t)std::min<off_t>(again.st_size, (off_t)kMaxBytes) + 1);
            char buf[65536];
            for (;;) {
                ssize_t n = read(fd.get(), buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    Fail(path);
                    return UniqueFd();
                }
                if (n == 0)
                    break;
                data.append(buf, (size_t)n);
                if (data.size() > kMaxBytes) {
                    Fail(path);
                    return UniqueFd();
                }
            }
            Add(kFile, path, &again, data);
        } else if (S_ISLNK(st.st_mode)) {
            // A target that fills the 4096-byte buffer may be cut off, so n equal to the size
            // fails.
            std::string target(4096, '\0');
            ssize_t n = readlinkat(dirFd, name, target.data(), target.size());
            if (n < 0 || (size_t)n >= target.size()) {
                Fail(path);
                return UniqueFd();
            }
            target.resize((size_t)n);
            Add(kLink, path, &st, target);
        } else if (S_ISDIR(st.st_mode) && st.st_dev == dev && wantDir) {
            UniqueFd sub(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0) {
                Fail(path);
                return UniqueFd();
            }
            Add(kDir, path, &st);
            // The kDir record precedes everything below it, so a restore makes the directory
            // before its contents.
            return UniqueFd(sub.release());
        } else {
            Add(kOther, path, &st);
        }
        return UniqueFd();
    }

    // Depth-first in sorted name order; the walk stops at the first failure.
    void Tree(int dirFd, const std::string &prefix, dev_t dev)
    {
        for (const std::string &name : Names(dirFd, prefix)) {
            std::string path = prefix.empty() ? name : prefix + "/" + name;
            UniqueFd sub = Entry(dirFd, name.c_str(), path, dev, true);
            if (sub.get() >= 0)
                Tree(sub.get(), path, dev);
            if (!ok)
                return;
        }
    }

    void BackupTargets(int rootFd, dev_t dev)
    {
        for (const std::string &target : Names(rootFd, "")) {
            struct stat st;
            // Only real directories directly below the root are targets; anything else there, or a
            // name that cannot be examined, is skipped without a record.
            if (fstatat(rootFd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
                continue;
            // Targets are written by the remote side of a backup: nothing below them is followed.
            UniqueFd t(openat(rootFd, target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // A target that cannot be opened is skipped, not failed.
            if (t.get() < 0)
                continue;
            // The target's backup is recorded as a file, link, absent name or kOther; a directory
            // there is never entered.
            Entry(t.get(), kTargetBackup, target + "/" + kTargetBackup, dev, false);
            std::string app = target + "/" + kTargetAppDir;
            std::string moved = app + "/" + kTargetBackup;
            struct stat sa = {};
            // Only a missing "@app" takes this path; other stat errors reach Entry, which examines
            // the name again.
            if (fstatat(t.get(), kTargetAppDir, &sa, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
                // The file first, so that a restore empties the directory before removing it.
                Add(kAbsent, moved, nullptr);
                Add(kAbsent, app, nullptr);
                continue;
            }
            // Passing the device of "@app" itself means a directory there is entered whatever
            // device it lies on.
            UniqueFd a = Entry(t.get(), kTargetAppDir, app, sa.st_dev, true);
            if (a.get() >= 0)
                Entry(a.get(), kTargetBackup, moved, sa.st_dev, false);
        }
    }
};

} // namespace

int TakeSettingsSnapshot(const std::string &path, FileDigest *pDigest)
{
    // O_EXCL makes an existing name at path fail rather than be overwritten.
    UniqueFd out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        syslog(LOG_ERR, "%s(%d): cannot write [%s]: (%d) %s.", __func__, __LINE__, path.c_str(), errno,
               strerror(errno));
        return -1;
    }
    Taker t;
    t.fd = out.get();
    sha256_init(&t.ctx);
    // The magic goes into the buffer so it is hashed and counted like every record.
    t.out.assign(kMagic, sizeof kMagic);
    for (const SnapshotRoot &root : SnapshotRoots()) {
        UniqueFd fd(open(root.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        // A missing root is skipped and leaves no record at all.
        if (fd.get() < 0 || fstat(fd.get(), &st) != 0) {
            // A root the unit does not have is one no migration can change.
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            t.Fail(root.path);
            break;
        }
        Record r;
        r.type = kRoot;
        r.kind = root.kind;
        r.path = root.path;
        AppendRecord(&t.out, r);
        if (root.kind == kTree) {
            // The tree's own directory is recorded with path "" before anything below it.
            t.Add(kDir, "", &st);
            t.Tree(fd.get(), "", st.st_dev);
        } else if (root.kind == kFiles) {
            // Each listed name is recorded even when missing (as kAbsent); a directory among them
            // is recorded as kOther.
            for (const std::string &name : root.names)
                t.Entry(fd.get(), name.c_str(), name, st.st_dev, false);
        } else {
            t.BackupTargets(fd.get(), st.st_dev);
        }
        if (!t.ok)
            break;
    }
    if (!t.ok) {
        syslog(LOG_ERR, "%s(%d): cannot record [%s]: (%d) %s.", __func__, __LINE__, t.failed.c_str(), errno,
               strerror(errno));
        unlink(path.c_str());
        return -1;
    }
    Record end;
    end.type = kEnd;
    // The end record goes last, and the Flush writes what is left in the buffer.
    AppendRecord(&t.out, end);
    t.Flush();
    // A write error during the walk is only acted on here.
    if (t.writeFailed || fsync(out.get()) != 0 || out.close() != 0) {
        syslog(LOG_ERR, "%s(%d): cannot write [%s]: (%d) %s.", __func__, __LINE__, path.c_str(), errno,
               strerror(errno));
        unlink(path.c_str());
        return -1;
    }
    // The digest is only produced on success; on failure *pDigest is not written.
    sha256_digest(&t.ctx, sizeof pDigest->sha256, pDigest->sha256);
    pDigest->size = t.written;
    return 0;
}

} // namespace updt
