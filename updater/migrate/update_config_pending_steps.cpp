#include "updater/migrate/update_config_internal.h"

// The FTP and network migrations need the share and auto-block settings; they are built with
// those. Until then these steps change nothing.

int quor::migrate::convert_ftp_write_only_flag()
{
    return 0;
}

int quor::migrate::remove_alb()
{
    return 0;
}

int quor::migrate::auto_block_convert_ftp_block_ip()
{
    return 0;
}
