/*
 * Unit tests for the string list kept in one block: a header, an array of item pointers growing
 * upward, free room, and the strings packed downward from the block's end. The block's last byte
 * is a shared empty string that placeholder items point at. They cover placeholders, doubling and
 * compacting rebuilds, the three sort modes and their searches, removal, replacement and union.
 * They also cover packing to and unpacking from the appliance's record with 32-bit big-endian
 * fields, allocation failures and the realloc helper. Growing calls take &holder.p because they
 * may return a new block, and expectConsistent checks the byte accounting after changes.
 */
#include <quor/error.h>
#include <quor/list.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "list/list_internal.h"
#include "support/alloc_fail.h"
#include "internal/owned.h"

namespace {

using quor::list::kHeader;
using quor::list::kPtr;

// Owns the list; &holder.p is what the growing operations take.
struct List {
    PSLIBSZLIST p;
    // Size 0 asks for the default, which the tests expect to be a 512-byte block.
    explicit List(int size = 0) : p(PslSLIBSzListAlloc(size)) {}
    // Takes ownership of a list made elsewhere, such as by makeList, by Or with SLIBSZLIST_OR_NEW,
    // or by Unpack.
    explicit List(PSLIBSZLIST l) : p(l) {}
    ~List() { SLIBSzListFree(p); }
    // Copying is deleted so two holders never free the same block.
    List(const List &) = delete;
    List &operator=(const List &) = delete;
};

// Copies every item, with placeholders as empty strings, so comparisons still hold after a later
// rebuild of the block.
std::vector<std::string> items(const SLIBSZLIST *l)
{
    std::vector<std::string> out;
    for (int i = 0; i < l->count; ++i)
        out.emplace_back(SzSLIBSzListGet(l, i));
    return out;
}

// The block accounts for every byte: header, item pointers, free room and string storage.
void expectConsistent(const SLIBSZLIST *l)
{
    const char *base = reinterpret_cast<const char *>(l);
    const char *end = base + l->allocSize;
    // The shared empty string is the last byte of the block.
    EXPECT_EQ(l->emptyMarker, end - 1);
    EXPECT_EQ(*l->emptyMarker, '\0');
    // Every byte is counted once: the header, one pointer per item, the free room between the
    // pointers and strTop, and the strings from strTop to the end, marker included.
    EXPECT_EQ(kHeader + kPtr * l->count + l->free + (end - l->strTop), l->allocSize);
    // Each item, placeholder or not, must point into the string region.
    for (int i = 0; i < l->count; ++i) {
        EXPECT_GE(l->items[i], l->strTop) << i;
        EXPECT_LT(l->items[i], end) << i;
    }
}

TEST(List, InsertPastTheEndFillsPlaceholders)
{
    List l;
    ASSERT_NE(l.p, nullptr);
    EXPECT_EQ(l.p->allocSize, 512);
    SLIBSzListPush(&l.p, "a");
    SLIBSzListPush(&l.p, "b");
    // Inserting at index 5 into a two-item list fills indexes 2 to 4 with placeholders and returns
    // 5.
    EXPECT_EQ(SLIBSzListInsert(&l.p, 5, "f"), 5);
    ASSERT_EQ(l.p->count, 6);
    for (int i = 2; i <= 4; ++i) {
        EXPECT_EQ(l.p->items[i], l.p->emptyMarker);
        EXPECT_STREQ(SzSLIBSzListGet(l.p, i), "");
    }
    EXPECT_EQ(items(l.p), (std::vector<std::string>{"a", "b", "", "", "", "f"}));
    // Placeholders are skipped by the search, real empty strings are not.
    EXPECT_EQ(SLIBSzListFind(l.p, ""), -1);
    // A real empty string pushed to the front is found at 0, and "f" moves to index 6.
    EXPECT_EQ(SLIBSzListPushFront(&l.p, ""), 0);
    EXPECT_EQ(SLIBSzListFind(l.p, ""), 0);
    EXPECT_EQ(SLIBSzListFind(l.p, "f"), 6);
    expectConsistent(l.p);
}

TEST(List, FullBlockDoublesKeepingOrderAndContents)
{
    List l;
    std::vector<std::string> want;
    int64_t freeBefore = 0, needBefore = 0;
    // Pushes until the block size leaves 512. freeBefore and needBefore keep the last push's free
    // room and what it needed: the string, its terminator and one pointer.
    for (int i = 0; l.p->allocSize == 512; ++i) {
        std::string s = "item-" + std::to_string(i);
        freeBefore = l.p->free;
        needBefore = static_cast<int64_t>(s.size()) + 1 + kPtr;
        // Pushing an item of the list itself: the string must survive the rebuild.
        const char *src = i > 0 && i % 5 == 0 ? SzSLIBSzListGet(l.p, i - 1) : s.c_str();
        // Every fifth push repeats the previous item through its pointer into the block. want
        // copies it now, before the push can rebuild the block.
        want.emplace_back(src);
        ASSERT_EQ(SLIBSzListPush(&l.p, src), i);
    }
    // The block grew only when the room left was less than the push needed.
    EXPECT_LT(freeBefore, needBefore); // grown only when the room ran out
    // Growth doubles 512 to 1024.
    EXPECT_EQ(l.p->allocSize, 1024);
    EXPECT_EQ(items(l.p), want);
    expectConsistent(l.p);

    // Removed and replaced strings are dropped by the next rebuild.
    SzSLIBSzListShift(l.p);
    // Shift drops the first item but leaves its string in the block until a rebuild.
    want.erase(want.begin());
    // Expand takes the list, not its address, so its result replaces the holder's pointer by hand;
    // the block doubles again to 2048.
    PSLIBSZLIST bigger = PslSLIBSzListExpand(l.p);
    ASSERT_NE(bigger, nullptr);
    l.p = bigger;
    EXPECT_EQ(l.p->allocSize, 2048);
    EXPECT_EQ(items(l.p), want);
    // After the rebuild the string region holds each live string with its terminator, plus 1 byte
    // for the shared empty string, so the shifted string is gone.
    int64_t live = 1;
    for (const auto &s : want)
        live += static_cast<int64_t>(s.size()) + 1;
    EXPECT_EQ(quor::list::blockEnd(l.p) - l.p->strTop, live);
    expectConsistent(l.p);
}

TEST(List, SortedInsertionIgnoresTheIndex)
{
    List l;
    // In STRCMP mode a push goes to its sorted place and returns that index: "b" at 0, then "a"
    // before it at 0, then "c" at 2.
    SLIBSzListSetSortMode(l.p, SLIBSZLIST_SORT_STRCMP);
    EXPECT_EQ(SLIBSzListPush(&l.p, "b"), 0);
    EXPECT_EQ(SLIBSzListPush(&l.p, "a"), 0);
    EXPECT_EQ(SLIBSzListPush(&l.p, "c"), 2);
    // The index 0 is ignored: "bb" sorts between "b" and "c" and lands at 2.
    EXPECT_EQ(SLIBSzListInsert(&l.p, 0, "bb"), 2);
    EXPECT_EQ(items(l.p), (std::vector<std::string>{"a", "b", "bb", "c"}));
    EXPECT_EQ(SLIBSzListFind(l.p, "bb"), 2);
    // The byte comparison is case sensitive, so "B" is not found.
    EXPECT_EQ(SLIBSzListFind(l.p, "B"), -1);

    List nocase;
    SLIBSzListSetSortMode(nocase.p, SLIBSZLIST_SORT_NOCASE);
    for (const char *s : {"b", "A", "c", "\xc3\xa9t\xc3\xa9"}) // "été" sorts after "c" by collation
        SLIBSzListPush(&nocase.p, s);
    // NOCASE sorts by collation, so "A" comes before "b" and the accented word after "c".
    EXPECT_EQ(items(nocase.p), (std::vector<std::string>{"A", "b", "c", "\xc3\xa9t\xc3\xa9"}));
    EXPECT_EQ(SLIBSzListCaseFind(nocase.p, "B"), 1);
    // CaseFind matches the accented word regardless of case.
    EXPECT_EQ(SLIBSzListCaseFind(nocase.p, "\xc3\x89T\xc3\x89"), 3);
}

TEST(List, TextThatIsNotUtf8KeepsACaseSortedListUsable)
{
    List l;
    for (const char *s : {"\xff", "b", "\xfe\xfe", "a", "\xc3"})
        SLIBSzListPush(&l.p, s);
    // Switching to NOCASE sorts the five strings that are not valid UTF-8 and keeps all of them.
    EXPECT_EQ(SLIBSzListSetSortMode(l.p, SLIBSZLIST_SORT_NOCASE), 0);
    EXPECT_EQ(l.p->count, 5);
    // A push of another invalid byte still succeeds.
    EXPECT_GE(SLIBSzListPush(&l.p, "\x80"), 0);
    // The item is stored and sorted; finding it again fails on the comparison (0x8000).
    // What matters here: sorting and searching never step outside the list.
    EXPECT_EQ(SLIBSzListSet(&l.p, 0, "\xf0\x80"), -1);
    // The Set that returned -1 reports OPERATION_FAILED. The count of 6 and the new string's
    // presence show it was stored anyway.
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OPERATION_FAILED);
    EXPECT_EQ(l.p->count, 6);
    auto all = items(l.p);
    EXPECT_NE(std::find(all.begin(), all.end(), "\xf0\x80"), all.end());
    // Despite the failed comparisons the block still accounts for every byte.
    expectConsistent(l.p);
}

