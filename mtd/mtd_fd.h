// The MTD operations' opening of a device; the descriptor is held in quor::UniqueFd so that
// it is closed on every path.
#pragma once

#include "internal/owned.h"
#include "mtd/mtd.h"

namespace quor::mtd {

// The opening every changing driver call makes: bArgsOk is the caller's own parameter check,
// then szDev is opened read-write. Failures are logged under the caller's name and line, since
// the logs name the public call. Returns the descriptor or -1.
int OpenForChange(const char *szDev, bool bArgsOk, const char *szFunc, int nLine);

// OpenForChange, then the geometry the driver gives into *pInfo (a failure to give it is
// logged the same way). The descriptor or -1.
int OpenWithInfo(const char *szDev, QUORMTDInfo *pInfo, const char *szFunc, int nLine);

// OpenForChange for a call on the whole device: *pRegion covers it, from the geometry the
// driver gives (a failure to give it is logged the same way). The descriptor or -1.
int OpenWholeDevice(const char *szDev, QUORMTDRegion *pRegion, const char *szFunc, int nLine);

} // namespace quor::mtd
