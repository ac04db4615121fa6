// get_key_value FILE KEY
//
// Prints the value of KEY in the key/value file FILE on one line and exits 0. Prints nothing
// and exits 1 when the key is absent (or has no value), the file cannot be read, or the
// arguments are wrong. Scripts and the library read it through a pipe, so standard output
// carries the value and nothing else.
#include <quor/file.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: get_key_value FILE KEY\n");
        return 1;
    }
    int need = SLIBFileGetKeyValue(argv[1], argv[2], nullptr, 0, 0);
    if (need < 1)
        return 1;
    char *value = static_cast<char *>(std::malloc(static_cast<std::size_t>(need)));
    if (!value)
        return 1;
    // The file may change between measuring and reading; a changed size simply fails.
    int got = SLIBFileGetKeyValue(argv[1], argv[2], value, need, 0);
    int status = 1;
    if (got >= 1 && std::printf("%s\n", value) >= 0 && std::fflush(stdout) == 0)
        status = 0;
    std::free(value);
    return status;
}
