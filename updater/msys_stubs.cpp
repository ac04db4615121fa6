#include "updater/msys.h"

// Until the MSys route lands every unit takes the RedBoot route.
int QUORMTDIsMSysLayout(void) { return 0; }
int UPDTMSysUpdate(char *) { return 0; }
