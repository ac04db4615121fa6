// The mail template reader on arbitrary template files and tags, with arbitrary variables.
// Fields: the tag, a variable name, its value; the body is the template. Beyond not crashing:
// a success gives terminated texts within their buffers, and no working file is left.
//
// The reader writes failure events to the system's event log files, so the target runs in a
// mount namespace of its own with fresh /etc, /var and /tmp (as root; without that, it only
// checks the tag-less calls).
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

#include <quor/hash.h>
#include <quor/mail.h>

#include "fuzz_input.h"
#include "mail/mail_internal.h"

namespace {

bool Private()
{
    static const bool ok = [] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        for (const char *d : {"/etc", "/var", "/tmp"})
            if (mount("tmpfs", d, "tmpfs", 0, "mode=0755") != 0)
                return false;
        mkdir("/var/log", 0755);
        return true;
    }();
    return ok;
}

bool NoWorkFiles()
{
    DIR *d = opendir("/tmp");
    bool none = true;
    while (struct dirent *e = d ? readdir(d) : nullptr)
        none = none && std::strncmp(e->d_name, "tempmail.", 9) != 0;
    if (d)
        closedir(d);
    return none;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    if (!Private())
        return 0;
    Input in = Split(data, size, 3);
    const std::string &path = WriteBody(in.body);
    PSLIBSZHASH vars = PshSLIBSzHashAlloc(512);
    if (!vars)
        return 0;
    if (!in.fields[1].empty() && SLIBSzHashSetValue(&vars, in.fields[1].c_str(), in.fields[2].c_str()) < 0) {
        SLIBSzHashFree(vars);
        return 0;
    }
    char subject[64], body[512];
    std::memset(subject, 'S', sizeof subject);
    std::memset(body, 'B', sizeof body);
    int r =
        quor::mail::ReadTemplate(path.c_str(), in.fields[0].c_str(), subject, sizeof subject, body, sizeof body, &vars);
    SLIBSzHashFree(vars);
    if (r == 0) {
        Check(std::memchr(subject, '\0', sizeof subject) != nullptr);
        Check(std::memchr(body, '\0', sizeof body) != nullptr);
    }
    Check(NoWorkFiles());
    return 0;
}
