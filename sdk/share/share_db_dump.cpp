/*
 * Writes the whole share store back to the configuration file. One cursor walk goes over every
 * record. Keys starting with '#' that name a reserved section are written as their stored lines,
 * and all other records are unpacked and formatted by conf_section. The text goes into a Rewrite,
 * which is flushed and committed only after the walk ends cleanly, and the cache sync time is set
 * last. When any step fails, QUORShareDBDump rebuilds the store from the file.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/share.h>

#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "internal/file_rewrite.h"
#include "share_internal.h"

using namespace quor::share;
using quor::file::Rewrite;

namespace {

// Callers treat zero as written and stop at any other value.
int put(Rewrite &rw, const std::string &text)
{
    return rw.write(text);
}

// A list as the file server reads it: names are parted by blanks as well as by commas, so a
// name with a blank in it is quoted.
std::string quoted(std::string_view list)
{
    // An empty list gives empty text; the list a b,c gives "a b",c.
    std::string out;
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view name = list.substr(0, comma);
        if (name.find_first_of(" \t") != std::string_view::npos)
            out.append("\"").append(name).append("\"");
        else
            out.append(name);
        if (comma == std::string_view::npos)
            return out;
        out += ',';
        list.remove_prefix(comma + 1);
    }
}

// "nobody," list "," "nobody", or "nobody,nobody" for an empty list.
std::string framed(std::string_view list)
{
    std::string s = "nobody,";
    s += quoted(list);
    // The separating comma is added only for a non-empty list, so no empty item appears.
    if (!list.empty())
        s += ',';
    s += "nobody";
    return s;
}

// The read and write lists joined, each name once, in the order of first mention.
std::string valid_users(const char *read, const char *write)
{
    // The views point into the two input texts, which stay alive for the whole call.
    std::vector<std::string_view> seen;
    std::string out;
    for (const char *list : {read, write}) {
        std::string_view rest = list ? list : "";
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            std::string_view name = rest.substr(0, comma);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            // Empty items, such as the middle one in "a,,b", are dropped; read "a,b" and write
            // "b,c" give "a,b,c".
            if (name.empty())
                continue;
            bool dup = false;
            for (auto s : seen)
                dup = dup || s == name;
            if (dup)
                continue;
            seen.push_back(name);
            if (!out.empty())
                out += ',';
            out += name;
        }
    }
    return out;
}

int reserved_dump(Rewrite &rw, const char *value, int cbValue)
{
    PSLIBSZLIST list = QUORListDBUnpack(value, cbValue);
    if (!list) {
        syslog(LOG_ERR, "%s:%d errno=%d QUORListDBUnpack() failed!!", QUOR_FILE, __LINE__, errno);
        return -1;
    }
    int rc = 0;
    // The first item is the section name, written in brackets, and the rest are tab-indented
    // lines. An empty list writes nothing, and writing stops at the first failure.
    if (list->count > 0) {
        rc = put(rw, std::string("[") + list->items[0] + "]\n");
        for (int i = 1; rc == 0 && i < list->count; ++i)
            rc = put(rw, std::string("\t") + list->items[i] + "\n");
    }
    SLIBSzListFree(list);
    return rc;
}

} // namespace

namespace quor::share {

int conf_section(const ShareRecord &share, std::string *out)
{
    const ShareRecord *r = &share;
    char guest[32], writeable[32];
    // The access type is turned into the guest ok and writeable values; a type that cannot be
    // turned into them fails the section.
    if (ShareFTypeSetToConf(r->fType, guest, writeable, sizeof guest, sizeof writeable) < 0) {
        syslog(LOG_ERR, "%s:%d ShareFTypeSetToConf() failed! quorerror=0x%04X, session[%s], fType=%d", QUOR_FILE,
               __LINE__, SLIBErrorGet(), r->szName, r->fType);
        return -1;
    }
    auto yes = [&](int bit) { return (r->ftpDisable & bit) ? "yes" : "no"; };
    std::string &s = *out;
    s.clear();
    s += std::string("[") + r->szName + "]\n";
    s += "\tinvalid users=" + framed(r->szInvalidUsers) + "\n";
    // Valid users are the union of the read and write lists, framed by nobody like the other
    // lists.
    s += "\tvalid users=" + framed(valid_users(r->szReadList, r->szWriteList)) + "\n";
    // The comment is written in quotes, and the keys follow in a fixed order.
    s += std::string("\tcomment=\"") + r->szComment + "\"\n";
    s += std::string("\tpath=") + r->szPath + "\n";
    s += std::string("\tguest ok=") + guest + "\n";
    s += std::string("\tbrowseable=") + (r->browseable ? "yes" : "no") + "\n";
    s += std::string("\tftp disable list=") + yes(QUOR_SHARE_FTP_DISABLE_LIST) + "\n";
    s += std::string("\tftp disable modify=") + yes(QUOR_SHARE_FTP_DISABLE_MODIFY) + "\n";
    s += std::string("\tftp disable download=") + yes(QUOR_SHARE_FTP_DISABLE_DOWNLOAD) + "\n";
    s += "\tread list=" + framed(r->szReadList) + "\n";
    s += "\twrite list=" + framed(r->szWriteList) + "\n";
    s += std::string("\twriteable=") + writeable + "\n";
    return 0;
}

} // namespace quor::share

namespace {

int general_dump(Rewrite &rw, const char *value, int cbValue)
{
    PShareRecord r = nullptr;
    if (QUORShareDBUnPack(value, cbValue, &r) < 0) {
        syslog(LOG_ERR, "%s:%d QUORShareDBUnPack() failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        std::free(r);
        return -1;
    }
    std::string s;
    int rc = quor::share::conf_section(*r, &s);
    std::free(r);
    return rc < 0 ? -1 : put(rw, s);
}

int dump(PShareDb db)
{
    Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
    if (rw.open(QUOR_SHARE_CONF_FILE) < 0 &&
        !(rw.missing() && rw.create(QUOR_SHARE_CONF_FILE, 0644, false, false) == 0)) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    if (QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_FIRST) < 0) {
        syslog(LOG_ERR, "%s:%d QUORBDbCursorSetType() failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    Buf key, value;
    // Each read after the first moves on to the next record.
    while (QUORBDbCursorGet(db->pStore, 0, &key.p, &key.cb, &value.p, &value.cb) == 0) {
        if (db->pStore->cursorType != QUOR_BDB_CURSOR_NEXT)
            QUORBDbCursorSetType(db->pStore, QUOR_BDB_CURSOR_NEXT);
        if (!key.p || key.cb <= 0) {
            syslog(LOG_WARNING, "%s:%d QUORBDbCursorGet() get a NULL key!", QUOR_FILE, __LINE__);
            continue;
        }
        std::string k(key.p, static_cast<std::size_t>(key.cb));
        // Stored keys carry their terminator, so the text is cut at the first NUL.
        k = k.substr(0, k.find('\0'));
        if (k[0] == '#') {
            // Other keys starting with '#' are passed over without output.
            if (QUORShareSectionTypeGet(k.c_str() + 1) != QUOR_SHARE_SECTION_RESERVED)
                continue;
            if (reserved_dump(rw, value.p, value.cb) < 0) {
                syslog(LOG_ERR, "%s:%d ReservedSectionDump() failed! key=%s, quorerr=0x%04X", QUOR_FILE, __LINE__,
                       k.c_str(), SLIBErrorGet());
                return -1;
            }
            continue;
        }
        if (general_dump(rw, value.p, value.cb) < 0) {
            syslog(LOG_ERR, "%s:%d GeneralSectionDump() failed!! key=%s, quorerr=0x%04X", QUOR_FILE, __LINE__,
                   k.c_str(), SLIBErrorGet());
            return -1;
        }
    }
    // The loop ends on a failed read; only end-of-records counts as done.
    if (SLIBErrorGet() != QUOR_ERR_END_OF_RECORDS)
        return -1;
    FILE *out = rw.out();
    // Buffered output is flushed before the commit, so a full disk shows up here and is reported
    // with the disk-full code.
    if (!out || std::fflush(out) != 0) {
        int err = errno;
        syslog(LOG_ERR, "%s:%d fflush failed!! errno=%d/%m", QUOR_FILE, __LINE__, err);
        QUOR_ERR(err == ENOSPC ? QUOR_ERR_DISK_FULL : QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    if (rw.commit() < 0)
        return -1;
    // The sync time is recorded only after the file is committed.
    if (QUORBDbCacheSyncTimeSet(&cache(), &db->pStore) < 0) {
        syslog(LOG_ERR, "%s:%d ShareDbConfSyncTimeSet() failed! quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
        return -1;
    }
    return 0;
}

} // namespace

// A write-back that fails leaves the configuration file as it was; the store, which already
// holds the change, is then built again from the file so that both say the same.
extern "C" int QUORShareDBDump(PShareDb pShareDb)
{
    if (!pShareDb || !pShareDb->pStore) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (dump(pShareDb) == 0)
        return 0;
    // The rebuild can overwrite the error code, so the dump's code is saved here and set again
    // afterwards.
    int code = SLIBErrorGet();
    if (QUORBDbCacheRebuild(&cache(), nullptr) < 0)
        syslog(LOG_ERR, "%s:%d QUORShareDBRebuild failed, quorerr=0x%04X", QUOR_FILE, __LINE__, SLIBErrorGet());
    SLIBErrorSetCode(code);
    return -1;
}
