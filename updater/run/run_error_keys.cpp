#include "updater/updater.h"

// Indexed by the run error number; the administration pages turn the key into the user's text.
#define UPDT_RUN_ERROR_KEY_(name, number, key) key,
extern "C" const char *const gszRunErrorKeys[UPDT_RUN_ERRORS] = {UPDT_RUN_ERROR_TABLE(UPDT_RUN_ERROR_KEY_)};
#undef UPDT_RUN_ERROR_KEY_

// The table has one key per number, in order: the last name is the last number.
#define UPDT_RUN_ERROR_CHECK_(name, number, key) static_assert(name == number);
UPDT_RUN_ERROR_TABLE(UPDT_RUN_ERROR_CHECK_)
#undef UPDT_RUN_ERROR_CHECK_
static_assert(RUN_ERR_UPTIME + 1 == UPDT_RUN_ERRORS);
