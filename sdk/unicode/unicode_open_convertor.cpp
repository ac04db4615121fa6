#include <quor/error.h>
#include <quor/unicode.h>

#include <unicode/ucnv.h>

namespace {

// The program's converter names and the standard ICU tables behind them. The unit ships
// its own tables under these names; the standard code pages of the same languages serve:
// the plain Windows names are the DOS (OEM) pages of the language, the numbered ones the
// Windows ANSI pages, the Mac names the Mac OS pages (Mac CJK are the regional encodings
// the Mac pages are built on).
struct Converter {
    const char *name;
    const char *icuName;
};

constexpr Converter kConverters[QUOR_CP_COUNT] = {
    {"UTF-8", "UTF-8"},
    {"UTF-16", "UTF-16"},
    {"quor_win_english", "ibm-437"},
    {"quor_win_greek", "ibm-737"},
    {"quor_win_westeuro", "ibm-850"},
    {"quor_win_latin2", "ibm-852"},
    {"quor_win_turkish", "ibm-857"},
    {"quor_win_icelandic", "ibm-861"},
    {"quor_win_cyrillic", "ibm-866"},
    {"quor_win_japanese", "cp932"},
    {"quor_win_chinsimp", "windows-936"},
    {"quor_win_korean", "windows-949"},
    {"quor_win_chintrad", "windows-950"},
    {"quor_win_easteuro_1250", "windows-1250"},
    {"quor_win_cyrillic_1251", "windows-1251"},
    {"quor_win_westeuro_1252", "windows-1252"},
    {"quor_win_greek_1253", "windows-1253"},
    {"quor_win_turkish_1254", "windows-1254"},
    {"quor_mac_eng_euro", "macintosh"},
    {"quor_mac_greek", "x-mac-greek"},
    {"quor_mac_eng_euro", "macintosh"},
    {"quor_mac_eng_euro", "macintosh"},
    {"quor_mac_turkish", "x-mac-turkish"},
    {"quor_mac_eng_euro", "macintosh"},
    {"quor_mac_cyrillic", "x-mac-cyrillic"},
    {"quor_mac_japanese", "Shift_JIS"},
    {"quor_mac_chinsimp", "GB2312"},
    {"quor_mac_korean", "EUC-KR"},
    {"quor_mac_chintrad", "Big5"},
    {"quor_mac_eng_euro", "macintosh"},
    {"quor_mac_cyrillic", "x-mac-cyrillic"},
    {"quor_mac_eng_euro", "macintosh"},
    {"quor_mac_greek", "x-mac-greek"},
    {"quor_mac_turkish", "x-mac-turkish"},
};

} // namespace

extern "C" UConverter *SLIBUnicodeOpenConvertor(int codePage)
{
    static UConverter *cache[QUOR_CP_COUNT] = {};
    if (codePage < 0 || codePage >= QUOR_CP_COUNT) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    if (!cache[codePage]) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open(kConverters[codePage].icuName, &status);
        if (U_FAILURE(status) || !cnv) {
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
            return nullptr;
        }
        cache[codePage] = cnv;
    }
    return cache[codePage];
}
