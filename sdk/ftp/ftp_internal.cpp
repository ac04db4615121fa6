/*
 * Implements the helpers the FTP list operations share: name checks, case-insensitive lookups of
 * unterminated views, and the parsing of host-access lines down to their client field.
 */
#include "ftp/ftp_internal.h"

#include <cstring>
#include <string>

#include "internal/file_text.h"

namespace quor::ftp {

bool names_ok(const SLIBSZLIST *list)
{
    for (int i = 0; i < list->count; ++i) {
        const char *name = SzSLIBSzListGet(list, i);
        if (name && std::strpbrk(name, "\r\n"))
            return false;
    }
    return true;
}

int case_find(const SLIBSZLIST *list, std::string_view name)
{
    return SLIBSzListCaseFind(list, std::string(name).c_str());
}

bool deny_client(std::string_view line, std::string_view &client)
{
    line = quor::file::trim(quor::file::c_view(line));
    if (line.empty() || line.front() == '#')
        return false;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view rest = line.substr(colon + 1);
    client = quor::file::trim(rest.substr(0, rest.find(':')));
    return true;
}

} // namespace quor::ftp
