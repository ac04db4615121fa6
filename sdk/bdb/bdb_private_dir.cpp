/*
 * Empties a private temporary directory of its files, then removes the directory itself.
 */
#include "bdb_private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

int quor::bdb::RemovePrivateDir(const std::string &dir)
{
    // O_NOFOLLOW keeps a link put in place of the directory from being followed.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (DIR *d = dfd >= 0 ? fdopendir(dfd) : nullptr) {
        while (struct dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlinkat(dfd, e->d_name, 0);
        closedir(d);
    } else if (dfd >= 0) {
        close(dfd);
    }
    return rmdir(dir.c_str());
}
