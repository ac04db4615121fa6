// The backup set reader on arbitrary files: every set it returns carries a name that a header
// can hold, and a set it read is written back and read again with the same values.
#include <cstring>
#include <fstream>

#include <quor/backup.h>

#include "fuzz_input.h"
#include "svc_fixed_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    if (!PrivateEtc())
        return 0;
    const std::string body(reinterpret_cast<const char *>(data), size);
    std::ofstream(QUOR_NETBKP_CONF, std::ios::binary | std::ios::trunc) << body;
    void **sets = nullptr;
    int n = QUORBackupConfGetAll(BACKUP_TYPE_NETBKP, &sets);
    Check(n <= 0 ? sets == nullptr : sets != nullptr);
    for (int i = 0; i < n; ++i) {
        auto *s = static_cast<NetBkpSet *>(sets[i]);
        Check(s->szName && *s->szName && std::strlen(s->szName) <= QUOR_BKPSET_NAME_MAX);
    }
    if (n > 0) {
        auto *first = static_cast<NetBkpSet *>(sets[0]);
        // Written alone into a fresh file, the first set reads back as itself.
        std::remove(QUOR_NETBKP_CONF);
        if (QUORNetBkpConfSetOne(nullptr, first) == 0) {
            void **back = nullptr;
            Check(QUORBackupConfGetAll(BACKUP_TYPE_NETBKP, &back) == 1);
            auto *b = static_cast<NetBkpSet *>(back[0]);
            Check(std::strcmp(b->szName, first->szName) == 0 &&
                  std::strcmp(b->szServerPass, first->szServerPass) == 0 && b->serverType == first->serverType &&
                  b->lastBkpStatus == first->lastBkpStatus);
            QUORBackupConfFreeAll(back, 1, BACKUP_TYPE_NETBKP);
        }
    }
    QUORBackupConfFreeAll(sets, n, BACKUP_TYPE_NETBKP);
    return 0;
}
