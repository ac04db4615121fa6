#include "updater/report/report.h"

#include <cstdio>

// The six spaces blank the tail of a longer earlier record, since the file is never truncated.
extern "C" void UPDTSetProgress(char stage, int number)
{
    char record[32];
    std::snprintf(record, sizeof record, "%c:%d:      ", stage, number);
    UPDTWriteFileLocked(UPDT_PROGRESS_FILE, record, 1);
}
