/*
 * Reads the command line into the run state. The volume starts as "/volume1" and -v replaces it.
 * -g sets the group-update flag. -h prints the help and stops the run.
 */
#include "updater/updater.h"

#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>

int UPDTParseOptions(int argc, char **argv)
{
    // The default is written before parsing, so a run without -v still has a volume. A -v argument
    // longer than the 32-byte buffer is cut by snprintf.
    std::snprintf(UPDTRunState().szUpdateVolume, sizeof UPDTRunState().szUpdateVolume, "%s", "/volume1");
    opterr = 0; // the run logs its own message for a bad option
    int opt;
    while ((opt = getopt(argc, argv, "hgv:")) != -1) {
        switch (opt) {
        case 'h':
            UPDTPrintHelp();
            return 0;
        case 'g':
            gblGroupUpdate = 1;
            break;
        case 'v':
            // An empty volume would put the update directory at "/upd@te".
            if (!optarg || !*optarg) {
                syslog(LOG_ERR, "updater: invalid option for -v [mount_point]\n");
                return -1;
            }
            std::snprintf(UPDTRunState().szUpdateVolume, sizeof UPDTRunState().szUpdateVolume, "%s", optarg);
            break;
        default:
            // With opterr cleared, getopt returns '?' both for an unknown letter and for -v given
            // without its argument. optopt tells the two cases apart, so "-x" logs [x].
            if (optopt == 'v')
                syslog(LOG_ERR, "updater: invalid option for -v [mount_point]\n");
            else
                syslog(LOG_ERR, "updater: invalid option [%c]\n", optopt);
            return -1;
        }
    }
    return 1;
}
