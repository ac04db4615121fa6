// The line readers of the four account files on arbitrary lines. Beyond not crashing: a line
// that parses is written back in the same format and reads back to the same fields.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <quor/str.h>
#include <quor/user.h>

#include "fuzz_input.h"
#include "user/user_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    using namespace quor::user;
    Input in = Split(data, size, 0);
    for (const std::string &raw : Lines(in.body)) {
        // Each line is cut at its first NUL byte, as the C-string readers see it.
        std::string line = raw.substr(0, raw.find('\0'));
        PasswdLine p;
        if (parse_passwd(line, p)) {
            long uid, gid;
            std::string name(p.name), gecos(p.gecos), home(p.home), shell(p.shell);
            std::vector<char> plain(gecos.size() + 1);
            // The record is built only when both ids fit an int, the gecos decodes its colon
            // escapes into a buffer as long as itself, and the name is not empty, so that packing
            // is given exactly the fields just read.
            if (to_int(p.uid, uid) && to_int(p.gid, gid) && uid >= INT_MIN && uid <= INT_MAX && gid >= INT_MIN &&
                gid <= INT_MAX &&
                SLIBStrDecodeColon(gecos.c_str(), plain.data(), static_cast<int>(plain.size())) >= 0 && !name.empty()) {
                UserRecord u{};
                u.szName = name.data();
                u.uid = static_cast<int>(uid);
                u.gid = static_cast<int>(gid);
                u.szDescription = plain.data();
                u.szHomeDir = home.data();
                u.szShell = shell.data();
                char *buf = nullptr;
                int cb = 0;
                // The pack allocates the line it writes into buf, which is freed at the end of
                // this block.
                Check(QUORUserDBPack(&u, &buf, &cb) > 0);
                PasswdLine back;
                Check(parse_passwd(buf, back));
                Check(back.name == name && back.home == home && back.shell == shell);
                struct passwd pw;
                Check(QUORUserDBUnpackPasswd(buf, &pw) == 0 && pw.pw_uid == static_cast<uid_t>(u.uid));
                // The gecos read back is decoded a second time and must equal the first decoding,
                // so colons escaped by the pack come back as they were.
                std::vector<char> again(std::strlen(pw.pw_gecos) + 1);
                Check(SLIBStrDecodeColon(pw.pw_gecos, again.data(), static_cast<int>(again.size())) >= 0);
                Check(std::strcmp(again.data(), plain.data()) == 0);
                std::free(buf);
            }
        }
        ShadowLine s;
        if (parse_shadow(line, s) && s.name.find(':') == std::string_view::npos) {
            std::string name(s.name), hash(s.hash);
            // An expiry outside the int range is passed on as -1, so the line read back must then
            // show -1.
            int expire = s.expire >= 0 && s.expire <= INT_MAX ? static_cast<int>(s.expire) : -1;
            // Of min and max, only whether min is at least max is passed on, and only that is
            // compared afterwards, not the two values.
            Chars out = format_shadow(name.c_str(), hash.c_str(), 19000, s.min >= s.max, expire);
            ShadowLine back;
            Check(out && parse_shadow(out.get(), back));
            Check(back.name == name && back.hash == hash && back.expire == expire &&
                  (back.min >= back.max) == (s.min >= s.max));
            // The shadow unpack takes a writable char pointer, so it gets a copy and line stays as
            // the other readers need it.
            std::string copy = line;
            struct spwd sp;
            Check(QUORUserDBUnpackShadow(copy.data(), &sp) == 0);
        }
        SmbLine m;
        if (parse_smb(line, m)) {
            std::string name(m.name), lm(m.lm), nt(m.nt);
            // The uid and the last argument are fixed; only the name and the two hashes are
            // compared after the round trip.
            Chars out = format_smb(name.c_str(), 1030, lm.c_str(), nt.c_str(), 0);
            SmbLine back;
            Check(out && parse_smb(out.get(), back) && back.name == name && back.lm == lm && back.nt == nt);
        }
        MiscLine c;
        // The privilege must fit an int, since format_misc takes it as one.
        if (parse_misc(line, c) && c.privilege >= INT_MIN && c.privilege <= INT_MAX) {
            std::string name(c.name), mail(c.mail);
            Chars out = format_misc(name.c_str(), static_cast<int>(c.privilege), mail.c_str());
            MiscLine back;
            Check(out && parse_misc(out.get(), back) && back.name == name && back.privilege == c.privilege &&
                  back.mail == mail);
        }
    }
    return 0;
}
