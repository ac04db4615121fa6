// Pieces of the cache protocol shared by its operations.
#pragma once

#include <quor/bdb.h>

#include <string>

namespace quor::bdb::cache {

// Checks the description of a set; 0x0D00 when it cannot be used.
bool valid(const QUORBDBCACHE *c);
// The index of the store at position pos of the open, check and rename order.
int at(const QUORBDBCACHE *c, int pos);
std::string path(const char *prefix, const QUORBDBCACHESTORE &s);
// The temporary prefix of this process: rebuilds by two processes never share files.
std::string tmpPrefix(const QUORBDBCACHE *c);
void closeAll(const QUORBDBCACHE *c, RecordStore **stores);
// Closes what dst held and hands the handles of src over to it.
void adopt(const QUORBDBCACHE *c, RecordStore **dst, RecordStore **src);
void unlinkAll(const QUORBDBCACHE *c, const std::string &prefix);

// Creates every store under prefix afresh, builds it with the database's build function,
// writes the sync times and reopens it into stores. On failure nothing is left under prefix.
int buildNew(const QUORBDBCACHE *c, const std::string &prefix, RecordStore **stores);

// Modification times of the plain files; false (logged, 0x2700) when one cannot be stat'ed.
bool sourceTimes(const QUORBDBCACHE *c, int *times, bool quiet);
int writeSyncTimes(const QUORBDBCACHE *c, RecordStore **stores, const int *times);

} // namespace quor::bdb::cache
