#include "updater/migrate/update_config_internal.h"

// The account migrations need the user and group databases; they are built with those. Until
// then these steps change nothing.

int quor::migrate::add_ftp_user_and_group()
{
    return 0;
}

int quor::migrate::rewrite_passwd_user_home()
{
    return 0;
}

int quor::migrate::create_user_conf_file()
{
    return 0;
}

int quor::migrate::create_mail_users()
{
    return 0;
}
