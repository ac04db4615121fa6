// Pieces of the cache protocol shared by its operations.
#pragma once

#include <quor/bdb.h>

#include <string>
#include <sys/stat.h>

namespace quor::bdb::cache {

// Checks the description of a set; 0x0D00 when it cannot be used.
bool valid(const QUORBDBCACHE *c);
// The index of the store at position pos of the open, check and rename order.
int at(const QUORBDBCACHE *c, int pos);
std::string path(const char *prefix, const QUORBDBCACHESTORE &s);
// The place of one rebuild: a directory of its own, made beside the temporary prefix under a
// name nobody can guess, that only this process's user can write. Nothing another user does
// in "/tmp" can take a name the rebuild needs, and two rebuilds never share files. Whatever
// is still in it when the holder goes (a failed build, a rename that did not happen) goes
// with it.
class TmpSet {
public:
    explicit TmpSet(const QUORBDBCACHE *c);
    TmpSet(const TmpSet &) = delete;
    TmpSet &operator=(const TmpSet &) = delete;
    ~TmpSet();
    // False (logged, 0x0900) when the directory could not be made.
    bool ok() const { return !dir_.empty(); }
    // The prefix of the new store files inside the directory.
    const std::string &prefix() const { return prefix_; }

private:
    std::string dir_, prefix_;
};
void closeAll(const QUORBDBCACHE *c, RecordStore **stores);
// Closes what dst held and hands the handles of src over to it.
void adopt(const QUORBDBCACHE *c, RecordStore **dst, RecordStore **src);
void unlinkAll(const QUORBDBCACHE *c, const std::string &prefix);

// Creates every store under prefix afresh, builds it with the database's build function,
// writes the sync times and reopens it into stores. On failure nothing is left under prefix.
int buildNew(const QUORBDBCACHE *c, const std::string &prefix, RecordStore **stores);

// The plain files' status; false (logged, 0x2700) when one cannot be stat'ed.
bool sourceTimes(const QUORBDBCACHE *c, struct stat *sts, bool quiet);
// The sync time (whole seconds) and the sync stamp of each store from its plain file.
int writeSyncTimes(const QUORBDBCACHE *c, RecordStore **stores, const struct stat *sts);
// The sync stamp of a plain file: its modification time to the nanosecond, size, device and
// inode, as text. A file written again within the same second, or replaced, changes it.
std::string stamp(const struct stat &st);

} // namespace quor::bdb::cache
