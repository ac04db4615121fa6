// The update program's run: the whole sequence, its hardware class and its command line.
#pragma once

#include "updater/run/run_error.h"

extern "C" {

// The whole run, as main() hands it the command line: the run error number, 0 for -h, or -1 for
// a command-line error.
int UPDTRun(int argc, char **argv);

// 1 for a unit of the junior hardware class, else 0.
int IsJuniorModel(void);

// The message key of each run error number.
extern const char *const gszRunErrorKeys[UPDT_RUN_ERRORS];

// The help output of -h: the banner and the three usage lines.
void UPDTPrintHelp(void);
}
