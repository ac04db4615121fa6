#include <quor/error.h>
#include <quor/share.h>

#include <cstdlib>
#include <cstring>

namespace {

// A line end in any text would end the key in the written configuration and let the rest
// of the text start keys or sections of its own.
// The SMB configuration has one line per value, and a backslash at the end of a line joins
// the next one to it: a value that ends in one cannot be written so that it reads back as it
// was.
bool has_line_end(const char *s)
{
    std::size_t n = s ? std::strlen(s) : 0;
    return s && (std::strpbrk(s, "\r\n") != nullptr || (n > 0 && s[n - 1] == '\\'));
}

} // namespace

// Layout: header, then the strings from the end of the block backwards (name last).
extern "C" PShareRecord QUORShareAlloc(const ShareRecord *pShare)
{
    if (!pShare || !pShare->szName || !pShare->szPath || pShare->fType < 0 || pShare->browseable < 0 ||
        pShare->ftpDisable < 0) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    const char *text[6] = {pShare->szName,         pShare->szComment,   pShare->szPath,
                           pShare->szInvalidUsers, pShare->szWriteList, pShare->szReadList};
    std::size_t cbStr = 0;
    for (const char *&s : text) {
        if (!s)
            s = "";
        if (has_line_end(s)) {
            QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
            return nullptr;
        }
        cbStr += std::strlen(s) + 1;
    }
    if (!QUORShareNameIsValid(pShare->szName)) {
        QUOR_ERR(QUOR_ERR_BAD_SHARE_NAME);
        return nullptr;
    }
    if (pShare->szPath[0] != '/') {
        QUOR_ERR(QUOR_ERR_BAD_PATH);
        return nullptr;
    }
    std::size_t cb = sizeof(ShareRecord) + cbStr;
    if (cb > 0x7FFFFFFF) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return nullptr;
    }
    PShareRecord r = static_cast<PShareRecord>(std::malloc(cb));
    if (!r) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    char *top = reinterpret_cast<char *>(r) + cb;
    char **fields[6] = {&r->szName, &r->szComment, &r->szPath, &r->szInvalidUsers, &r->szWriteList, &r->szReadList};
    for (int i = 0; i < 6; ++i) {
        std::size_t n = std::strlen(text[i]) + 1;
        top -= n;
        std::memcpy(top, text[i], n);
        *fields[i] = top;
    }
    r->fType = pShare->fType;
    r->browseable = pShare->browseable;
    r->ftpDisable = pShare->ftpDisable;
    r->cbAlloc = static_cast<int>(cb);
    r->cbSize = static_cast<int>(cb);
    return r;
}
