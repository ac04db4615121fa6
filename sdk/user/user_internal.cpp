/*
 * Shared helpers of the user database. They describe the five-store set and its build callback for
 * the cache protocol, and convert between UserDb and the store array. They also make name and uid
 * keys and read and write the colon-separated account lines. Parsers return string_views into the
 * caller's line, so that line must outlive the result. Formatters go through format, which yields
 * an empty Chars after raising out-of-memory.
 */
#include "user_internal.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/unicode.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quor::user {

Chars format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *out = nullptr;
    int n = vasprintf(&out, fmt, ap);
    va_end(ap);
    if (n < 0) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return Chars();
    }
    return Chars(out);
}

namespace {

// Stores holding password hashes are readable by root only.
const QUORBDBCACHESTORE kStoreTable[kStores] = {
    {".name.0965", 0, QUOR_BDB_MODE_PUBLIC, 0},   {".uid.0965", 1, QUOR_BDB_MODE_PUBLIC, 0},
    {".smb.0965", 0, QUOR_BDB_MODE_SECRET, 3},    {".misc.0965", 0, QUOR_BDB_MODE_PUBLIC, 1},
    {".shadow.0965", 0, QUOR_BDB_MODE_SECRET, 2},
};
// Opening, checking and renaming go name, misc, shadow, smb, uid.
const int kOrder[kStores] = {0, 3, 4, 2, 1};
const char *const kSources[] = {QUOR_PASSWD_FILE, QUOR_USER_CONF_FILE, QUOR_SHADOW_FILE, QUOR_SMBPASSWD_FILE};

// Cache build callback: it sees the store array as a UserDb, with indices as in to_array, and
// returns QUORUserDBBuild's result.
int build(RecordStore **rg, void *)
{
    UserDb db{};
    from_array(&db, rg);
    return QUORUserDBBuild(&db);
}

// The 4 matches the four entries of kSources.
const QUORBDBCACHE kCache = {
    QUOR_USER_DB_PREFIX, QUOR_USER_DB_TMP_PREFIX, kStores, kStoreTable, kOrder, 4, kSources, build, nullptr,
};

} // namespace

const QUORBDBCACHE &cache()
{
    return kCache;
}

// Index i of rg is row i of kStoreTable: 0 name, 1 uid, 2 smb, 3 misc (pPWDQuorser), 4 shadow;
// from_array must keep the same mapping.
void to_array(const UserDb *db, RecordStore **rg)
{
    rg[0] = db->pPWDName;
    rg[1] = db->pPWDUID;
    rg[2] = db->pPWDSMB;
    rg[3] = db->pPWDQuorser;
    rg[4] = db->pPWDShadow;
}

void from_array(UserDb *db, RecordStore *const *rg)
{
    db->pPWDName = rg[0];
    db->pPWDUID = rg[1];
    db->pPWDSMB = rg[2];
    db->pPWDQuorser = rg[3];
    db->pPWDShadow = rg[4];
}

int upper(const char *name, char *out)
{
    return quor::store::upper_key(name, out, QUOR_USER_NAME_UPPER_SIZE);
}

UidKey::UidKey(int uid)
{
    // snprintf's count leaves out the NUL, so len adds it: uid 1025 gives "001025" and len 7.
    len = std::snprintf(text, sizeof text, "%06d", uid) + 1;
}

// Each separator ends one field, so "a::b:" gives four fields, the last one empty, and a line with
// no separator gives one field.
int split(std::string_view line, char sep, std::string_view *fields, int max)
{
    int n = 0;
    for (;;) {
        std::size_t at = line.find(sep);
        std::string_view f = line.substr(0, at);
        if (n < max)
            fields[n] = f;
        ++n;
        if (at == std::string_view::npos)
            return n;
        line.remove_prefix(at + 1);
    }
}

bool to_int(std::string_view field, long &out)
{
    if (field.empty())
        return false;
    const char *end = field.data() + field.size();
    // from_chars accepts a leading '-' but no '+' or spaces; an out-of-range value sets ec, and p
    // == end rejects trailing text such as "12a".
    auto [p, ec] = std::from_chars(field.data(), end, out);
    return ec == std::errc() && p == end;
}

bool parse_passwd(std::string_view line, PasswdLine &out)
{
    std::string_view f[7];
    if (split(line, ':', f, 7) != 7)
        return false;
    out = {f[0], f[1], f[2], f[3], f[4], f[5], f[6]};
    return true;
}

namespace {
// An empty field, a non-numeric field and a literal -1 all become -1.
long number_or_none(std::string_view f)
{
    long v;
    return to_int(f, v) ? v : -1;
}
} // namespace

