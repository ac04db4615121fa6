/*
 * Frees a string with the C allocator. A null pointer is allowed, as with free.
 */
#include <quor/str.h>

#include <cstdlib>

extern "C" void SLIBStrFree(char *szValue)
{
    std::free(szValue);
}
