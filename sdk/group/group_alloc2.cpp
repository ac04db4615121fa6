/*
 * Builds a group record in one contiguous block: header, a NULL-terminated member pointer array,
 * then the name and member strings. Members that are null, empty or "nobody" in any case are
 * dropped. The existing block is reused when large enough and grown with realloc otherwise. For
 * that reason, inputs pointing into the old block are refused first: realloc could free them, and
 * an in-place copy would overwrite them.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "group_internal.h"

namespace {

// Compares addresses as integers against the block's recorded size; a null pointer or null block
// is never inside.
bool inside(const void *p, const GroupRecord *block)
{
    if (!p || !block)
        return false;
    auto a = reinterpret_cast<std::uintptr_t>(p);
    auto b = reinterpret_cast<std::uintptr_t>(block);
    return a >= b && a < b + static_cast<std::uintptr_t>(block->cbSize);
}

bool kept(const char *member)
{
    return member && *member && strcasecmp(member, "nobody") != 0;
}

} // namespace

// Layout: header, member pointers (NULL-terminated), then the name and the members, each
// with its NUL.
extern "C" int QUORGroupAlloc2(PGroupRecord *ppGroup, const char *szName, int gid, const char *const *rgszMembers)
{
    if (!ppGroup || !szName) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PGroupRecord old = *ppGroup;
    if (inside(szName, old) || inside(rgszMembers, old)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    std::size_t count = 0, cbStr = std::strlen(szName) + 1;
    for (std::size_t i = 0; rgszMembers && rgszMembers[i]; ++i) {
        if (inside(rgszMembers[i], old)) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return -1;
        }
        if (!kept(rgszMembers[i]))
            continue;
        ++count;
        cbStr += std::strlen(rgszMembers[i]) + 1;
    }
    // Example: name "staff" with members "ann" and "bo" gives count 2 and cbStr 6+4+3=13, so
    // cbNeed is the header plus 3 pointers plus 13 bytes.
    std::size_t cbNeed = sizeof(GroupRecord) + (count + 1) * sizeof(char *) + cbStr;
    if (cbNeed > 0x7FFFFFFF) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    PGroupRecord g = old;
    if (!g || static_cast<std::size_t>(g->cbSize) < cbNeed) {
        g = static_cast<PGroupRecord>(std::realloc(old, cbNeed));
        if (!g) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        // A reused block keeps its recorded, possibly larger, size; only a reallocated one takes
        // cbNeed.
        g->cbSize = static_cast<int>(cbNeed);
        *ppGroup = g;
    }
    int cbSize = g->cbSize;
    char **members = reinterpret_cast<char **>(g + 1);
    char *str = reinterpret_cast<char *>(members + count + 1);
    std::size_t n = std::strlen(szName) + 1;
    std::memcpy(str, szName, n);
    g->szName = str;
    str += n;
    std::size_t k = 0;
    for (std::size_t i = 0; rgszMembers && rgszMembers[i]; ++i) {
        if (!kept(rgszMembers[i]))
            continue;
        n = std::strlen(rgszMembers[i]) + 1;
        std::memcpy(str, rgszMembers[i], n);
        members[k++] = str;
        str += n;
    }
    members[k] = nullptr;
    g->ppMembers = members;
    g->gid = gid;
    g->type = quor::group::type_of(g->szName);
    g->cbSize = cbSize;
    return 0;
}
