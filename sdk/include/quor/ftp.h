/* FTP settings: the accounts confined to their home directory, and the host access file in
 * which older builds kept addresses blocked for FTP. */
#ifndef QUOR_FTP_H
#define QUOR_FTP_H

#include <quor/list.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUOR_FTP_CHROOT_CONF "/usr/quor/etc/ftpchroot.conf"
#define QUOR_HOSTS_DENY "/etc/hosts.deny"

/* Adds names (case-insensitively new ones only) to the chroot list; the names already listed
 * are removed from pList. 0 or -1. */
int QUORFTPAddChrootUser(PSLIBSZLIST pList);

/* Removes the names (any case) from the chroot list; a missing file is success. 0 or -1. */
int QUORFTPDeleteChrootUser(const SLIBSZLIST *pList);

/* Appends the listed names to *ppList (domain names only when "enableduserhome" is "yes").
 * The number of names in the list, or -1. */
int QUORFTPEnumChrootUser(PSLIBSZLIST *ppList);

/* Appends the client addresses blocked in "/etc/hosts.deny" to *ppList. The number of entries
 * of the list, or -1. */
int ConnSecurityDenyIPEnum(PSLIBSZLIST *ppList);

/* Removes every line of "/etc/hosts.deny" whose client is one of the addresses. The number of
 * lines removed, or -1. */
int ConnSecurityDenyIPDelete(const SLIBSZLIST *pList);

#ifdef __cplusplus
}
#endif
#endif
