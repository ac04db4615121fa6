// A first look at the project until the simulated unit runs a whole update.
#include <quor/error.h>

#include <cstdio>

int main()
{
    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    std::printf("toolkit error record: quorerr=[0x%04X] raised in %s line %d\n", SLIBErrorGet(),
                SLIBErrorGetFile(), SLIBErrorGetLine());
    return 0;
}