bool parse_shadow(std::string_view line, ShadowLine &out)
{
    std::string_view f[9];
    if (split(line, ':', f, 9) != 9)
        return false;
    out.name = f[0];
    out.hash = f[1];
    out.lastChange = f[2];
    out.min = number_or_none(f[3]);
    out.max = number_or_none(f[4]);
    out.warn = number_or_none(f[5]);
    out.inactive = number_or_none(f[6]);
    out.expireField = f[7];
    out.expire = number_or_none(f[7]);
    return true;
}

bool parse_smb(std::string_view line, SmbLine &out)
{
    std::string_view f[7];
    if (split(line, ':', f, 7) != 7)
        return false;
    // The seventh field, after the final ':' that format_smb writes, must be present but is not
    // kept.
    out = {f[0], f[1], f[2], f[3], f[4], f[5]};
    return true;
}

bool parse_misc(std::string_view line, MiscLine &out)
{
    std::size_t c1 = line.find(':');
    if (c1 == std::string_view::npos)
        return false;
    out.name = line.substr(0, c1);
    std::string_view rest = line.substr(c1 + 1);
    std::size_t c2 = rest.find(':');
    std::string_view priv = rest.substr(0, c2);
    // The privilege is read like atoi: leading digits, anything else is 0.
    std::size_t digits = 0;
    // A lone '-' gives digits 1, which to_int rejects, so the privilege is 0; "7x" gives 7.
    if (!priv.empty() && priv[0] == '-')
        digits = 1;
    while (digits < priv.size() && priv[digits] >= '0' && priv[digits] <= '9')
        ++digits;
    long v = 0;
    out.privilege = to_int(priv.substr(0, digits), v) ? v : 0;
    out.hasMail = c2 != std::string_view::npos;
    // The mail is everything after the second ':', colons included.
    out.mail = out.hasMail ? rest.substr(c2 + 1) : std::string_view();
    return true;
}

Chars format_shadow(const char *name, const char *hash, long lastChangeDay, int cannotChange, int expireDay)
{
    // Shadow field order is name:hash:lastchange:min:max:warn:inactive:expire:reserved;
    // ("bob","h",19000,1,-1) gives "bob:h:19000:100000:99999:7:::".
    long minDays = cannotChange == 1 ? 100000 : 0;
    if (expireDay < 0)
        return format("%s:%s:%ld:%ld:%d:7:::", name, hash, lastChangeDay, minDays, 99999);
    return format("%s:%s:%ld:%ld:%d:7::%d:", name, hash, lastChangeDay, minDays, 99999, expireDay);
}

Chars format_smb(const char *name, int uid, const char *lmHex, const char *ntHex, long now)
{
    // now is cut to unsigned and printed as at least eight upper-case hex digits: 255 gives
    // LCT-000000FF.
    return format("%s:%d:%s:%s:[U          ]:LCT-%08X:", name, uid, lmHex, ntHex, static_cast<unsigned>(now));
}

Chars format_misc(const char *name, int privilege, const char *mail)
{
    return format("%s:%d:%s", name, privilege, mail);
}

bool has_line_end(const char *s)
{
    return s && (std::strchr(s, '\n') || std::strchr(s, '\r'));
}

bool unsafe_field(const char *s)
{
    return s && (has_line_end(s) || std::strchr(s, ':'));
}

int system_uid_max()
{
    return QUOR_USER_UID_MIN + (QUORGuestSupportGet() ? 1 : 0);
}

bool is_domain_name(std::string_view name)
{
    return name.find('\\') != std::string_view::npos;
}

bool listed(std::string_view name, long uid)
{
    // Domain names and uid -1 are always listed, uids below QUOR_USER_UID_MIN never, and
    // QUOR_USER_UID_MIN + 1 only with guest support.
    if (is_domain_name(name) || uid == -1)
        return true;
    if (uid < QUOR_USER_UID_MIN)
        return false;
    return !(uid == QUOR_USER_UID_MIN + 1 && !QUORGuestSupportGet());
}

bool is_admin(const char *name)
{
    return SLIBUnicodeUTF8StrCaseCmp(name, "admin") == 0;
}

int account_record(RecordStore *pStore, const char *key, int cbKey, Buf &out)
{
    if (QUORBDbGet(pStore, key, cbKey, &out.p, &out.cb) == 0)
        return 0;
    // Only a missing record becomes QUOR_ERR_USER_NOT_FOUND; other store errors keep their code.
    if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
        QUOR_ERR(QUOR_ERR_USER_NOT_FOUND);
    return -1;
}

} // namespace quor::user
