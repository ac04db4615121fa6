#include <quor/error.h>
#include <quor/user.h>

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "user_internal.h"

using namespace quor::user;

// Rebuilds the stores of the shared user cache without any handle's stores being passed in.
extern "C" int QUORUserDBRebuild(void)
{
    return QUORBDbCacheRebuild(&cache(), nullptr);
}
