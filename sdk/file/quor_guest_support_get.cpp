#include <quor/file.h>

#include <cstring>

namespace {

constexpr char kDefaultsFile[] = "/etc.defaults/quorinfo.conf";
constexpr char kGuestSupportKey[] = "guestsupport";

// -1 until the first call; the factory settings do not change while a program runs.
int gGuestSupport = -1;

} // namespace

extern "C" int QUORGuestSupportGet(void)
{
    if (gGuestSupport < 0) {
        char value[32] = {};
        int r = SLIBFileGetKeyValue(kDefaultsFile, kGuestSupportKey, value, sizeof value, 0);
        gGuestSupport = (r > 0 && std::strcmp(value, "no") == 0) ? 0 : 1;
    }
    return gGuestSupport;
}
