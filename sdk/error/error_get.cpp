/*
 * Returns the code, file and line last stored in the error record.
 */
#include <quor/error.h>

#include "error_record.h"

extern "C" int SLIBErrorGet(void)
{
    return quor::error::record().code;
}
extern "C" const char *SLIBErrorGetFile(void)
{
    return quor::error::record().file;
}
extern "C" int SLIBErrorGetLine(void)
{
    return quor::error::record().line;
}
