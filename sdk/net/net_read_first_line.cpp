/*
 * Reads the first line of a file into a string, line end included, opening the file close-on-exec.
 * With raise false, a failure returns -1 without setting the error.
 */
#include <quor/error.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "net/net_internal.h"
#include "internal/owned.h"

namespace quor {

int NetReadFirstLine(const char *szPath, std::string &line, bool raise)
{
    quor::Owned<FILE, fclose> fp(std::fopen(szPath, "re"));
    if (!fp) {
        if (raise)
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&buf, &cap, fp.get());
    // End of file with no error is not a failure: an empty file gives an empty line and 0.
    bool failed = n < 0 && std::ferror(fp.get());
    line.assign(n > 0 ? buf : "", n > 0 ? static_cast<size_t>(n) : 0);
    std::free(buf);
    if (failed) {
        if (raise)
            QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
        return -1;
    }
    return 0;
}

} // namespace quor
