/*
 * Makes a string hash with the default slot count and at least kMinStrArea bytes of string area.
 */
#include <quor/hash.h>

#include "hash_internal.h"

extern "C" PSLIBSZHASH PshSLIBSzHashAlloc(int cbStr)
{
    using namespace quor::hash;
    return PshSLIBSzHashAllocEx(kDefaultSlots, cbStr < kMinStrArea ? kMinStrArea : cbStr);
}