TEST(List, FindAndCaseFindRefuseTheOtherSortMode)
{
    List bytes, nocase;
    SLIBSzListPush(&bytes.p, "x");
    SLIBSzListPush(&nocase.p, "x");
    SLIBSzListSetSortMode(bytes.p, SLIBSZLIST_SORT_STRCMP);
    SLIBSzListSetSortMode(nocase.p, SLIBSZLIST_SORT_NOCASE);
    // The error code is cleared first so each check sees only the code set by the call before it.
    SLIBErrorSetCode(0);
    // Find is refused on a NOCASE list, and CaseFind on a STRCMP list, each with BAD_PARAMETER.
    EXPECT_EQ(SLIBSzListFind(nocase.p, "x"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBSzListCaseFind(bytes.p, "X"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    // Unsorted lists answer both, skipping placeholders.
    List plain;
    // Inserting at 2 into an empty list leaves placeholders at 0 and 1, which both searches skip.
    SLIBSzListInsert(&plain.p, 2, "Mixed");
    // Without sorting, CaseFind ignores case while Find compares bytes, so only CaseFind finds
    // "Mixed".
    EXPECT_EQ(SLIBSzListCaseFind(plain.p, "mIXED"), 2);
    EXPECT_EQ(SLIBSzListFind(plain.p, "mIXED"), -1);
}

TEST(List, ArgumentErrors)
{
    List l;
    SLIBSzListPush(&l.p, "one");
    PSLIBSZLIST none = nullptr;
    // Each failed flag is computed while cases is initialized, so the calls run in the listed
    // order against the same one-item list. Index 1 is out of range because count is 1, and Or
    // flags of 7 are refused.
    struct Case {
        const char *what;
        bool failed;
    } cases[] = {
        {"get NULL list", SzSLIBSzListGet(nullptr, 0) == nullptr},
        {"get index -1", SzSLIBSzListGet(l.p, -1) == nullptr},
        {"get index count", SzSLIBSzListGet(l.p, 1) == nullptr},
        {"insert negative", SLIBSzListInsert(&l.p, -1, "x") == -1},
        {"insert NULL string", SLIBSzListInsert(&l.p, 0, nullptr) == -1},
        {"push NULL list", SLIBSzListPush(&none, "x") == -1},
        {"push NULL address", SLIBSzListPush(nullptr, "x") == -1},
        {"set out of range", SLIBSzListSet(&l.p, 1, "x") == -1},
        {"remove out of range", SzSLIBSzListRemove(l.p, 1) == nullptr},
        {"find NULL", SLIBSzListFind(l.p, nullptr) == -1},
        {"or NULL source", PslSLIBSzListOr(&l.p, nullptr, 0) == nullptr},
        {"or unknown flags", PslSLIBSzListOr(&l.p, l.p, 7) == nullptr},
        {"pack size 0", QUORListDBPack(l.p, 0) == nullptr},
        {"pack NULL", QUORListDBPack(nullptr, 512) == nullptr},
        {"unpack NULL", QUORListDBUnpack(nullptr, 512) == nullptr},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.failed) << c.what;
    }
    // None of the refused calls changed the list: the NULL push sets BAD_PARAMETER and "one" stays
    // the only item.
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBSzListPush(&l.p, nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(items(l.p), (std::vector<std::string>{"one"}));
    List empty;
    SLIBErrorSetCode(0);
    // Popping an empty list returns null with BAD_PARAMETER.
    EXPECT_EQ(SzSLIBSzListPop(empty.p), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(List, RemovalKeepsTheStringUntilRebuilt)
{
    List l;
    for (const char *s : {"a", "b", "c", "d"})
        SLIBSzListPush(&l.p, s);
    int freeBefore = l.p->free;
    // Removal returns a pointer into the block. The item's pointer slot goes back to free room,
    // kPtr bytes, but its string stays where it was.
    const char *removed = SzSLIBSzListRemove(l.p, 1);
    EXPECT_STREQ(removed, "b");
    EXPECT_EQ(l.p->free, freeBefore + kPtr);
    EXPECT_STREQ(SzSLIBSzListShift(l.p), "a");
    EXPECT_STREQ(SzSLIBSzListPop(l.p), "d");
    // Even after Shift and Pop the removed string is still readable, since nothing has rebuilt the
    // block.
    EXPECT_STREQ(removed, "b");
    EXPECT_EQ(items(l.p), (std::vector<std::string>{"c"}));
    expectConsistent(l.p);

    SLIBSzListSetSortMode(l.p, SLIBSZLIST_SORT_STRCMP);
    // RemoveAll frees everything but the header and the marker byte, and it keeps the sort mode.
    SLIBSzListRemoveAll(l.p);
    EXPECT_EQ(l.p->count, 0);
    EXPECT_EQ(l.p->free, l.p->allocSize - kHeader - 1);
    EXPECT_EQ(l.p->sortMode, SLIBSZLIST_SORT_STRCMP);
    expectConsistent(l.p);
}

TEST(List, SetReusesStorageGrowsAndResorts)
{
    List l;
    SLIBSzListPush(&l.p, "first");
    SLIBSzListPush(&l.p, "second");
    const char *stored = l.p->items[0];
    int freeBefore = l.p->free;
    // "1st" fits in the bytes of "first", so Set writes over them: same pointer, same free room.
    EXPECT_EQ(SLIBSzListSet(&l.p, 0, "1st"), 0);
    EXPECT_EQ(l.p->items[0], stored);
    EXPECT_EQ(l.p->free, freeBefore);

    // Fill the block, then a longer replacement must grow it and keep the others.
    while (l.p->free > 40)
        SLIBSzListPush(&l.p, "filler");
    // The "filler" pushes leave at most 40 bytes free, too few for a 100-byte string with its
    // terminator, so this Set must grow the block.
    int before = l.p->count;
    std::string longer(100, 'x');
    // Set returns the item's index, unchanged in an unsorted list, and the growth doubles the
    // block to 1024.
    EXPECT_EQ(SLIBSzListSet(&l.p, 1, longer.c_str()), 1);
    EXPECT_EQ(l.p->allocSize, 1024);
    EXPECT_EQ(l.p->count, before);
    EXPECT_STREQ(SzSLIBSzListGet(l.p, 0), "1st");
    EXPECT_EQ(SzSLIBSzListGet(l.p, 1), longer);
    EXPECT_STREQ(SzSLIBSzListGet(l.p, before - 1), "filler");
    expectConsistent(l.p);

    List sorted;
    SLIBSzListSetSortMode(sorted.p, SLIBSZLIST_SORT_STRCMP);
    for (const char *s : {"b", "d", "f"})
        SLIBSzListPush(&sorted.p, s);
    // In a sorted list Set moves the replaced item to its sorted place, so "zz" goes last at index
    // 2.
    EXPECT_EQ(SLIBSzListSet(&sorted.p, 0, "zz"), 2);
    EXPECT_EQ(items(sorted.p), (std::vector<std::string>{"d", "f", "zz"}));
}

TEST(List, SortModeDropsPlaceholdersOnlyWhenSorting)
{
    List l;
    // Inserting at 3 gives three placeholders before "c", inserting "b" at 0 shifts them along,
    // and pushing "A" makes six items, three of them placeholders.
    SLIBSzListInsert(&l.p, 3, "c");
    SLIBSzListInsert(&l.p, 0, "b");
    SLIBSzListPush(&l.p, "A");
    ASSERT_EQ(l.p->count, 6);
    // Turning sorting on drops the placeholders and sorts the rest without regard to case.
    EXPECT_EQ(SLIBSzListSetSortMode(l.p, SLIBSZLIST_SORT_NOCASE), 0);
    EXPECT_EQ(items(l.p), (std::vector<std::string>{"A", "b", "c"}));
    expectConsistent(l.p);
    // Between the sorted modes the order stays as it is.
    SLIBSzListSetSortMode(l.p, SLIBSZLIST_SORT_STRCMP);
    EXPECT_EQ(items(l.p), (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(l.p->sortMode, SLIBSZLIST_SORT_STRCMP);
}

PSLIBSZLIST makeList(std::initializer_list<const char *> values, int mode = SLIBSZLIST_SORT_NONE)
{
    // Pushes the values unsorted, then sets the mode, so any sorting happens once at the end. The
    // caller owns the result.
    PSLIBSZLIST l = PslSLIBSzListAlloc(0);
    for (const char *v : values)
        SLIBSzListPush(&l, v);
    SLIBSzListSetSortMode(l, mode);
    return l;
}

TEST(List, UnionFollowsTheSortModes)
{
    struct Case {
        const char *what;
        std::initializer_list<const char *> first;
        int firstMode;
        std::initializer_list<const char *> source;
        int sourceMode;
        std::vector<std::string> want;
    } cases[] = {
        {"both unsorted", {"c", "a"}, 0, {"a", "d", "d", "b"}, 0, {"c", "a", "d", "b"}},
        {"first sorted", {"c", "a"}, SLIBSZLIST_SORT_STRCMP, {"b", "a", "e"}, 0, {"a", "b", "c", "e"}},
        {"first nocase", {"B", "a"}, SLIBSZLIST_SORT_NOCASE, {"b", "C"}, SLIBSZLIST_SORT_NOCASE, {"a", "B", "C"}},
        {"source sorted", {"x", "b", "y"}, 0, {"b", "a"}, SLIBSZLIST_SORT_STRCMP, {"x", "y", "a", "b"}},
    };
    // With both lists unsorted, each source item the first lacks is added once, in source order,
    // so "d" appears once. A sorted first list takes new items at their sorted places, and NOCASE
    // treats "b" as already present as "B". With only the source sorted, x and y stay and the
    // source's items follow in its order, "b" included.
    for (const auto &c : cases) {
        List first(makeList(c.first, c.firstMode));
        List source(makeList(c.source, c.sourceMode));
        PSLIBSZLIST result = PslSLIBSzListOr(&first.p, source.p, 0);
        // Or returns the first list and keeps its sort mode.
        EXPECT_EQ(result, first.p) << c.what;
        EXPECT_EQ(items(first.p), c.want) << c.what;
        EXPECT_EQ(first.p->sortMode, c.firstMode) << c.what;
    }

    List first(makeList({"a", "b"}));
    // The placeholders at 2 and 3 stay in first, but they are not copied into the union.
    SLIBSzListInsert(&first.p, 4, "e"); // placeholders at 2 and 3 are dropped first
    List source(makeList({"c"}));
    // SLIBSZLIST_OR_NEW builds a separate list and leaves first with its five items.
    List made(PslSLIBSzListOr(&first.p, source.p, SLIBSZLIST_OR_NEW));
    ASSERT_NE(made.p, nullptr);
    EXPECT_EQ(items(made.p), (std::vector<std::string>{"a", "b", "e", "c"}));
    EXPECT_EQ(first.p->count, 5);
    // Or of a list with itself adds nothing but drops its placeholders.
    EXPECT_EQ(PslSLIBSzListOr(&first.p, first.p, 0), first.p);
    EXPECT_EQ(items(first.p), (std::vector<std::string>{"a", "b", "e"}));

    List bytes(makeList({"a"}, SLIBSZLIST_SORT_STRCMP));
    List nocase(makeList({"b"}, SLIBSZLIST_SORT_NOCASE));
    SLIBErrorSetCode(0);
    // A STRCMP list and a NOCASE list cannot be combined.
    EXPECT_EQ(PslSLIBSzListOr(&bytes.p, nocase.p, 0), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

// Hand-made record of the appliance: a 512-byte list holding "q", "c", a placeholder and
// "xyz", with the stale "c" left behind by replacing "abc" in place.
std::vector<uint8_t> expectedRecord()
{
    // The record is 512 bytes with zeroed free room. Its fields and item offsets are 32-bit
    // big-endian, with offsets counted from the record's start.
    std::vector<uint8_t> r(512, 0);
    const uint8_t header[] = {
        0x00, 0x00, 0x02, 0x00, // allocSize 512
        0x00, 0x00, 0x00, 0x04, // count 4
        0x00, 0x00, 0x01, 0xCD, // free 461 = 501 - 24 - 4 * 4
        0x00, 0x00, 0x00, 0x00, // unsorted
        0x00, 0x00, 0x01, 0xF5, // strTop 501
        0x00, 0x00, 0x01, 0xFF, // emptyMarker 511
        0x00, 0x00, 0x01, 0xFB, // "q" at 507
        0x00, 0x00, 0x01, 0xF9, // "c" at 505
        0x00, 0x00, 0x01, 0xFF, // placeholder
        0x00, 0x00, 0x01, 0xF5, // "xyz" at 501
    };
    std::memcpy(r.data(), header, sizeof header);
    // Strings sit from 501 to the end: "xyz" at 501, "c" at 505, and "q" at 507 written over the
    // start of "abc". The old "c" and its terminator remain at 509 and 510, and the shared empty
    // string is at 511.
    const char strings[] = {'x', 'y', 'z', 0, 'c', 0, 'q', 0, 'c', 0, 0};
    std::memcpy(r.data() + 501, strings, sizeof strings);
    return r;
}

TEST(List, PackedRecordMatchesTheApplianceLayout)
{
    List l;
    // The pushes put "abc" at 507 and "c" at 505. The insert at 3 leaves a placeholder at 2 and
    // stores "xyz" at 501, and Set writes "q" over "abc".
    SLIBSzListPush(&l.p, "abc");
    SLIBSzListPush(&l.p, "c");
    SLIBSzListInsert(&l.p, 3, "xyz");
    SLIBSzListSet(&l.p, 0, "q");
    // Pack writes a heap record of the given size, released here by HeapPtr.
    quor::HeapPtr<uint8_t> rec(static_cast<uint8_t *>(QUORListDBPack(l.p, l.p->allocSize)));
    ASSERT_NE(rec, nullptr);
    std::vector<uint8_t> got(rec.get(), rec.get() + 512);
    EXPECT_EQ(got, expectedRecord());

    std::vector<uint8_t> record = expectedRecord();
    // Unpack rebuilds a list from the record, and the placeholder offset becomes the list's own
    // emptyMarker.
    List back(QUORListDBUnpack(record.data(), static_cast<int>(record.size())));
    ASSERT_NE(back.p, nullptr);
    EXPECT_EQ(items(back.p), (std::vector<std::string>{"q", "c", "", "xyz"}));
    EXPECT_EQ(back.p->items[2], back.p->emptyMarker);
    expectConsistent(back.p);
    // Packing the unpacked list gives the same bytes again.
    quor::HeapPtr<uint8_t> again(static_cast<uint8_t *>(QUORListDBPack(back.p, back.p->allocSize)));
    EXPECT_EQ(std::vector<uint8_t>(again.get(), again.get() + 512), expectedRecord());
    // The unpacked list works as any other.
    EXPECT_GE(SLIBSzListPush(&back.p, "more"), 0);
    // The pushed item lands at index 4, after the four unpacked items.
    EXPECT_EQ(SLIBSzListFind(back.p, "more"), 4);
}

TEST(List, UnpackFitsAFullRecordIntoWiderPointers)
{
    // 40 bytes: header, two offsets, no free room on the appliance.
    std::vector<uint8_t> r(40, 0);
    // Fields: size 40, count 2, free 2, sort mode 1, strTop 34, marker at 39, then items at 36
    // ("ab") and 34 ("c"). That makes 24 + 2 × 4 + 2 + 6 = 40.
    const uint8_t header[] = {0, 0, 0, 40, 0, 0, 0, 2,  0, 0, 0, 2,  0, 0, 0, 1,
                              0, 0, 0, 34, 0, 0, 0, 39, 0, 0, 0, 36, 0, 0, 0, 34};
    std::memcpy(r.data(), header, sizeof header);
    std::memcpy(r.data() + 34, "c\0ab\0", 6);
    // The record has almost no room to spare, yet the unpacked list must still lay out a block
    // that accounts for every byte.
    List l(QUORListDBUnpack(r.data(), 40));
    ASSERT_NE(l.p, nullptr);
    EXPECT_EQ(items(l.p), (std::vector<std::string>{"ab", "c"}));
    EXPECT_EQ(l.p->sortMode, SLIBSZLIST_SORT_STRCMP);
    expectConsistent(l.p);
}

TEST(List, UnpackRefusesRecordsThatPointOutside)
{
    struct Case {
        const char *what;
        std::vector<std::pair<size_t, uint8_t>> bytes;
        int size;
    } cases[] = {
        {"item beyond the block", {{26, 0x02}}, 512},
        {"item below strTop", {{30, 0x00}, {31, 0x30}}, 512},
        {"marker not last", {{23, 0xFE}}, 512},
        {"count too large", {{7, 0x90}}, 512},
        {"record shorter than its size", {}, 500},
        {"strTop inside the offsets", {{18, 0x00}, {19, 0x18}}, 512},
        {"last byte not a terminator", {{511, 'x'}}, 512},
    };
    // Each case patches the good record. Byte 26 raises item 0's offset to 0x2FB, past 512, and
    // bytes 30 and 31 set item 1 to 0x30, below strTop. Byte 23 moves the marker to 510, byte 7
    // makes the count 0x90, and bytes 18 and 19 put strTop at 24, inside the offsets. Size 500 is
    // below the record's own 512.
    for (const auto &c : cases) {
        std::vector<uint8_t> r = expectedRecord();
        for (auto [at, value] : c.bytes)
            r[at] = value;
        SLIBErrorSetCode(0);
        PSLIBSZLIST l = QUORListDBUnpack(r.data(), c.size);
        EXPECT_EQ(l, nullptr) << c.what;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER) << c.what;
        SLIBSzListFree(l);
    }
}

TEST(List, AllocationFailuresLeaveTheListAsItWas)
{
    QUOR_SKIP_WITHOUT_ALLOC_FAIL();
    {
        // A failed first allocation returns null with out of memory.
        quor::test::AllocFailGuard fail(1);
        PSLIBSZLIST l = PslSLIBSzListAlloc(0);
        EXPECT_EQ(l, nullptr);
    }
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);

    List l;
    // Filling until at most 20 bytes are free makes a 64-byte string need growth for both Push and
    // Set.
    while (l.p->free > 20)
        SLIBSzListPush(&l.p, "0123456789");
    PSLIBSZLIST before = l.p;
    std::vector<std::string> want = items(l.p);
    std::string big(64, 'b');
    int rcInsert, rcSet;
    PSLIBSZLIST expanded;
    {
        quor::test::AllocFailGuard fail(1);
        rcInsert = SLIBSzListPush(&l.p, big.c_str());
    }
    EXPECT_EQ(rcInsert, -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
    {
        quor::test::AllocFailGuard fail(1);
        rcSet = SLIBSzListSet(&l.p, 0, big.c_str());
    }
    EXPECT_EQ(rcSet, -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
    {
        quor::test::AllocFailGuard fail(1);
        expanded = PslSLIBSzListExpand(l.p);
    }
    EXPECT_EQ(expanded, nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
    // After three failed growths the holder keeps the same block with the same items, and its
    // accounting is intact.
    EXPECT_EQ(l.p, before);
    EXPECT_EQ(items(l.p), want);
    expectConsistent(l.p);

    void *packed;
    PSLIBSZLIST unpacked;
    std::vector<uint8_t> r = expectedRecord();
    {
        quor::test::AllocFailGuard fail(1);
        // Pack and Unpack each fail with out of memory when their allocation fails.
        packed = QUORListDBPack(l.p, l.p->allocSize);
    }
    EXPECT_EQ(packed, nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
    {
        quor::test::AllocFailGuard fail(1);
        unpacked = QUORListDBUnpack(r.data(), 512);
    }
    EXPECT_EQ(unpacked, nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
}

TEST(List, CheckAndReallocGrowsOnly)
{
    void *p = nullptr;
    int size = 0;
    struct Case {
        const char *what;
        void **pp;
        int *psize;
        int need;
    } bad[] = {
        {"NULL size address", &p, nullptr, 8},
        {"need 0", &p, &size, 0},
        {"need negative", &p, &size, -4},
    };
    // Each bad case returns -1 with BAD_PARAMETER.
    for (const auto &c : bad) {
        SLIBErrorSetCode(0);
        EXPECT_EQ(QUORCheckAndRealloc(c.pp, c.psize, c.need), -1) << c.what;
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER) << c.what;
    }

    // From a null pointer and size 0 the helper allocates need bytes, zeroed, and stores the size.
    ASSERT_EQ(QUORCheckAndRealloc(&p, &size, 16), 0);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(std::memcmp(p, std::string(16, '\0').data(), 16), 0); // a first block is zeroed
    std::memcpy(p, "keep", 5);
    // A smaller need leaves the buffer and size alone.
    EXPECT_EQ(QUORCheckAndRealloc(&p, &size, 8), 0);
    EXPECT_EQ(size, 16);
    // A larger need resizes to exactly 4096 and keeps the contents.
    ASSERT_EQ(QUORCheckAndRealloc(&p, &size, 4096), 0);
    EXPECT_EQ(size, 4096);
    EXPECT_STREQ(static_cast<char *>(p), "keep");

    int zero = 0;
    SLIBErrorSetCode(0);
    // A non-null buffer that claims size 0 is refused.
    EXPECT_EQ(QUORCheckAndRealloc(&p, &zero, 8), -1); // a buffer that claims no size
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);

    if (quor::test::allocFailAvailable()) {
        int rc;
        {
            quor::test::AllocFailGuard fail(1);
            // When the resize fails, the old buffer is released and p is set to null, so the final
            // std::free sees null.
            rc = QUORCheckAndRealloc(&p, &size, 8192);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
        EXPECT_EQ(p, nullptr); // the old buffer is released
    }
    std::free(p);
}

} // namespace
