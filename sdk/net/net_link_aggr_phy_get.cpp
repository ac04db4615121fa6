/*
 * Replaces a list's contents with the slave names read from the bond's sysfs slaves file, and
 * returns how many there are, or -1.
 */
#include <quor/error.h>
#include <quor/list.h>
#include <quor/net.h>

#include <string>

#include "net/net_internal.h"

extern "C" int SLIBNetLinkAggrPhyGet(const char *szBond, PSLIBSZLIST *ppList)
{
    if (!quor::NetIfNameValid(szBond) || !ppList || !*ppList) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return -1;
    }
    std::string path = std::string("/sys/class/net/") + szBond + "/bonding/slaves";
    std::string line;
    if (quor::NetReadFirstLine(path.c_str(), line) != 0)
        return -1;
    // The list is emptied only after the read succeeded, so a failed read leaves it as it was.
    SLIBSzListRemoveAll(*ppList);
    for (const std::string &name : quor::NetSplitSlaves(line.c_str()))
        if (SLIBSzListPush(ppList, name.c_str()) < 0)
            return -1;
    return (*ppList)->count;
}
