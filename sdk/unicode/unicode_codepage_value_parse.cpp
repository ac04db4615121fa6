#include <quor/error.h>
#include <quor/unicode.h>

#include <strings.h>
#include <syslog.h>

namespace {

// The "codepage" setting: the Windows code page (A) and the second, DOS code page (B).
struct Language {
    const char *code;
    int windows;
    int second;
};

constexpr Language kLanguages[] = {
    {"utf8", 0, 0},  {"enu", 15, 2}, {"fre", 15, 4},  {"ger", 15, 4}, {"ita", 15, 4}, {"spn", 15, 4}, {"cht", 12, 12},
    {"chs", 10, 10}, {"jpn", 9, 9},  {"krn", 11, 11}, {"ptb", 15, 4}, {"rus", 14, 8}, {"dan", 15, 4}, {"nor", 15, 4},
    {"sve", 15, 4},  {"nld", 15, 4}, {"plk", 13, 5},  {"ptg", 15, 4}, {"hun", 13, 5}, {"trk", 17, 6}, {"csy", 13, 5},
};

constexpr int kMacOffset = 16;

} // namespace

extern "C" int SLIBUnicodeCodepageValueParse(int kind, const char *szLang)
{
    if (!szLang) {
        syslog(LOG_ERR, "%s:%d Bad parameter (%d).", QUOR_FILE, __LINE__, kind);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    const Language *lang = nullptr;
    for (const Language &l : kLanguages)
        if (strcasecmp(l.code, szLang) == 0)
            lang = &l;
    if (!lang)
        return -1;
    switch (kind) {
    case QUOR_CP_KIND_WIN:
    case QUOR_CP_KIND_MEDIA:
        return lang->windows;
    case QUOR_CP_KIND_OEM:
        return lang->second;
    case QUOR_CP_KIND_MAC:
        // The same rule for every language, "utf8" included: callers map the number themselves.
        return lang->windows + kMacOffset;
    default:
        syslog(LOG_ERR, "%s:%d Bad parameter (%d).", QUOR_FILE, __LINE__, kind);
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
}
