/*
 * Sets only the code, with no file or line; the stack is still captured.
 */
#include <quor/error.h>

#include "error_record.h"

extern "C" void SLIBErrorSetCode(int code)
{
    SLIBErrorSet(code, nullptr, 0);
}
