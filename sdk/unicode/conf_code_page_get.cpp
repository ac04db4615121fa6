/*
 * Reads the language code for kind from the settings file and turns it into a code-page number
 * with SLIBUnicodeCodepageValueParse. The media key is read for QUOR_CP_KIND_MEDIA and "codepage"
 * for every other kind.
 */
#include <quor/error.h>
#include <quor/file.h>
#include <quor/unicode.h>

namespace {

constexpr char kSettingsFile[] = "/etc/quorinfo.conf";
constexpr char kCodePageKey[] = "codepage";
constexpr char kMediaCodePageKey[] = "codepage_mediaservice";

} // namespace

extern "C" int QUORConfCodePageGet(int kind, int *pCodePage)
{
    if (!pCodePage) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    char lang[8] = {};
    const char *key = kind == QUOR_CP_KIND_MEDIA ? kMediaCodePageKey : kCodePageKey;
    // A missing or empty value gives -1, and this function sets no error of its own.
    if (SLIBFileGetKeyValue(kSettingsFile, key, lang, sizeof lang, 0) <= 0)
        return -1;
    int codePage = SLIBUnicodeCodepageValueParse(kind, lang);
    if (codePage < 0)
        return -1;
    *pCodePage = codePage;
    return 0;
}
