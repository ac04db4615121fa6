// The run error numbers and their message keys: the process exit status, the number of the last
// progress record and of "Failed to accomplish the update! (errno = %d)", and the key the
// administration pages turn into the user's text. The simulator's report reads the keys from
// here too, so the two can never differ. Plain C, no library needed.
#pragma once

// X(name, number, message key), in number order with no gap.
#define UPDT_RUN_ERROR_TABLE(X)                                                                                        \
    X(RUN_OK, 0, "upgrade_success")                                                                                    \
    X(RUN_ERR_OPEN_START_DIR, 1, "error_dirop")      /* "." cannot be opened */                                        \
    X(RUN_ERR_RETURN_TO_START_DIR, 2, "error_dirop") /* fchdir back failed */                                          \
    X(RUN_ERR_ENTER_UPDATE_DIR, 3, "error_dirop")                                                                      \
    X(RUN_ERR_UNUSED_4, 4, "error_bootmediaop") /* no path of the run */                                               \
    X(RUN_ERR_UNUSED_5, 5, "error_bootmediaop") /* no path of the run */                                               \
    X(RUN_ERR_INSTALLED_VERSION, 6, "error_read_ver")                                                                  \
    X(RUN_ERR_PACKAGE_VERSION, 7, "error_read_patch_ver")                                                              \
    X(RUN_ERR_INSTALLED_MODEL, 8, "error_read_mod")                                                                    \
    X(RUN_ERR_PACKAGE_MODEL, 9, "error_read_patch_mod")                                                                \
    X(RUN_ERR_NOT_NEWER, 10, "error_version")                                                                          \
    X(RUN_ERR_UNUSED_11, 11, "error_model") /* no path of the run */                                                   \
    X(RUN_ERR_OTHER_MODEL, 12, "error_company")                                                                        \
    X(RUN_ERR_MAJOR_VERSION, 13, "error_patch")                                                                        \
    X(RUN_ERR_UNUSED_14, 14, "error_update_unknown") /* no path of the run */                                          \
    X(RUN_ERR_BACKUP, 15, "error_update_unknown")                                                                      \
    X(RUN_ERR_NO_ROOM, 16, "error_update_unknown") /* no memory or no volume space */                                  \
    X(RUN_ERR_UPDATE_CONFIG, 17, "error_update_unknown")                                                               \
    X(RUN_ERR_PARTITION_INFO, 18, "error_update_unknown")                                                              \
    X(RUN_ERR_PATCH_PLAN, 19, "error_update_unknown")                                                                  \
    X(RUN_ERR_FLASH_REWRITE, 20, "error_update_unknown") /* also the directory repair */                               \
    X(RUN_ERR_MIGRATION, 21, "error_update_unknown")     /* FTP ports or databases */                                  \
    X(RUN_ERR_DEFAULT_FS_KEY, 22, "error_update_unknown")                                                              \
    X(RUN_ERR_FLASH_BUFFER, 23, "error_memory")                                                                        \
    X(RUN_ERR_UPTIME, 24, "error_reboot")

#define UPDT_RUN_ERROR_ENUM_(name, number, key) name = number,
enum UPDTRunError { UPDT_RUN_ERROR_TABLE(UPDT_RUN_ERROR_ENUM_) };
#undef UPDT_RUN_ERROR_ENUM_

#define UPDT_RUN_ERRORS 25 // run error numbers 0 to 24
