// The texts of the local destination types ("dest_type").
#pragma once

#include <cstring>

namespace quor::backup {

inline constexpr const char *kDestTypes[] = {"internal", "usb", "esata", "usbbkp", "esatabkp"};
inline constexpr int kDestTypeCount = 5;

// Exact, case-sensitive; -1 for an absent or unknown text.
inline int dest_type_of(const char *text)
{
    for (int i = 0; text && i < kDestTypeCount; ++i)
        if (std::strcmp(text, kDestTypes[i]) == 0)
            return i;
    return -1;
}

// The text written for a type; empty outside 0 to 4.
inline const char *dest_type_text(int type)
{
    return type >= 0 && type < kDestTypeCount ? kDestTypes[type] : "";
}

} // namespace quor::backup
