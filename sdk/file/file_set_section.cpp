/*
 * Rewrites the sections named oldName from the hash under newName, through SLIBFileModifySection
 * with the write flag; a null hash is refused.
 */
#include <quor/error.h>
#include <quor/file.h>

extern "C" int ErrSLIBFileSetSection(const char *file, const char *oldName, const char *newName, PSLIBSZHASH hash,
                                     const char *format)
{
    if (!hash) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    return SLIBFileModifySection(file, oldName, newName, hash, 1, format);
}
