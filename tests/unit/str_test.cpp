/*
 * Checks the C string helpers: trimming in place or into a copy, splitting into string lists with
 * and without empty pieces, key=value splitting, joining into a caller-owned growable buffer,
 * first-match replacement and colon escaping. A failing call returns -1 and records a code that
 * SLIBErrorGet reads back. Tests reset that code with SLIBErrorSetCode(0) first, so a fresh code
 * can be told from a stale one. Lists start with capacity 0 inside quor::Owned, are freed with
 * SLIBSzListFree, and are passed through inout_ptr so a function can replace a list it grows.
 * Allocation failures are injected only where the alloc-fail support is available.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/str.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/alloc_fail.h"
#include "internal/owned.h"

namespace {

// Copies the first count entries of a list into a vector, so whole lists compare in one EXPECT.
std::vector<std::string> items(const SLIBSZLIST *l)
{
    std::vector<std::string> out;
    for (int i = 0; i < l->count; ++i)
        out.emplace_back(SzSLIBSzListGet(l, i));
    return out;
}

// The return value is the length of the result. With a null output, the string is trimmed in
// place. With an output buffer, the result lands there and the source stays as it was.
TEST(Str, TrimSpaceRemovesBlanksThenOnePairOfQuotes)
{
    struct Case {
        const char *in;
        const char *want;
    } cases[] = {
        {"  \"a b\"  ", "a b"},       {"\"", "\""}, {"\"\"", ""}, {" \t\r\n ", ""},
        {"\"\"x\"\"", "\"x\""},       // one pair only
        {"\" padded \"", " padded "}, // the inside is not trimmed again
        {"\va\v", "\va\v"},           // only space, tab, CR and LF are blanks
        {"\"open", "\"open"},
    };
    for (const auto &c : cases) {
        std::string inPlace = c.in;
        EXPECT_EQ(SLIBStrTrimSpace(inPlace.data(), nullptr), static_cast<int>(std::strlen(c.want))) << c.in;
        EXPECT_STREQ(inPlace.c_str(), c.want) << c.in;
        std::string src = c.in;
        char out[32];
        EXPECT_EQ(SLIBStrTrimSpace(src.data(), out), static_cast<int>(std::strlen(c.want))) << c.in;
        EXPECT_STREQ(out, c.want) << c.in;
        EXPECT_EQ(src, c.in);
    }
    // An output pointer that lies past the start of the source, even at its terminator, is
    // refused. The source itself is accepted and trims in place, so "  ab  " becomes "ab" with
    // length 2.
    char s[] = "  ab  ";
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBStrTrimSpace(s, s + 2), -1); // output inside the string
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBStrTrimSpace(s, s + std::strlen(s)), -1);
    EXPECT_EQ(SLIBStrTrimSpace(s, s), 2);
    EXPECT_STREQ(s, "ab");
    EXPECT_EQ(SLIBStrTrimSpace(nullptr, nullptr), -1);
}

// Sep returns one piece per delimiter plus one, so empty input gives a single empty piece. Tok
// drops empty pieces, so empty input gives none. Every character of delims acts as a separator, as
// ",;" shows.
TEST(Str, SepKeepsEmptyPiecesTokSkipsThem)
{
    struct Case {
        const char *in;
        const char *delims;
        std::vector<std::string> sep;
        std::vector<std::string> tok;
    } cases[] = {
        {"a,,b", ",", {"a", "", "b"}, {"a", "b"}},       {"a::b", ":", {"a", "", "b"}, {"a", "b"}}, {"", ",", {""}, {}},
        {",x;y,", ",;", {"", "x", "y", ""}, {"x", "y"}}, {"whole", ",", {"whole"}, {"whole"}},
    };
    for (const auto &c : cases) {
        quor::Owned<SLIBSZLIST, SLIBSzListFree> sep(PslSLIBSzListAlloc(0));
        quor::Owned<SLIBSZLIST, SLIBSzListFree> tok(PslSLIBSzListAlloc(0));
        EXPECT_EQ(SLIBStrSep(c.in, c.delims, quor::inout_ptr(sep)), static_cast<int>(c.sep.size())) << c.in;
        EXPECT_EQ(items(sep.get()), c.sep) << c.in;
        EXPECT_EQ(SLIBStrTok(c.in, c.delims, quor::inout_ptr(tok)), static_cast<int>(c.tok.size())) << c.in;
        EXPECT_EQ(items(tok.get()), c.tok) << c.in;
    }

    char text[] = "::a:b";
    char *rest = text;
    // TokNext skips leading delimiters, returns the next token and advances rest past it. text is
    // a writable array because the walk goes through the caller's own buffer. After the last
    // token, and for a null rest, TokNext returns null.
    EXPECT_STREQ(SzSLIBStrTokNext(&rest, ":"), "a");
    EXPECT_STREQ(SzSLIBStrTokNext(&rest, ":"), "b");
    EXPECT_EQ(SzSLIBStrTokNext(&rest, ":"), nullptr);
    EXPECT_EQ(SzSLIBStrTokNext(nullptr, ":"), nullptr);

    quor::Owned<SLIBSZLIST, SLIBSzListFree> l(PslSLIBSzListAlloc(0));
    // A null list pointer, a null input and null delimiters are each refused with -1.
    PSLIBSZLIST none = nullptr;
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBStrSep(nullptr, ",", quor::inout_ptr(l)), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBStrSep("a", ",", &none), -1);
    EXPECT_EQ(SLIBStrTok("a", ",", &none), -1);
    EXPECT_EQ(SLIBStrTok("a", nullptr, quor::inout_ptr(l)), -1);
}

// Only the first = splits the text. Both sides are trimmed and one pair of quotes is removed, as
// in TrimSpace. Without an =, the trimmed key is still added but the call fails. An empty key
// fails with nothing added.
TEST(Str, SepPairSplitsAtTheFirstEquals)
{
    struct Case {
        const char *in;
        int rc;
        std::vector<std::string> want;
    } cases[] = {
        {" key = v=1 ", 0, {"key", "v=1"}},
        {"key=", 0, {"key", ""}},
        {"key = \"quoted value\"", 0, {"key", "quoted value"}},
        {"  lonely  ", -1, {"lonely"}}, // the key stays in the list, the call fails
        {" = value", -1, {}},
    };
    for (const auto &c : cases) {
        quor::Owned<SLIBSZLIST, SLIBSzListFree> l(PslSLIBSzListAlloc(0));
        SLIBErrorSetCode(0);
        EXPECT_EQ(SLIBStrSepPair(c.in, quor::inout_ptr(l)), c.rc) << c.in;
        EXPECT_EQ(items(l.get()), c.want) << c.in;
        if (c.rc < 0) {
            EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER) << c.in;
        }
    }
}

TEST(Str, JoinSkipsNullItemsAndSizesTheBuffer)
{
    const char *parts[] = {"x", nullptr, "y"};
    char *buf = nullptr;
    int size = 0;
    // The null item is skipped without a doubled separator, giving "x, y". size reports the
    // buffer's capacity, 7, not the length of the text.
    ASSERT_EQ(SLIBStrJoin(parts, 3, ", ", &buf, &size), 0);
    EXPECT_STREQ(buf, "x, y");
    EXPECT_EQ(size, 7);

    // A large enough buffer is reused as it is; a small one grows.
    const char *one[] = {"abc"};
    ASSERT_EQ(SLIBStrJoin(one, 1, "--", &buf, &size), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(size, 7);
    // "alpha,beta,gamma" needs 17 bytes, more than 7, so the buffer is replaced and size becomes
    // 18.
    const char *many[] = {"alpha", "beta", "gamma"};
    ASSERT_EQ(SLIBStrJoin(many, 3, ",", &buf, &size), 0);
    EXPECT_STREQ(buf, "alpha,beta,gamma");
    EXPECT_EQ(size, 18);

    // The failing calls run in order while the array is initialised. The buffer and its text
    // survive all four calls, and the last one leaves BAD_PARAMETER.
    const char *empty[] = {nullptr, nullptr};
    int zero = 0;
    struct Case {
        const char *what;
        int rc;
    } cases[] = {
        {"all NULL", SLIBStrJoin(empty, 2, ",", &buf, &size)},
        {"no items", SLIBStrJoin(many, 0, ",", &buf, &size)},
        {"NULL separator", SLIBStrJoin(many, 3, nullptr, &buf, &size)},
        {"buffer without size", SLIBStrJoin(many, 3, ",", &buf, &zero)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.rc, -1) << c.what;
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_STREQ(buf, "alpha,beta,gamma");

    if (quor::test::allocFailAvailable()) {
        const char *longer[] = {"a much longer text than the buffer holds", "b"};
        int rc;
        {
            // Allocation fails while the guard is in scope, so the buffer cannot grow to hold the
            // longer text.
            quor::test::AllocFailGuard fail(1);
            rc = SLIBStrJoin(longer, 2, ",", &buf, &size);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(buf, nullptr); // the old buffer is released
    }
    SLIBStrFree(buf);
}

TEST(Str, ReplaceChangesTheFirstOccurrence)
{
    char out[32];
    std::string s = "one two two";
    // Result "one three two" needs 14 bytes.
    EXPECT_EQ(SLIBStrReplace(s.data(), "two", "three", out, 14), 1);
    EXPECT_STREQ(out, "one three two");
    EXPECT_EQ(s, "one two two");
    SLIBErrorSetCode(0);
    // One byte short of the 14 needed fails with BUFFER_TOO_SMALL.
    EXPECT_EQ(SLIBStrReplace(s.data(), "two", "three", out, 13), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BUFFER_TOO_SMALL);
    // No match returns 0.
    EXPECT_EQ(SLIBStrReplace(s.data(), "four", "4", out, 32), 0);

    char inPlace[32] = "path/old/name";
    // With a null output the source is changed in place, and the size bounds its growth; here 13
    // characters become 19.
    EXPECT_EQ(SLIBStrReplace(inPlace, "old", "brand-new", nullptr, sizeof inPlace), 1);
    EXPECT_STREQ(inPlace, "path/brand-new/name");
    // An empty replacement deletes the match.
    EXPECT_EQ(SLIBStrReplace(inPlace, "brand-new/", "", nullptr, sizeof inPlace), 1);
    EXPECT_STREQ(inPlace, "path/name");
    EXPECT_EQ(SLIBStrReplace(inPlace, nullptr, "x", nullptr, sizeof inPlace), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(Str, ColonEscapingRoundTrips)
{
    char enc[32], dec[32];
    // Encoding writes ':' as ";," and ';' as ";;", so the five characters of "a:b;c" become seven.
    EXPECT_EQ(SLIBStrEncodeColon("a:b;c", enc, sizeof enc), 7);
    EXPECT_STREQ(enc, "a;,b;;c");
    EXPECT_EQ(SLIBStrDecodeColon(enc, dec, sizeof dec), 5);
    EXPECT_STREQ(dec, "a:b;c");
    // Decoding stops at an escape it does not know, or at a ';' with nothing after it, and keeps
    // what came before.
    EXPECT_EQ(SLIBStrDecodeColon("ab;xcd", dec, sizeof dec), 2);
    EXPECT_STREQ(dec, "ab");
    EXPECT_EQ(SLIBStrDecodeColon("ab;", dec, sizeof dec), 2);
    EXPECT_STREQ(dec, "ab");

    // "a;,b;;c" and its terminator need 8 bytes.
    EXPECT_EQ(SLIBStrEncodeColon("a:b;c", enc, 8), 7);
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBStrEncodeColon("a:b;c", enc, 7), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BUFFER_TOO_SMALL);
    SLIBErrorSetCode(0);
    // The four input characters need five bytes, even though the decoded "a:b" would fit in four.
    EXPECT_EQ(SLIBStrDecodeColon("a;,b", dec, 4), -1); // the input length decides
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BUFFER_TOO_SMALL);
    // Encoding into its own input is refused.
    EXPECT_EQ(SLIBStrEncodeColon(enc, enc, sizeof enc), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBStrDecodeColon(nullptr, dec, sizeof dec), -1);
}

} // namespace
