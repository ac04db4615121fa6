/*
 * Returns 1 when the name store holds the given key, else 0 with an error set. When an output
 * buffer is given, it receives the stored line's name field, the text before the first colon. A
 * name that would not fit with its NUL is treated as a bad record.
 */
#include <quor/error.h>
#include <quor/group.h>

#include <cstring>

#include "group_internal.h"

using namespace quor::group;

extern "C" int QUORGroupDBCheckExists(PGroupDb pGroupDb, const char *szName, int cbName, char *szNameOut, int cbNameOut)
{
    if (!pGroupDb || !pGroupDb->pGRPName || !szName || cbName <= 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return 0;
    }
    Buf line;
    if (QUORBDbGet(pGroupDb->pGRPName, szName, cbName, &line.p, &line.cb) < 0) {
        if (SLIBErrorGet() == QUOR_ERR_NOT_FOUND)
            QUOR_ERR(QUOR_ERR_GROUP_NOT_FOUND);
        return 0;
    }
    if (!szNameOut)
        return 1;
    std::string_view text = line.view();
    std::size_t colon = text.find(':');
    if (cbNameOut <= 0 || colon == std::string_view::npos || colon >= static_cast<std::size_t>(cbNameOut)) {
        QUOR_ERR(QUOR_ERR_BAD_RECORD_FORMAT);
        return 0;
    }
    std::memcpy(szNameOut, text.data(), colon);
    szNameOut[colon] = '\0';
    return 1;
}
