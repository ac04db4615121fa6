/*
 * Helpers shared by the mail code: a settings reader with separate fallbacks, the short host name,
 * a language-code check, a wipe the compiler keeps, and the builder of the standard template
 * variables. AddStandardVars gathers the company, the host, interface addresses, admin URLs with
 * an optional DDNS URL, the date and the time. It stores each value under its %NAME% key in the
 * caller's hash.
 */
#include <quor/file.h>
#include <quor/hash.h>
#include <quor/net.h>
#include <quor/ddns.h>
#include <quor/encoding.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "mail/mail_internal.h"

namespace quor::mail {
namespace {

constexpr int kMaxInterfaces = 8;
constexpr std::size_t kUrlListMax = 255;

// Returns unreadable on a read error and absent when the read yields 0 bytes; otherwise it returns
// the value, at most 255 bytes.
std::string Setting(const char *file, const char *key, const char *absent, const char *unreadable)
{
    char buf[256] = {};
    int r = SLIBFileGetKeyValue(file, key, buf, sizeof buf, 0);
    if (r < 0)
        return unreadable;
    return r == 0 ? absent : buf;
}

} // namespace

std::string ShortHostName()
{
    char host[256] = {};
    // One byte is held back, so the name stays terminated even if gethostname truncates it.
    if (gethostname(host, sizeof host - 1) != 0)
        return "";
    // For example, "box1.local" becomes "box1".
    host[std::strcspn(host, " .\t")] = '\0';
    return host;
}

bool PlainLanguage(const char *lang)
{
    if (!lang || !*lang)
        return false;
    for (const char *p = lang; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_' && *p != '-')
            return false;
    return true;
}

void Wipe(void *p, std::size_t n)
{
    // Writes through a volatile pointer, so the zeroing is not dropped as a dead store.
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n--)
        *v++ = 0;
}

int AddStandardVars(PSLIBSZHASH *ppHash)
{
    // An absent mailfrom gives an empty company name; only a read error uses the default.
    std::string company = Setting(kQuorInfoDefaults, "mailfrom", "", kDefaultCompany);

    std::string addrs, urls;
    // The port is 5000 when admin_port is absent or unreadable.
    const std::string port = Setting(kQuorInfo, "admin_port", "5000", "5000");
    SLIBNETIFINFO info[kMaxInterfaces];
    int n = SLIBNetGetInterfaceInfo(info, kMaxInterfaces, SLIB_NET_IF_NO_SLAVE);
    for (int i = 0; i < n && i < kMaxInterfaces; ++i) {
        if (!info[i].szAddr[0] || std::strcmp(info[i].szAddr, "0.0.0.0") == 0)
            continue;
        addrs += std::string(info[i].szAddr) + ", ";
        urls += "http://" + std::string(info[i].szAddr) + ":" + port + "/, ";
    }
    if (addrs.size() >= 2)
        addrs.resize(addrs.size() - 2);
    if (urls.size() >= 2)
        urls.resize(urls.size() - 2);
    if (Setting(kQuorInfo, "ddns_update", "", "") == "yes") {
        std::string select = Setting(kQuorInfo, "ddns_select", "", "");
        DDNSConfig ddns{};
        if (!select.empty() && QUORDDNSConfigGet(select.c_str(), &ddns) == 1 && ddns.szHostname[0])
            urls += (urls.empty() ? "" : ", ") + std::string("http://") + ddns.szHostname + ":" + port + "/";
        // The DDNS password was read along with the host name, and it is cleared before ddns
        // leaves scope.
        Wipe(ddns.szPasswd, sizeof ddns.szPasswd);
    }
    // The URL list is cut at 255 bytes, which may end it mid-URL.
    if (urls.size() > kUrlListMax)
        urls.resize(kUrlListMax);

    char date[32] = "", clock[32] = "";
    int t[6];
    // t holds year, month, day, hour, minute and second. On failure the date and time stay empty.
    if (SLIBTimeDateGet(t) == 0) {
        std::snprintf(date, sizeof date, "%d/%02d/%02d", t[0], t[1], t[2]);
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", t[3], t[4], t[5]);
    }
    const std::string host = ShortHostName();
    const std::pair<const char *, const char *> vars[] = {
        {"%COMPANY_NAME%", company.c_str()},
        {"%HOSTNAME%", host.c_str()},
        {"%IP_ADDR%", addrs.c_str()},
        {"%HTTP_URL%", urls.c_str()},
        {"%DATE%", date},
        {"%TIME%", clock},
    };
    // Stops at the first value the hash refuses, and the values set before it stay set.
    for (auto [key, value] : vars)
        if (SLIBSzHashSetValue(ppHash, key, value) < 0)
            return -1;
    return 0;
}

} // namespace quor::mail
