/*
 * The hash is one heap block, so a single free releases its slots and strings.
 */
#include <quor/hash.h>

#include <cstdlib>

extern "C" void SLIBSzHashFree(PSLIBSZHASH pHash)
{
    std::free(pHash);
}
