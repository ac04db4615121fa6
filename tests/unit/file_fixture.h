// Shared pieces of the settings-file tests: a temporary directory with byte-exact file
// access, and a snapshot of a file that proves it untouched.
#pragma once

#include <gtest/gtest.h>

#include <quor/error.h>
#include <quor/hash.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quor::test {

// Everything about a file that a rewrite must keep or that shows it was rewritten.
struct FileSnapshot {
    std::string content;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    ino_t ino = 0;
    struct timespec mtime {};
    bool exists = false;

    static FileSnapshot of(const std::string &path)
    {
        FileSnapshot s;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            return s;
        s.exists = true;
        s.uid = st.st_uid;
        s.gid = st.st_gid;
        s.mode = st.st_mode;
        s.ino = st.st_ino;
        s.mtime = st.st_mtim;
        if (S_ISREG(st.st_mode)) {
            int fd = ::open(path.c_str(), O_RDONLY);
            char buf[65536];
            ssize_t n;
            while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0)
                s.content.append(buf, static_cast<std::size_t>(n));
            if (fd >= 0)
                ::close(fd);
        }
        return s;
    }

    // Same content, owner, group and mode (a rewrite may change inode and time).
    bool sameData(const FileSnapshot &o) const
    {
        return exists == o.exists && content == o.content && uid == o.uid && gid == o.gid && mode == o.mode;
    }
    // Not rewritten at all.
    bool untouched(const FileSnapshot &o) const
    {
        return sameData(o) && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

inline std::vector<std::string> listDir(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A test directory whose only entries must be the ones the test made: any leftover
// "<file>.XXXXXX" temporary shows up in the listing.
class FileTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path(const std::string &name = "conf") const { return dir.file(name); }
    void put(const std::string &content, const std::string &name = "conf") const { dir.write(name, content); }
    std::string get(const std::string &name = "conf") const { return dir.read(name); }
    std::vector<std::string> entries() const { return listDir(dir.path()); }
};

// Owner of a C hash for the length of a test, filled from pairs.
struct Hash {
    PSLIBSZHASH h = PshSLIBSzHashAlloc(512);
    Hash(std::initializer_list<std::pair<const char *, const char *>> pairs = {})
    {
        for (auto &p : pairs)
            SLIBSzHashSetValue(&h, p.first, p.second);
    }
    ~Hash() { SLIBSzHashFree(h); }
    std::map<std::string, std::string> items() const
    {
        std::map<std::string, std::string> m;
        for (int i = 0; i < h->slotCount; ++i)
            if (h->slots[i].key)
                m[h->slots[i].key] = h->slots[i].value;
        return m;
    }
    // The lines the hash is written as, in its slot order.
    std::string lines(const char *format = "%s=%s\n") const
    {
        std::string s;
        char buf[256];
        for (int i = 0; i < h->slotCount; ++i)
            if (h->slots[i].key) {
                snprintf(buf, sizeof buf, format, h->slots[i].key, h->slots[i].value);
                s += buf;
            }
        return s;
    }
};

} // namespace quor::test
