#include <quor/error.h>
#include <quor/file.h>

#include <string_view>

#include "internal/file_rewrite.h"
#include "internal/file_text.h"

namespace {

constexpr char kDefaultFormat[] = "%s=%s\n";

} // namespace

extern "C" int SLIBFileSetKeyValue(const char *file, const char *key, const char *value, const char *format)
{
    if (!file || !key || !value || quor::file::has_line_end(key) || quor::file::has_line_end(value)) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    if (!format)
        format = kDefaultFormat;

    quor::file::Rewrite rw(QUOR_ERR_FILE_WRITE_FAILED);
    if (rw.open(file) < 0) {
        if (!rw.missing())
            return -1;
        // Only a file that does not exist is created; one that merely cannot be read is
        // never replaced. The new file gets the default creation mode, as from fopen "w".
        if (rw.create(file, quor::file::Rewrite::kDefaultMode, true, false) < 0 || rw.format(format, key, value) < 0 ||
            rw.commit() < 0)
            return -1;
        return 1;
    }

    const std::string_view wanted(key);
    bool replaced = false;
    std::string_view line;
    bool candidate;
    int r;
    while ((r = rw.nextPiece(wanted, line, candidate)) > 0) {
        if (!candidate || !quor::file::key_line_matches(line, wanted)) {
            if (rw.copy(line) < 0)
                return -1;
            continue;
        }
        if (replaced)
            continue; // later lines of the key are dropped
        quor::file::KeyLine kl;
        quor::file::split_key_line(line, kl);
        quor::file::TextCopy keyText;
        if (!keyText.assign(kl.keyText)) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (rw.format(format, keyText.text, value) < 0)
            return -1;
        replaced = true;
    }
    if (r < 0)
        return -1;
    if (!replaced && (rw.endLine() < 0 || rw.format(format, key, value) < 0))
        return -1;
    return rw.commit() < 0 ? -1 : 1;
}
