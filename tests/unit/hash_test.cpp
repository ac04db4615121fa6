/*
 * Unit tests for the string hash: they check the key hash and home slot, linear probing past
 * deleted slots, growth of the slot array and of the string area with exact sizes, in-place value
 * replacement, enumeration, clearing, and failures on bad arguments or failed allocation. Each
 * test owns its table through the Hash holder and passes &holder.p to SLIBSzHashSetValue, because
 * a set that grows the table can leave a different block there. Lookups and removals take the
 * pointer itself. home recomputes the slot a key starts probing at, and collidingKeys uses it to
 * find keys that must probe past one another.
 */
#include <quor/error.h>
#include <quor/hash.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hash/hash_internal.h"
#include "support/alloc_fail.h"

namespace {

// Owns the hash; &holder.p is what SLIBSzHashSetValue takes.
struct Hash {
    PSLIBSZHASH p;
    // The default allocation asks for size 0, which the tests below expect to give 31 slots and a
    // 512-byte string area.
    explicit Hash(PSLIBSZHASH h = PshSLIBSzHashAlloc(0)) : p(h) {}
    ~Hash() { SLIBSzHashFree(p); }
    // Copying is deleted so two holders never free the same block.
    Hash(const Hash &) = delete;
    Hash &operator=(const Hash &) = delete;
};

// Home slot of a key: its keyHash modulo the current slot count, so the answer changes once the
// table grows. For example, "abcde" starts at (0x61626364 + 0x65000000) modulo 31.
int home(const SLIBSZHASH *h, const std::string &key)
{
    return static_cast<int>(quor::hash::keyHash(key.c_str()) % static_cast<uint32_t>(h->slotCount));
}

// Keys other than `key` that start probing at the same slot.
std::vector<std::string> collidingKeys(const SLIBSZHASH *h, const std::string &key, size_t n)
{
    std::vector<std::string> out;
    // Tries "k0", "k1" and so on in order until n matches are found. The same table and key always
    // give the same list, and a call with a larger n extends an earlier one, which the fourth key
    // below relies on.
    for (int i = 0; out.size() < n; ++i) {
        std::string k = "k" + std::to_string(i);
        if (k != key && home(h, k) == home(h, key))
            out.push_back(k);
    }
    return out;
}

TEST(Hash, KeyHashSumsBigEndianGroupsOfUnsignedBytes)
{
    struct Case {
        const char *key;
        uint32_t want;
    } cases[] = {
        {"", 0},
        {"a", 0x61000000},
        {"abcd", 0x61626364},
        {"abcde", 0x61626364u + 0x65000000u},
        {"\xff\xff\xff\xff\x01", 0x00FFFFFF}, // wraps modulo 2^32
        {"\x80", 0x80000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(quor::hash::keyHash(c.key), c.want) << c.key;

    Hash h;
    EXPECT_EQ(h.p->slotCount, 31);
    EXPECT_EQ(h.p->strAreaSize, 512);
    // A set returns the slot the key landed in; in an empty table that is the home slot, the hash
    // of "abcde" modulo 31.
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, "abcde", "v"), static_cast<int>((0x61626364u + 0x65000000u) % 31));
    // The empty key hashes to 0, so it lands in slot 0 and is stored and found like any other key.
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, "", "empty key"), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, ""), "empty key");
}

