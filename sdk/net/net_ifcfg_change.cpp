#include <quor/error.h>
#include <quor/file.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "internal/file_rewrite.h"
#include "net/net_internal.h"

namespace quor {

namespace {

const char kSaved[] = ".saved";

// Writes the bytes of from to a temporary file beside to and renames it over to. An existing
// target keeps its owner and mode; a new one gets those of from.
int CopyContent(const char *from, const char *to)
{
    file::InputFile in;
    if (in.open(from) < 0)
        return -1;
    file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(to) < 0) {
        if (!rw.missing() || rw.create(to, in.status().st_mode & 07777, false, false) < 0)
            return -1;
    }
    std::string_view line;
    int r;
    while ((r = in.next(line, QUOR_ERR_FILE_READ_FAILED)) > 0)
        if (rw.write(line) < 0)
            return -1;
    if (r < 0)
        return -1;
    if (rw.commit() < 0)
        return -1;
    if (rw.missing() && chown(to, in.status().st_uid, in.status().st_gid) != 0) {
        file::note_write_failure();
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    return 0;
}

} // namespace

NetIfcfgChange::~NetIfcfgChange()
{
    // A change left without a verdict is undone: the files are never left half changed.
    if (!entries_.empty())
        restore();
}

NetIfcfgChange::Entry *NetIfcfgChange::find(const std::string &path)
{
    for (Entry &e : entries_)
        if (e.path == path)
            return &e;
    return nullptr;
}

bool NetIfcfgChange::saved(const std::string &path) const
{
    for (const Entry &e : entries_)
        if (e.path == path)
            return true;
    return false;
}

int NetIfcfgChange::save(const std::string &path)
{
    if (find(path))
        return 0;
    std::string copy = path + kSaved;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            QUOR_ERR(QUOR_ERR_STAT_FAILED);
            return -1;
        }
        entries_.push_back({path, false, false});
        return 0;
    }
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    if (unlink(copy.c_str()) != 0 && errno != ENOENT) {
        file::note_write_failure();
        QUOR_ERR(QUOR_ERR_REMOVE_FAILED);
        return -1;
    }
    // Every change replaces a file by renaming a new one over it, so a second name for the old
    // file is a copy that keeps its bytes, owner and mode; where links are not possible the
    // bytes are copied.
    if (link(path.c_str(), copy.c_str()) != 0 && CopyContent(path.c_str(), copy.c_str()) != 0)
        return -1;
    entries_.push_back({path, true, false});
    return 0;
}

int NetIfcfgChange::copy(const std::string &from, const std::string &to)
{
    if (save(to) != 0)
        return -1;
    if (CopyContent(from.c_str(), to.c_str()) != 0)
        return -1;
    find(to)->changed = true;
    return 0;
}

int NetIfcfgChange::setKeys(const std::string &path, PSLIBSZHASH values, PSLIBSZHASH drop)
{
    if (save(path) != 0)
        return -1;
    // Set-keys creates a missing file; a member or bond without one is an error here.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    if (SLIBFileSetKeys(path.c_str(), values, drop, "%s=%s\n") < 0)
        return -1;
    find(path)->changed = true;
    return 0;
}

int NetIfcfgChange::remove(const std::string &path)
{
    if (save(path) != 0)
        return -1;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        file::note_write_failure();
        QUOR_ERR(QUOR_ERR_REMOVE_FAILED);
        return -1;
    }
    find(path)->changed = true;
    return 0;
}

int NetIfcfgChange::restore()
{
    int rc = 0;
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        std::string copy = it->path + kSaved;
        bool ok;
        if (!it->existed)
            ok = unlink(it->path.c_str()) == 0 || errno == ENOENT;
        else if (it->changed)
            ok = rename(copy.c_str(), it->path.c_str()) == 0;
        else
            ok = unlink(copy.c_str()) == 0 || errno == ENOENT; // the file itself never changed
        if (!ok) {
            file::note_write_failure();
            syslog(LOG_ERR, "%s:%d Failed to restore [%s] (%m)", QUOR_FILE, __LINE__, it->path.c_str());
            rc = -1;
        }
    }
    entries_.clear();
    return rc;
}

void NetIfcfgChange::drop()
{
    // A copy left behind is a settings file the change did not mean to leave.
    for (const Entry &e : entries_)
        if (e.existed && unlink((e.path + kSaved).c_str()) != 0 && errno != ENOENT)
            file::note_write_failure();
    entries_.clear();
}

} // namespace quor
