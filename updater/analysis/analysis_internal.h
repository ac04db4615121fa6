// Pieces of the analysis shared by its operations and its tests.
#pragma once

#include <cstdint>

namespace updt {

// Decimal value of the leading digits of a version text; 0 when it does not start with one.
int64_t VersionNumber(const char *sz);

// One of the first-generation model identifiers, ignoring case.
bool IsFirstGenerationModel(const char *szUnique);

} // namespace updt
