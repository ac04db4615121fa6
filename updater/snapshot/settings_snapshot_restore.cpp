/*
 * Checks a snapshot file against a known size and SHA-256 digest, parses it, and puts each root's
 * entries back as recorded. RestoreSettingsSnapshot reads the file once into memory, hashes and
 * parses those same bytes, then cuts the records at each kRoot record and hands each span to
 * Restorer::Root. For a whole tree, Root first removes names the snapshot does not know (Extras),
 * then applies each record in order through Parent and One; Replace writes files and links beside
 * their name and renames them over it. A failure does not stop the restore: each one is logged,
 * the rest is still tried, and the first failed path is kept for the caller.
 */
#include "updater/snapshot/settings_snapshot_format.h"

#include "internal/owned.h"

#include <nettle/sha2.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace updt {

namespace {

using namespace snapshot;
using quor::UniqueFd;

// Removes a name below dirFd and, for a directory, everything in it; links are removed, never
// followed.
bool RemoveAt(int dirFd, const char *name)
{
    struct stat st;
    // The name is examined without following a link; a name already gone counts as removed, and
    // any other stat error fails.
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // Anything but a directory, a link to a directory included, is unlinked itself, so removal
    // never passes through a link.
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW makes the open fail if the name became a link after the fstatat above.
    UniqueFd sub(openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0)
        return false;
    // closedir closes the descriptor given to fdopendir, so a duplicate is handed over and sub
    // stays open for the removals below; when fdopendir fails the duplicate is still ours and is
    // closed here.
    int dup = fcntl(sub.get(), F_DUPFD_CLOEXEC, 0);
    DIR *d = dup >= 0 ? fdopendir(dup) : nullptr;
    if (!d) {
        if (dup >= 0)
            close(dup);
        return false;
    }
    // All names are collected before anything is removed, so the directory is not changed while it
    // is being read.
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    bool ok = true;
    for (const auto &n : names)
        ok = RemoveAt(sub.get(), n.c_str()) && ok;
    // The directory itself is only removed when everything in it was.
    return ok && (unlinkat(dirFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// Only permission bits (07777, setuid, setgid and sticky included) and owner are compared; the
// file type is masked off as records store no type bits.
bool SameMeta(const struct stat &st, const Record &r)
{
    return (uint32_t)(st.st_mode & 07777) == r.mode && (uint32_t)st.st_uid == r.uid && (uint32_t)st.st_gid == r.gid;
}

// Whether the regular file open at fd holds exactly the recorded bytes, compared a block at a
// time: no copy of the file is held.
bool SameBytes(int fd, std::string_view want)
{
    char buf[65536];
    size_t at = 0;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // At end of file the bytes match only if every recorded byte was seen, so a shorter file
        // fails.
        if (n == 0)
            return at == want.size();
        // The length test comes first so compare never reads past want: with 10 bytes wanted and 8
        // matched, a read of 4 fails here because the file is longer.
        if ((size_t)n > want.size() - at || want.compare(at, (size_t)n, std::string_view(buf, (size_t)n)) != 0)
            return false;
        at += (size_t)n;
    }
}

// Per-restore state: ok stays true until the first failure, failed holds that first full path, and
// rootPath is the root being restored, used to build paths for messages.
struct Restorer {
    bool ok = true;
    std::string failed;
    std::string rootPath;

    void Fail(std::string_view path)
    {
        // Root "/etc" with path "a/b" gives "/etc/a/b"; the root itself, path "", gives "/etc".
        std::string full = rootPath + (path.empty() ? "" : "/") + std::string(path);
        syslog(LOG_ERR, "%s(%d): cannot restore [%s]: (%d) %s.", __func__, __LINE__, full.c_str(), errno,
               strerror(errno));
        // Only the first failure goes back to the caller; later ones are only logged.
        if (ok)
            failed = full;
        ok = false;
    }

    // The directory holding path below rootFd, opened without following any link; sets leaf.
    // -1 with errno ENOENT when some directory on the way is not there.
    UniqueFd Parent(int rootFd, std::string_view path, std::string *leaf)
    {
        // A duplicate is walked so that swapping in each next directory closes the previous one
        // without ever closing rootFd.
        UniqueFd cur(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
        for (;;) {
            size_t slash = path.find('/');
            if (slash == path.npos)
                break;
            std::string part(path.substr(0, slash));
            // Every component is opened with O_NOFOLLOW, so a link on the way makes the open fail
            // rather than lead elsewhere.
            UniqueFd next(openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0)
                return UniqueFd();
            std::swap(cur, next);
            // For "a/b/c" this opens "a", then "b", and leaves "c" as the leaf.
            path.remove_prefix(slash + 1);
        }
        *leaf = std::string(path);
        return UniqueFd(cur.release());
    }

    // Writes the recorded bytes or link beside the name and renames it over, so the name is
    // always either the run's version or the old one.
    bool Replace(int dirFd, const std::string &leaf, const Record &r)
    {
        // The temporary name sits in the same directory so renameat replaces the name in one step;
        // leaf "passwd" gives ".passwd.restore".
        std::string tmp = "." + leaf + ".restore";
        // A temporary left behind by an interrupted restore would make the O_EXCL create fail.
        unlinkat(dirFd, tmp.c_str(), 0);
        if (r.type == kFile) {
            // The file is made 0600 and only given the recorded owner and mode once its bytes are
            // written; fsync comes before the rename, and the result of close is checked as well.
            UniqueFd fd(openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            bool done = fd.get() >= 0 && WriteAll(fd.get(), r.data) && fchown(fd.get(), r.uid, r.gid) == 0 &&
                        fchmod(fd.get(), r.mode) == 0 && fsync(fd.get()) == 0 && fd.close() == 0;
            if (!done) {
                unlinkat(dirFd, tmp.c_str(), 0);
                return false;
            }
        } else {
            // symlinkat needs a NUL-terminated target, while r.data is a view into the snapshot
            // bytes.
            std::string target(r.data);
            if (symlinkat(target.c_str(), dirFd, tmp.c_str()) != 0)
                return false;
            // A link gets its recorded owner but no mode.
            if (fchownat(dirFd, tmp.c_str(), r.uid, r.gid, AT_SYMLINK_NOFOLLOW) != 0) {
                unlinkat(dirFd, tmp.c_str(), 0);
                return false;
            }
        }
        struct stat st;
        // A directory where a file was cannot be renamed over.
        if (fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            !RemoveAt(dirFd, leaf.c_str())) {
            unlinkat(dirFd, tmp.c_str(), 0);
            return false;
        }
        // When the rename fails the temporary is removed, so no stray name is left beside the
        // leaf.
        if (renameat(dirFd, tmp.c_str(), dirFd, leaf.c_str()) != 0) {
            unlinkat(dirFd, tmp.c_str(), 0);
            return false;
        }
        return true;
    }

    // 1 changed, 0 already as recorded, -1 failed.
    int One(int dirFd, const std::string &leaf, const Record &r)
    {
        struct stat st;
        // errno is only looked at when fstatat failed.
        bool exists = fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return -1;
        switch (r.type) {
        case kAbsent:
            if (!exists)
                return 0;
            // A directory recorded absent is only removed when it is empty again.
            if (S_ISDIR(st.st_mode))
                return unlinkat(dirFd, leaf.c_str(), AT_REMOVEDIR) == 0 ? 1 : -1;
            return unlinkat(dirFd, leaf.c_str(), 0) == 0 ? 1 : -1;
        case kDir: {
            // A non-directory in the place of a recorded directory is unlinked first; a link there
            // is removed, not followed.
            if (exists && !S_ISDIR(st.st_mode)) {
                if (unlinkat(dirFd, leaf.c_str(), 0) != 0)
                    return -1;
                exists = false;
            }
            // A new directory is made 0700 and receives its recorded owner and mode below, after
            // it is opened.
            if (!exists && mkdirat(dirFd, leaf.c_str(), 0700) != 0)
                return -1;
            // The open uses O_NOFOLLOW and the checks and changes go through the descriptor, so
            // they all apply to the same directory.
            UniqueFd d(openat(dirFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (d.get() < 0 || fstat(d.get(), &st) != 0)
                return -1;
            // A directory that had to be made always has its owner and mode set and counts as
            // changed.
            if (exists && SameMeta(st, r))
                return 0;
            return fchown(d.get(), r.uid, r.gid) == 0 && fchmod(d.get(), r.mode) == 0 ? 1 : -1;
        }
        case kFile:
            // Contents are compared only when type and size already match; any mismatch falls
            // through to Replace.
            if (exists && S_ISREG(st.st_mode) && (uint64_t)st.st_size == r.data.size()) {
                UniqueFd fd(openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                // When the bytes match, only owner and mode are set in place and the file is not
                // rewritten.
                if (fd.get() >= 0 && SameBytes(fd.get(), r.data)) {
                    if (SameMeta(st, r))
                        return 0;
                    return fchown(fd.get(), r.uid, r.gid) == 0 && fchmod(fd.get(), r.mode) == 0 ? 1 : -1;
                }
            }
            return Replace(dirFd, leaf, r) ? 1 : -1;
        case kLink:
            // For a link only owner and target are compared.
            if (exists && S_ISLNK(st.st_mode) && (uint32_t)st.st_uid == r.uid && (uint32_t)st.st_gid == r.gid) {
                // The buffer is one byte longer than the recorded target, so a longer target gives
                // a different n: recorded "abc" reads into 4 bytes, and a target "abcd" returns 4,
                // not 3.
                std::string target(r.data.size() + 1, '\0');
                ssize_t n = readlinkat(dirFd, leaf.c_str(), target.data(), target.size());
                if (n >= 0 && std::string_view(target.data(), (size_t)n) == r.data)
                    return 0;
            }
            return Replace(dirFd, leaf, r) ? 1 : -1;
        // Other record types, kOther among them, are left as they are.
        default:
            return 0;
        }
    }

    // Removes what was made below a whole tree since the snapshot; recorded directories are
    // searched, other file systems and unrecorded directories are not entered.
    void Extras(int dirFd, const std::string &prefix, const std::set<std::string_view> &known,
                const std::set<std::string_view> &dirs)
    {
        int dup = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
        DIR *d = dup >= 0 ? fdopendir(dup) : nullptr;
        if (!d) {
            if (dup >= 0)
                close(dup);
            Fail(prefix);
            return;
        }
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
        bool removed = false;
        for (const auto &name : names) {
            std::string path = prefix.empty() ? name : prefix + "/" + name;
            // A name the snapshot does not know was made after it and is removed with everything
            // below it.
            if (!known.count(path)) {
                if (!RemoveAt(dirFd, name.c_str()))
                    Fail(path);
                // removed is set even when removal failed, so the directory is synced whenever
                // something was attempted.
                removed = true;
                continue;
            }
            struct stat st;
            // Only names recorded as directories that are still directories are searched; a kOther
            // entry, such as a directory on another file system, is not entered.
            if (!dirs.count(path) || fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISDIR(st.st_mode))
                continue;
            UniqueFd sub(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() >= 0)
                Extras(sub.get(), path, known, dirs);
        }
        if (removed)
            fsync(dirFd);
    }

    // begin and end span the records of this root; for a tree, extras are removed before any
    // record is applied.
    void Root(const Record &root, const Record *begin, const Record *end)
    {
        rootPath = std::string(root.path);
        // The root path itself is opened following links, unlike every name below it.
        UniqueFd rootFd(open(rootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (rootFd.get() < 0) {
            Fail("");
            return;
        }
        if (root.kind == kTree) {
            // The string_views point into the snapshot bytes, which outlive the restore of every
            // root.
            std::set<std::string_view> known, dirs;
            for (const Record *r = begin; r != end; ++r) {
                known.insert(r->path);
                if (r->type == kDir)
                    dirs.insert(r->path);
            }
            Extras(rootFd.get(), "", known, dirs);
        }
        for (const Record *r = begin; r != end; ++r) {
            // A record with an empty path is the root itself; when it is a kDir only its owner and
            // mode are restored, and only if they differ.
            if (r->path.empty()) {
                struct stat st;
                if (r->type == kDir && (fstat(rootFd.get(), &st) != 0 ||
                                        (!SameMeta(st, *r) && (fchown(rootFd.get(), r->uid, r->gid) != 0 ||
                                                               fchmod(rootFd.get(), r->mode) != 0))))
                    Fail("");
                continue;
            }
            std::string leaf;
            UniqueFd parent = Parent(rootFd.get(), r->path, &leaf);
            if (parent.get() < 0) {
                // Nothing can be below a directory that is not there.
                if (r->type != kAbsent || errno != ENOENT)
                    Fail(r->path);
                continue;
            }
            // Each change is followed by an fsync of its parent directory.
            int changed = One(parent.get(), leaf, *r);
            if (changed < 0)
                Fail(r->path);
            else if (changed > 0)
                fsync(parent.get());
        }
    }
};

} // namespace

// 0 when every root was restored; -1 with *pFailed set either to the snapshot's path, when it does
// not match or parse, or to the first path that could not be restored.
int RestoreSettingsSnapshot(const std::string &path, const FileDigest &digest, std::string *pFailed)
{
    // The bytes restored are the bytes checked: the file is read once, into memory.
    std::string bytes;
    // A digest naming more than kMaxBytes is refused before anything is allocated.
    bool read = digest.size <= kMaxBytes;
    if (read) {
        // O_NONBLOCK and the S_ISREG check keep a FIFO or device at the path from being read; its
        // size must equal the digest's size.
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st;
        read = fd.get() >= 0 && fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (uint64_t)st.st_size == digest.size;
        if (read) {
            bytes.resize((size_t)digest.size);
            size_t got = 0;
            // Reads resume after EINTR and partial reads; a zero read from a file that shrank
            // stops the loop with read false.
            while (read && got < bytes.size()) {
                ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                read = n > 0;
                if (read)
                    got += (size_t)n;
            }
        }
    }
    FileDigest have;
    if (read) {
        sha256_ctx ctx;
        sha256_init(&ctx);
        sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t *>(bytes.data()));
        sha256_digest(&ctx, sizeof have.sha256, have.sha256);
        have.size = bytes.size();
    }
    std::vector<Record> records;
    // Size and SHA-256 must both match, and the bytes must parse as a whole snapshot, before
    // anything on disk is changed.
    if (!read || !(have == digest) || !ParseSnapshot(bytes, &records)) {
        syslog(LOG_ERR, "%s(%d): [%s] does not match its mark", __func__, __LINE__, path.c_str());
        *pFailed = path;
        return -1;
    }

    Restorer r;
    // Each span starts after records[i] and runs to the next kRoot record: R, D, F, R, A gives
    // spans [1,3) and [4,5).
    for (size_t i = 0; i < records.size();) {
        size_t j = i + 1;
        while (j < records.size() && records[j].type != kRoot)
            ++j;
        r.Root(records[i], records.data() + i + 1, records.data() + j);
        i = j;
    }
    // Every root has been attempted by now, even after an earlier root failed.
    if (!r.ok) {
        *pFailed = r.failed;
        return -1;
    }
    return 0;
}

} // namespace updt
