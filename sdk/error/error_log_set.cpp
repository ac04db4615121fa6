#include <quor/error.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>

// The text is written as it stands, never used as a format: messages may carry "%".
extern "C" int SLIBErrorLogSet(const char *path, const char *text)
{
    if (!path || !text) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    std::FILE *fp = std::fopen(path, "a+");
    if (!fp) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    size_t len = std::strlen(text);
    bool written = std::fwrite(text, 1, len, fp) == len && std::fputc('\n', fp) != EOF && std::fflush(fp) == 0;
    if (written)
        fsync(fileno(fp));
    std::fclose(fp);
    if (!written) {
        QUOR_ERR(QUOR_ERR_FILE_WRITE_FAILED);
        return -1;
    }
    return 0;
}
