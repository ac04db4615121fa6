/*
 * Shared steps for rebuilding account key-value stores from colon-separated text files. next_entry
 * yields lines stripped of comments and line ends. entry_key turns the name before the first colon
 * into an uppercase key, and keyed_lines_build stores each line under that key. Lines whose names
 * are in the kept set are saved instead under numbered #KEPT@n keys by keep_line, and
 * put_kept_lines replays them in order. domain_build adds the listed domain accounts only when the
 * unit is in a running domain.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"
#include "user_internal.h"

namespace quor::user {

static_assert(kBuildKeySize >= QUOR_USER_NAME_UPPER_SIZE && kBuildKeySize > QUOR_GROUP_NAME_UPPER_SIZE);

int next_entry(quor::file::InputFile &in, std::string_view &text)
{
    std::string_view raw;
    int r;
    while ((r = in.next(raw, QUOR_ERR_FILE_READ_FAILED)) > 0) {
        // Only '#' in the first column marks a comment; empty lines pass through.
        if (!raw.empty() && raw[0] == '#')
            continue;
        text = quor::file::without_line_end(raw);
        return 1;
    }
    return r;
}

int entry_key(const BuildSource &src, std::string_view name, std::string_view text, char *up)
{
    char nameBuf[kBuildKeySize];
    // An embedded NUL would cut the stored C string short, so such lines are rejected like bad
    // names.
    if (name.empty() || name.size() >= src.nameCap || name.size() >= sizeof nameBuf ||
        text.find('\0') != std::string_view::npos)
        return -1;
    std::memcpy(nameBuf, name.data(), name.size());
    nameBuf[name.size()] = '\0';
    // Callers use this result as the key length without its terminator and store n + 1 bytes.
    return src.upper(nameBuf, up);
}

namespace {

struct KeptKey {
    char text[32];
    int len;
    // len counts the terminator: #KEPT@3 gives 8.
    explicit KeptKey(int n) { len = std::snprintf(text, sizeof text, "#KEPT@%d", n) + 1; }
};

} // namespace

int keep_line(RecordStore *pStore, std::string_view line)
{
    Buf old;
    int n = 0;
    // Probes @0, @1, ... until one is missing, so a new line takes the first free number; any
    // other get error fails.
    for (;; ++n) {
        KeptKey key(n);
        if (QUORBDbGet(pStore, key.text, key.len, &old.p, &old.cb) < 0) {
            if (SLIBErrorGet() != QUOR_ERR_NOT_FOUND)
                return -1;
            break;
        }
    }
    // Copied so the stored value ends in a NUL, which the view lacks.
    std::string text(line);
    KeptKey key(n);
    return QUORBDbSet(pStore, key.text, key.len, text.c_str(), static_cast<int>(text.size()) + 1);
}

int put_kept_lines(RecordStore *pStore, int (*put)(void *ctx, std::string_view line), void *ctx)
{
    Buf line;
    // Stops at the first missing number, so replay follows keep order.
    for (int n = 0;; ++n) {
        KeptKey key(n);
        if (QUORBDbGet(pStore, key.text, key.len, &line.p, &line.cb) < 0)
            return SLIBErrorGet() == QUOR_ERR_NOT_FOUND ? 0 : -1;
        if (put(ctx, line.view()) < 0)
            return -1;
    }
}

int keyed_lines_build(RecordStore *pStore, quor::file::InputFile &in, const BuildSource &src, bool logAlloc,
                      const std::unordered_set<std::string> *kept)
{
    std::string_view text;
    int r;
    char up[kBuildKeySize];
    quor::file::TextCopy line;
    while ((r = next_entry(in, text)) > 0) {
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) {
            syslog(LOG_ERR, "%s:%d %s format error, %s name = %.*s", src.file, src.line, src.path, src.what,
                   static_cast<int>(text.size()), text.data());
            continue;
        }
        // The name is matched exactly, case included.
        if (kept && kept->count(std::string(text.substr(0, colon)))) {
            if (keep_line(pStore, text) < 0)
                return -1;
            continue;
        }
        int n = entry_key(src, text.substr(0, colon), text, up);
        if (n < 0)
            continue;
        if (!line.assign(text)) {
            if (logAlloc)
                syslog(LOG_ERR, "%s:%d QUORCheckAndRealloc() failed! quorerr=0x%04X", src.file, src.line,
                       QUOR_ERR_OUT_OF_MEMORY);
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (QUORBDbSet(pStore, up, n + 1, line.text, static_cast<int>(line.len) + 1) < 0)
            return -1;
    }
    // Both end of file (0) and read failure reach here; only failure is logged.
    if (r < 0)
        syslog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", src.file, src.line, errno);
    return r;
}

int domain_build(RecordStore *pName, const BuildSource &src, const char *valueTail)
{
    char domain[256];
    int isDomain = 0, running = 0;
    // Outside a running domain nothing is built, and that is success.
    if (QUORWinsQuery1(domain, sizeof domain, &isDomain, &running) < 0 || !running || !isDomain)
        return 0;
    FILE *f = std::fopen(src.path, "re");
    if (!f) {
        syslog(LOG_ERR, "%s:%d fopen(%s) failed. errno=%s", src.file, src.line, src.path, std::strerror(errno));
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    char *line = nullptr;
    std::size_t cap = 0;
    int count = 0, rc = 0;
    char up[kBuildKeySize];
    while (getline(&line, &cap, f) >= 0) {
        // The line is cut at its last colon; the part before it is both the key source and the
        // head of the stored value.
        char *colon = std::strrchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        int u = src.upper(line, up);
        if (u < 0)
            continue;
        // Only a name with its domain is a domain account; and a domain account never takes
        // the place of a local one of the same name.
        Buf local;
        bool clash = QUORBDbGet(pName, up, u + 1, &local.p, &local.cb) == 0 &&
                     local.view().substr(0, local.view().find(':')).find('\\') == std::string_view::npos;
        if (!std::strchr(line, '\\') || clash) {
            syslog(LOG_WARNING, "%s:%d domain %s [%s] passed over: %s", src.file, src.line, src.what, line,
                   clash ? "a local account has its name" : "no domain in the name");
            continue;
        }
        // For example, D\ann with valueTail :x gives D\ann:x.
        Chars value = format("%s%s", line, valueTail);
        if (!value || QUORBDbSet(pName, up, u + 1, value.get(), static_cast<int>(std::strlen(value.get())) + 1) < 0) {
            rc = -1;
            break;
        }
        ++count;
    }
    std::free(line);
    std::fclose(f);
    if (rc < 0)
        return -1;
    if (count == 0)
        syslog(LOG_ERR, "%s:%d domain %s build nothing", src.file, src.line, src.what);
    return QUORBDbDomainExpireTimeSet(pName);
}

} // namespace quor::user
