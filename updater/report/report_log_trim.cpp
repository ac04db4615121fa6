#include "updater/report/report.h"

#include <quor/file.h>

#include <sys/stat.h>

// The log's only bound: emptied at the start of a run once it has grown past the limit.
extern "C" void UPDTLogTrim(void)
{
    struct stat st;
    if (stat(UPDT_LOG_FILE, &st) == 0 && static_cast<long long>(st.st_size) > UPDT_LOG_TRIM_SIZE)
        SLIBFileEmpty(UPDT_LOG_FILE);
}