TEST(Hash, SlotsGrowBeforeAQuarterIsLeft)
{
    // With 64 KiB of string room the string area never has to grow, so every change in slotCount
    // comes from the slot rule.
    Hash h(PshSLIBSzHashAlloc(1 << 16)); // string room to spare: only the slots grow
    std::map<std::string, std::string> want;
    auto add = [&](int i) {
        std::string k = "key" + std::to_string(i), v = "value" + std::to_string(i);
        want[k] = v;
        return SLIBSzHashSetValue(&h.p, k.c_str(), v.c_str());
    };
    // The check is made before the new key goes in. After 23 entries, 8 free slots give 8 × 4 =
    // 32, not below 31, so the 24th set does not grow. After 24 entries, 7 free give 28 and the
    // 25th set does.
    for (int i = 0; i < 24; ++i)
        ASSERT_GE(add(i), 0);
    EXPECT_EQ(h.p->slotCount, 31);
    EXPECT_EQ(h.p->entryCount, 24);
    ASSERT_GE(add(24), 0); // 7 of 31 free is below a quarter
    EXPECT_EQ(h.p->slotCount, 119);
    // From 25 to 89 entries the 119 slots keep at least 30 free, and 30 × 4 = 120 is not below
    // 119. At 90 entries, 29 free give 116, so the 91st set grows the table to 471.
    for (int i = 25; i < 90; ++i)
        ASSERT_GE(add(i), 0);
    EXPECT_EQ(h.p->slotCount, 119);
    ASSERT_GE(add(90), 0); // 29 of 119 free
    EXPECT_EQ(h.p->slotCount, 471);
    EXPECT_EQ(h.p->entryCount, 91);
    // Every key must still map to its value after two rehashes into larger slot arrays.
    for (const auto &[k, v] : want)
        EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, k.c_str()), v.c_str()) << k;
}

TEST(Hash, StringAreaGrowsByTheAverageEntry)
{
    Hash h;
    std::string big(600, 'v');
    // Empty hash: the average is the size asked, 1 + 600 + 2 bytes.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "k", big.c_str()), 0);
    // The expected size is the current area plus (slotCount − entryCount) × average entry plus the
    // size asked. With no entries the average is the size asked itself, so 31 × 603 + 512 + 603 =
    // 19808.
    EXPECT_EQ(h.p->strAreaSize, 31 * 603 + 512 + 603);
    EXPECT_EQ(h.p->slotCount, 31);
    int area = h.p->strAreaSize;
    EXPECT_EQ(h.p->strFree, area - 603);

    // Exactly the free room is not enough: growth needs strFree greater than the store.
    std::string fill(static_cast<size_t>(h.p->strFree - 3), 'f');
    // Key "x" takes 2 bytes, and fill plus its terminator takes strFree − 2, so the set asks for
    // exactly strFree bytes, which must still trigger growth.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "x", fill.c_str()), 0);
    // With one entry the average is area / 1 and 30 slots are free, so the area becomes 30 × area
    // + area + the asked size.
    EXPECT_EQ(h.p->strAreaSize, 30 * (area / 1) + area + static_cast<int>(fill.size()) + 3);
    // Both strings must have been copied intact into the new, larger string area.
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "k"), big);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "x"), fill);
}

