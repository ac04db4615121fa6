// The pieces of the configuration update that live in files of their own.
#pragma once

namespace quor::migrate {

// Removes a file; one that is already gone counts as removed. 0, or -1 with errno set.
int remove_file(const char *szPath);

// Rewrites "/etc/crontab" without the lines that contain text; a crontab without such lines,
// or none at all, is left untouched. 0, or -1 (the crontab then as it was).
int crontab_drop_lines(const char *szText);

// The account migrations and the share, FTP and network migrations. Each logs its own failures
// and returns 0 or a negative value; a failure leaves every file it had not finished as it was.
int add_ftp_user_and_group();
int rewrite_passwd_user_home();
int create_user_conf_file();
int create_mail_users();
int convert_ftp_write_only_flag();
int remove_alb();
int auto_block_convert_ftp_block_ip();

} // namespace quor::migrate
