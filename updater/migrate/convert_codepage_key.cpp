#include "updater/migrate/migrate.h"

#include <quor/error.h>
#include <quor/file.h>

#include <syslog.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {
constexpr const char *kQuorInfo = "/etc/quorinfo.conf";

struct CodePage {
    long number;
    const char *language;
};
constexpr CodePage kCodePages[] = {
    {852, "plk"}, {866, "rus"}, {932, "jpn"}, {936, "chs"}, {949, "krn"}, {950, "cht"}, {1254, "trk"},
};
constexpr const char *kDefaultLanguage = "enu";

// A value of the newer form: three letters. The step is not recorded as done, so a run that is
// tried again after a failure meets values it converted already.
bool is_language_code(const char *sz)
{
    return std::strlen(sz) == 3 && std::isalpha(static_cast<unsigned char>(sz[0])) &&
           std::isalpha(static_cast<unsigned char>(sz[1])) && std::isalpha(static_cast<unsigned char>(sz[2]));
}
} // namespace

// Older builds named the code page by its Windows number; the current ones by a language code.
extern "C" void ConvertCodepageKey(const char *szKey)
{
    char szValue[8] = {};
    if (SLIBFileGetKeyValue(kQuorInfo, szKey, szValue, sizeof szValue, 0) <= 0)
        std::strcpy(szValue, "850");
    else if (is_language_code(szValue))
        return;

    long number = std::strtol(szValue, nullptr, 10);
    const char *szLanguage = kDefaultLanguage;
    for (const CodePage &cp : kCodePages)
        if (cp.number == number)
            szLanguage = cp.language;

    if (QUORINFOSetKeyValue(szKey, szLanguage) < 0)
        syslog(LOG_ERR, "%s (%d) Failed to set key [%s] to value [%s]", QUOR_FILE, __LINE__, szKey, szLanguage);
}