TEST(Hash, RemovedSlotsKeepLaterProbesWorking)
{
    Hash h;
    std::string first = "first";
    // The colliding keys are found while the table has 31 slots, and no set in this test grows it,
    // so their homes stay valid.
    auto others = collidingKeys(h.p, first, 2);
    int slotFirst = SLIBSzHashSetValue(&h.p, first.c_str(), "1");
    int slotSecond = SLIBSzHashSetValue(&h.p, others[0].c_str(), "2");
    EXPECT_EQ(slotFirst, home(h.p, first));
    // The second key shares the home slot, which is taken, so probing puts it in the next slot,
    // wrapping at 31.
    EXPECT_EQ(slotSecond, (slotFirst + 1) % 31);

    // Removal returns the stored value and leaves a deleted slot that lookups probe past, so
    // others[0], one slot further, is still found.
    EXPECT_STREQ(SzSLIBSzHashRemoveKey(h.p, first.c_str()), "1");
    EXPECT_EQ(h.p->entryCount, 1);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, first.c_str()), nullptr);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, others[0].c_str()), "2");
    // A second removal of the same key finds nothing and returns null.
    EXPECT_EQ(SzSLIBSzHashRemoveKey(h.p, first.c_str()), nullptr);

    // A new key whose home is the deleted slot goes to the first keyless slot after it; the
    // home slot is taken only when empty. The existing key is still found.
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, others[1].c_str(), "3"), (slotFirst + 2) % 31);
    // Setting an existing key replaces its value in its own slot and adds no entry.
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, others[0].c_str(), "two"), slotSecond);
    EXPECT_EQ(h.p->entryCount, 2);
    // The first key back after its removal: again not in its deleted home slot.
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, first.c_str(), "1"), (slotFirst + 3) % 31);
    // A deleted slot after the home is the first keyless one seen.
    EXPECT_STREQ(SzSLIBSzHashRemoveKey(h.p, others[0].c_str()), "two");
    // With n = 3 the first two keys are others[0] and others[1] again, so index 2 is a new key
    // with the same home.
    std::string fourth = collidingKeys(h.p, first, 3)[2];
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, fourth.c_str(), "4"), slotSecond);

    // A one-slot table whose only slot is deleted still takes a key.
    Hash one(PshSLIBSzHashAllocEx(1, 64));
    // In a one-slot table every key's home is slot 0. After "a" is removed, the deleted slot is
    // the only one, and the set must still place "b" there.
    ASSERT_EQ(SLIBSzHashSetValue(&one.p, "a", "1"), 0);
    EXPECT_STREQ(SzSLIBSzHashRemoveKey(one.p, "a"), "1");
    EXPECT_EQ(SLIBSzHashSetValue(&one.p, "b", "2"), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(one.p, "b"), "2");
}

TEST(Hash, ReplacingAValueReusesItsStorageWhenItFits)
{
    Hash h;
    SLIBSzHashSetValue(&h.p, "key", "long value");
    const char *stored = SzSLIBSzHashGetValue(h.p, "key");
    int strFree = h.p->strFree;
    // "short" fits in the bytes that held "long value", so it is written over them: the pointer
    // stays the same and strFree does not change.
    EXPECT_GE(SLIBSzHashSetValue(&h.p, "key", "short"), 0);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "key"), stored);
    EXPECT_STREQ(stored, "short");
    EXPECT_EQ(h.p->strFree, strFree);
    EXPECT_EQ(h.p->entryCount, 1);

    // The longer value needs a new copy. strFree drops by its 26 characters plus the terminator,
    // 27, so the key is not copied again.
    EXPECT_GE(SLIBSzHashSetValue(&h.p, "key", "a longer value than before"), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "key"), "a longer value than before");
    EXPECT_EQ(h.p->strFree, strFree - 27);
    EXPECT_EQ(h.p->entryCount, 1);
}

TEST(Hash, EnumerationRemoveAllAndArgumentErrors)
{
    Hash h;
    for (const char *k : {"one", "two", "three"})
        SLIBSzHashSetValue(&h.p, k, k);
    PSLIBSZLIST keys = PslSLIBSzListAlloc(0);
    // EnumKey appends each key to the list and returns the count.
    EXPECT_EQ(SLIBSzHashEnumKey(h.p, &keys), 3);
    ASSERT_EQ(keys->count, 3);
    // Slot order.
    for (int i = 1; i < 3; ++i)
        EXPECT_LT(home(h.p, SzSLIBSzListGet(keys, i - 1)), home(h.p, SzSLIBSzListGet(keys, i)));
    // A null list address only counts the keys. An address holding a null list is refused with -1,
    // as is a null hash.
    EXPECT_EQ(SLIBSzHashEnumKey(h.p, nullptr), 3);
    SLIBSzListFree(keys);
    PSLIBSZLIST none = nullptr;
    EXPECT_EQ(SLIBSzHashEnumKey(h.p, &none), -1);
    EXPECT_EQ(SLIBSzHashEnumKey(nullptr, nullptr), -1);

    // RemoveAll empties the table and gives back the whole string area, yet the table stays usable
    // for new keys.
    EXPECT_EQ(SLIBSzHashRemoveAll(h.p), 0);
    EXPECT_EQ(h.p->entryCount, 0);
    EXPECT_EQ(h.p->strFree, h.p->strAreaSize);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "two"), nullptr);
    EXPECT_EQ(SLIBSzHashEnumKey(h.p, nullptr), 0);
    EXPECT_GE(SLIBSzHashSetValue(&h.p, "two", "again"), 0);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "two"), "again");

    // NULL arguments fail without touching the error record.
    SLIBErrorSetCode(0x4000);
    PSLIBSZHASH noHash = nullptr;
    EXPECT_EQ(SLIBSzHashSetValue(&noHash, "k", "v"), -1);
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, nullptr, "v"), -1);
    EXPECT_EQ(SLIBSzHashSetValue(&h.p, "k", nullptr), -1);
    EXPECT_EQ(SzSLIBSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(SzSLIBSzHashRemoveKey(h.p, nullptr), nullptr);
    EXPECT_EQ(SLIBErrorGet(), 0x4000);
    // A table of zero slots is refused.
    EXPECT_EQ(PshSLIBSzHashAllocEx(0, 64), nullptr);
}

