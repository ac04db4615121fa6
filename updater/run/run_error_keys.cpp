#include "updater/updater.h"

// Indexed by the run error number; the administration pages turn the key into the user's text.
extern "C" const char *const gszRunErrorKeys[UPDT_RUN_ERRORS] = {
    "upgrade_success",      // 0
    "error_dirop",          // 1
    "error_dirop",          // 2
    "error_dirop",          // 3
    "error_bootmediaop",    // 4
    "error_bootmediaop",    // 5
    "error_read_ver",       // 6
    "error_read_patch_ver", // 7
    "error_read_mod",       // 8
    "error_read_patch_mod", // 9
    "error_version",        // 10
    "error_model",          // 11
    "error_company",        // 12
    "error_patch",          // 13
    "error_update_unknown", // 14
    "error_update_unknown", // 15
    "error_update_unknown", // 16
    "error_update_unknown", // 17
    "error_update_unknown", // 18
    "error_update_unknown", // 19
    "error_update_unknown", // 20
    "error_update_unknown", // 21
    "error_update_unknown", // 22
    "error_memory",         // 23
    "error_reboot",         // 24
};
