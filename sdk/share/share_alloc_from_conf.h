// The section-to-record step of the build, with databases the caller already holds open.
#pragma once

#include <quor/group.h>
#include <quor/hash.h>
#include <quor/share.h>
#include <quor/user.h>

namespace quor::share {

PShareRecord alloc_from_conf(const char *szName, PSLIBSZHASH pSection, PGroupDb pGroupDb, PUserDb pUserDb);

} // namespace quor::share