TEST(Hash, TinyTablesStillGrow)
{
    // One slot and a 16-byte string area: ten sets must grow both stores more than once.
    Hash h(PshSLIBSzHashAllocEx(1, 16));
    ASSERT_NE(h.p, nullptr);
    for (int i = 0; i < 10; ++i)
        ASSERT_GE(SLIBSzHashSetValue(&h.p, std::to_string(i).c_str(), "v"), 0) << i;
    EXPECT_EQ(h.p->entryCount, 10);
    EXPECT_GT(h.p->slotCount, 10);
}

TEST(Hash, ValuesFromTheHashItselfSurviveGrowth)
{
    Hash h;
    std::string v(300, 'x');
    SLIBSzHashSetValue(&h.p, "src", v.c_str());
    // Both stores need more room; key and value point into the block being replaced.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, "copy", SzSLIBSzHashGetValue(h.p, "src")), 0);
    const char *key = nullptr;
    // Finds the stored key through the slot array, so the next set passes the hash's own copy of
    // the key.
    for (int i = 0; i < h.p->slotCount; ++i)
        if (h.p->slots[i].key && std::string(h.p->slots[i].key) == "src")
            key = h.p->slots[i].key;
    ASSERT_NE(key, nullptr);
    std::string longer(5000, 'y');
    // A 5000-byte value forces another growth while the key argument still points into the old
    // string area.
    ASSERT_GE(SLIBSzHashSetValue(&h.p, key, longer.c_str()), 0);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "copy"), v);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "src"), longer);
}

TEST(Hash, FailedGrowthLeavesTheHashAsItWas)
{
    QUOR_SKIP_WITHOUT_ALLOC_FAIL();
    Hash h;
    // 24 entries bring the table to the edge of the slot rule, so the next set has to allocate.
    for (int i = 0; i < 24; ++i)
        SLIBSzHashSetValue(&h.p, ("key" + std::to_string(i)).c_str(), "v");
    PSLIBSZHASH before = h.p;
    int rc;
    PSLIBSZHASH fresh;
    {
        // Inside this scope the growth's allocation is expected to fail. The set returns -1 with
        // out of memory, and the holder keeps the old block, count and contents.
        quor::test::AllocFailGuard fail(1);
        rc = SLIBSzHashSetValue(&h.p, "one more", "v");
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(h.p, before);
    EXPECT_EQ(h.p->entryCount, 24);
    EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "one more"), nullptr);
    EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "key23"), "v");
    {
        quor::test::AllocFailGuard fail(1);
        // Allocating a fresh table fails the same way and returns null.
        fresh = PshSLIBSzHashAlloc(0);
    }
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_OUT_OF_MEMORY);
}

} // namespace
