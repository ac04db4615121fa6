/*
 * Tells whether a model identifier is one of four first-generation models, ignoring case.
 */
#include "updater/analysis/analysis_internal.h"

#include <strings.h>

namespace updt {

bool IsFirstGenerationModel(const char *szUnique)
{
    static const char *const rgModels[] = {
        "marpeco_ixp420_1hd",
        "quorvane_ixp420_1hd",
        "quorvane_powerpc_q90r+_1hd",
        "marpeco_powerpc_1hd",
    };
    // Each comparison is of whole strings, so a longer identifier does not match.
    for (const char *szModel : rgModels)
        if (strcasecmp(szUnique, szModel) == 0)
            return true;
    return false;
}

} // namespace updt
