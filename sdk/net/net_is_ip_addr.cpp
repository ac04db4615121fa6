#include <quor/error.h>
#include <quor/net.h>

extern "C" int SLIBNetIsIPAddr(const char *sz)
{
    int n[4];
    if (SLIBNetSepIP(sz, n) != 4)
        return 0;
    // Class A to C unicast, no loopback net, no broadcast host; signed parts are not addresses.
    bool ok = n[0] >= 1 && n[0] <= 223 && n[0] != 127 && n[1] >= 0 && n[1] <= 255 && n[2] >= 0 && n[2] <= 255 &&
              n[3] >= 0 && n[3] < 255;
    if (!ok) {
        QUOR_ERR(QUOR_ERR_BAD_IP_ADDRESS);
        return 0;
    }
    return 1;
}
