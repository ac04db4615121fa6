/*
 * Checks the Unicode helpers: UTF-8 and UTF-16 upper-casing, case-insensitive comparison, code
 * point counting, conversion from UTF-8 into numbered code pages, and mapping a language setting
 * and kind to a code page number. The UTF-8 functions return the length of their full result. When
 * the buffer cannot also hold the terminator, the output is emptied, and a null output with size 0
 * only measures. Errors come back as a negative return plus a code read with SLIBErrorGet:
 * BAD_PARAMETER for arguments, OPERATION_FAILED for invalid UTF-8, and OUT_OF_MEMORY under
 * injected allocation failures. A converter is opened once per code page number and the same one
 * is handed out on later calls.
 */
#include <quor/error.h>
#include <quor/unicode.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/alloc_fail.h"

namespace {

// Upper-cases into a 128-byte buffer and turns an error into the text <error>, so a failing case
// prints something readable.
std::string upper(const char *in)
{
    char out[128];
    int n = SLIBUnicodeUTF8StrUpper(in, out, sizeof out);
    return n < 0 ? "<error>" : std::string(out);
}

// Writes lower-case hex, high nibble first, two digits per byte: 0x93 0xFA gives "93fa".
std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(Unicode, Utf8UpperFollowsTheRootLocale)
{
    struct Case {
        const char *in;
        const char *want;
    } cases[] = {
        {"stra\xc3\x9f"
         "e",
         "STRASSE"},                                // sharp s becomes SS
        {"istanbul", "ISTANBUL"},                   // no Turkish dotted I in the root locale
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"}, // été
        {"\xd0\xb6", "\xd0\x96"},                   // Cyrillic zhe
        {"Mixed 123_-.", "MIXED 123_-."},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(upper(c.in), c.want) << c.in;

    // "STRASSE" is 7 bytes, so a buffer of 8 holds it together with its terminator.
    char out[8] = "xxxxxxx";
    EXPECT_EQ(SLIBUnicodeUTF8StrUpper("stra\xc3\x9f"
                                      "e",
                                      out, 8),
              7);
    EXPECT_STREQ(out, "STRASSE");
    // Exactly as long as the result: no room for the terminator, so the output is emptied.
    EXPECT_EQ(SLIBUnicodeUTF8StrUpper("stra\xc3\x9f"
                                      "e",
                                      out, 7),
              7);
    EXPECT_STREQ(out, "");
    // A null output with size 0 only reports the length.
    EXPECT_EQ(SLIBUnicodeUTF8StrUpper("stra\xc3\x9f"
                                      "e",
                                      nullptr, 0),
              7);
}

TEST(Unicode, ErrorsAreBadParameterOrOperationFailed)
{
    char out[16];
    // Resets the error code, runs the call, and expects a negative result with the given code.
    // call is a generic parameter, so each case keeps its own lambda and captures.
    auto run = [](const char *what, auto call, int code) {
        SLIBErrorSetCode(0);
        int rc = call();
        EXPECT_LT(rc, 0) << what;
        EXPECT_EQ(SLIBErrorGet(), code) << what;
    };
    run(
        "upper NULL input", [&] { return SLIBUnicodeUTF8StrUpper(nullptr, out, 16); }, QUOR_ERR_BAD_PARAMETER);
    run(
        "upper negative size", [&] { return SLIBUnicodeUTF8StrUpper("a", out, -1); }, QUOR_ERR_BAD_PARAMETER);
    run(
        "upper NULL output", [&] { return SLIBUnicodeUTF8StrUpper("a", nullptr, 4); }, QUOR_ERR_BAD_PARAMETER);
    run(
        "upper bad UTF-8", [&] { return SLIBUnicodeUTF8StrUpper("a\xff", out, 16); }, QUOR_ERR_OPERATION_FAILED);
    run(
        "count NULL", [&] { return SLIBUnicodeUTF8StrCountChar(nullptr); }, QUOR_ERR_BAD_PARAMETER);
    run(
        "count bad UTF-8", [&] { return SLIBUnicodeUTF8StrCountChar("\xc3"); }, QUOR_ERR_OPERATION_FAILED);
    // CaseCmp reports errors as -2 (as the allocation test shows), below its normal -1, so adding
    // 1 leaves only errors negative.
    run(
        "compare NULL", [&] { return SLIBUnicodeUTF8StrCaseCmp("a", nullptr) + 1; }, QUOR_ERR_BAD_PARAMETER);
    run(
        "compare bad UTF-8", [&] { return SLIBUnicodeUTF8StrCaseCmp("\xe2\x82", "a") + 1; }, QUOR_ERR_OPERATION_FAILED);
    run(
        "convert NULL", [&] { return SLIBUnicodeStrUTF8ToCP(15, nullptr, out, 16); }, QUOR_ERR_BAD_PARAMETER);
    run(
        "convert bad UTF-8", [&] { return SLIBUnicodeStrUTF8ToCP(15, "\xff", out, 16); }, QUOR_ERR_OPERATION_FAILED);
    // 34 and -1 are refused both when opening a converter and when converting.
    run(
        "converter 34", [&] { return SLIBUnicodeOpenConvertor(34) ? 0 : -1; }, QUOR_ERR_BAD_PARAMETER);
    run(
        "converter -1", [&] { return SLIBUnicodeOpenConvertor(-1) ? 0 : -1; }, QUOR_ERR_BAD_PARAMETER);
    run(
        "convert with 34", [&] { return SLIBUnicodeStrUTF8ToCP(34, "a", out, 16); }, QUOR_ERR_BAD_PARAMETER);
}

TEST(Unicode, Utf16UpperGrowsTheCallersBuffer)
{
    // Upper-casing grows the text from 6 units to 7, more than the 4 units the caller's malloc'd
    // buffer holds. So the function enlarges *buf, and the caller frees the new block with
    // std::free.
    const uint16_t strasse[] = {'s', 't', 'r', 'a', 0xDF, 'e', 0};
    auto *buf = static_cast<uint16_t *>(std::malloc(4 * sizeof(uint16_t)));
    ASSERT_EQ(SLIBUnicodeUTF16StrUpper(strasse, &buf, 4), 7);
    const uint16_t want[] = {'S', 'T', 'R', 'A', 'S', 'S', 'E', 0};
    EXPECT_EQ(std::memcmp(buf, want, sizeof want), 0);

    // The input may be the buffer itself.
    const uint16_t sharp[] = {0xDF, 0xDF, 0};
    auto *same = static_cast<uint16_t *>(std::malloc(3 * sizeof(uint16_t)));
    std::memcpy(same, sharp, sizeof sharp);
    // Two sharp s become four S, so the three-unit buffer that also holds the input must grow to
    // five units.
    ASSERT_EQ(SLIBUnicodeUTF16StrUpper(same, &same, 3), 4);
    const uint16_t ss[] = {'S', 'S', 'S', 'S', 0};
    EXPECT_EQ(std::memcmp(same, ss, sizeof ss), 0);

    SLIBErrorSetCode(0);
    // A size of 0 is refused.
    EXPECT_EQ(SLIBUnicodeUTF16StrUpper(strasse, &buf, 0), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    std::free(buf);
    std::free(same);
}

// The comparison returns exactly -1, 0 or 1 in collation order with case ignored, and ß compares
// equal to SS.
TEST(Unicode, CaseInsensitiveCollationOrder)
{
    struct Case {
        const char *a;
        const char *b;
        int want;
    } cases[] = {
        {"Admin", "ADMIN", 0},
        {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89", 0}, // été / ÉTÉ
        {"stra\xc3\x9f"
         "e",
         "STRASSE", 0},
        {"a", "B", -1}, // byte order would put B first
        {"B", "a", 1},
        {"\xc3\xa9", "f", -1}, // é sorts with e, not after z
        {"", "a", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SLIBUnicodeUTF8StrCaseCmp(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(Unicode, CountsCodePoints)
{
    // Counts code points, not bytes: "straße" is 7 bytes but 6 characters.
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar(""), 0);
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("stra\xc3\x9f"
                                          "e"),
              6);
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("\xe6\x97\xa5\xe6\x9c\xac"), 2); // two CJK ideographs
    EXPECT_EQ(SLIBUnicodeUTF8StrCountChar("\xf0\x9f\x98\x80!"), 2);        // a surrogate pair is one
}

TEST(Unicode, EveryConverterOpensOnTheCodePageOfItsLanguage)
{
    // One letter of each language and its bytes in the standard code page behind the name.
    struct Case {
        int cp;
        const char *text;
        const char *bytes;
    } cases[] = {
        {0, "\xc3\xa9", "c3a9"},      {2, "\xc3\xa9", "82"},        {3, "\xce\xa9", "97"},
        {4, "\xc3\xb8", "9b"},        {5, "\xc5\x91", "8b"},        {6, "\xc4\x9f", "a7"},
        {7, "\xc3\xb0", "8c"},        {8, "\xd0\x96", "86"},        {9, "\xe6\x97\xa5", "93fa"},
        {10, "\xe4\xb8\xad", "d6d0"}, {11, "\xed\x95\x9c", "c7d1"}, {12, "\xe9\xab\x94", "c5e9"},
        {13, "\xc5\x91", "f5"},       {14, "\xd0\x96", "c6"},       {15, "\xe2\x82\xac", "80"},
        {16, "\xce\xa9", "d9"},       {17, "\xc4\x9f", "f0"},       {18, "\xc3\xa9", "8e"},
        {19, "\xce\xa9", "bf"},       {20, "\xc3\xa9", "8e"},       {21, "\xc3\xa9", "8e"},
        {22, "\xc4\x9f", "db"},       {23, "\xc3\xa9", "8e"},       {24, "\xd0\x96", "86"},
        {25, "\xe6\x97\xa5", "93fa"}, {26, "\xe4\xb8\xad", "d6d0"}, {27, "\xed\x95\x9c", "c7d1"},
        {28, "\xe9\xab\x94", "c5e9"}, {29, "\xc3\xa9", "8e"},       {30, "\xd0\x96", "86"},
        {31, "\xc3\xa9", "8e"},       {32, "\xce\xa9", "bf"},       {33, "\xc4\x9f", "db"},
    };
    // Every number below QUOR_CP_COUNT must open, and opening it again returns the same converter.
    for (int cp = 0; cp < QUOR_CP_COUNT; ++cp) {
        UConverter *cnv = SLIBUnicodeOpenConvertor(cp);
        EXPECT_NE(cnv, nullptr) << cp;
        EXPECT_EQ(SLIBUnicodeOpenConvertor(cp), cnv) << cp; // opened once
    }
    for (const auto &c : cases) {
        char out[16];
        // n is the number of bytes written, without a terminator, and those bytes are compared as
        // hex.
        int n = SLIBUnicodeStrUTF8ToCP(c.cp, c.text, out, sizeof out);
        ASSERT_GE(n, 0) << c.cp;
        EXPECT_EQ(hex(std::string(out, static_cast<size_t>(n))), c.bytes) << "code page " << c.cp;
    }
    char out[16];
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(1, "A", out, sizeof out), 4); // byte order mark and one unit
    // Output rule as for upper-casing.
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, "caf\xc3\xa9", out, 4), 4);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(SLIBUnicodeStrUTF8ToCP(15, "caf\xc3\xa9", nullptr, 0), 4);
}

// The language is matched without regard to case, and the kind picks among its code pages: "enu"
// gives 15, 2, 31 and 15 for kinds 1 to 4. Unknown or empty languages give -1, while kind 5 and a
// null language also set BAD_PARAMETER.
TEST(Unicode, LanguageSettingSelectsTheCodePage)
{
    struct Case {
        const char *lang;
        int kind;
        int want;
    } cases[] = {
        {"ENU", 1, 15},  {"enu", 2, 2},  {"eNu", 3, 31}, {"enu", 4, 15}, {"jpn", 1, 9},  {"jpn", 3, 25},
        {"rus", 2, 8},   {"csy", 1, 13}, {"trk", 3, 33}, {"cht", 2, 12}, {"utf8", 1, 0}, {"utf8", 2, 0},
        {"utf8", 3, 16}, {"UTF8", 4, 0}, {"xyz", 1, -1}, {"", 1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SLIBUnicodeCodepageValueParse(c.kind, c.lang), c.want) << c.lang << " kind " << c.kind;

    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBUnicodeCodepageValueParse(5, "enu"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBUnicodeCodepageValueParse(1, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);

    const char *locale = "unset";
    // GetLocale returns 1 for this language and writes through the pointer, replacing the "unset"
    // marker.
    EXPECT_EQ(SLIBUnicodeGetLocale("jpn", &locale), 1);
    EXPECT_STREQ(locale, "");
}

TEST(Unicode, AllocationFailuresAreOutOfMemory)
{
    QUOR_SKIP_WITHOUT_ALLOC_FAIL();
    // The first comparison opens the collator outside the guard, so the armed failures hit only
    // the calls below.
    ASSERT_EQ(SLIBUnicodeUTF8StrCaseCmp("a", "a"), 0); // the collator is open before arming
    char out[32];
    int upperRc, cmpRc, countRc;
    {
        // Allocation fails while each guard is in scope, so each call reports an error with
        // OUT_OF_MEMORY.
        quor::test::AllocFailGuard fail(1);
        upperRc = SLIBUnicodeUTF8StrUpper("abc", out, sizeof out);
    }
    EXPECT_EQ(upperRc, -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
    {
        quor::test::AllocFailGuard fail(2);
        cmpRc = SLIBUnicodeUTF8StrCaseCmp("abc", "ABC");
    }
    // A failing compare returns -2, which keeps it apart from the -1 that means a lesser string.
    EXPECT_EQ(cmpRc, -2);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
    {
        quor::test::AllocFailGuard fail(1);
        countRc = SLIBUnicodeUTF8StrCountChar("abc");
    }
    EXPECT_EQ(countRc, -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
}

} // namespace
