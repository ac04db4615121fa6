// The section reader of the SMB configuration and the group line parser on arbitrary text.
// Beyond not crashing: every section comes back with a name that cannot break a header, the
// reserved ones with their name first and no empty line, the shares with lower-case keys;
// a group line that parses writes back to a line that parses to the same record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quor/group.h>
#include <quor/share.h>

#include "fuzz_input.h"
#include "share/share_section_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    Input in = Split(data, size, 0);

    FILE *f = fmemopen(in.body.data(), in.body.size(), "r");
    if (f) {
        quor::share::SectionReader reader(f);
        const quor::share::Section *s = nullptr;
        int r, n = 0;
        while ((r = reader.next(&s)) > 0 && ++n < 10000) {
            Check(s->name[0] && !std::strpbrk(s->name, "[]\n\r"));
            Check(s->type == QUORShareSectionTypeGet(s->name));
            if (s->type == QUOR_SHARE_SECTION_RESERVED) {
                Check(s->lines->count >= 1 && std::strcmp(s->lines->items[0], s->name) == 0);
                for (int i = 1; i < s->lines->count; ++i)
                    Check(s->lines->items[i][0] != '\0' && !std::strchr(s->lines->items[i], '\n'));
            } else {
                for (int i = 0; i < s->keys->slotCount; ++i) {
                    const char *k = s->keys->slots[i].key;
                    if (!k)
                        continue;
                    for (const char *p = k; *p; ++p)
                        Check(!(*p >= 'A' && *p <= 'Z'));
                }
            }
        }
        Check(r >= 0);
        std::fclose(f);
    }

    for (const std::string &raw : Lines(in.body)) {
        std::string line = raw.substr(0, raw.find('\0'));
        PGroupRecord g = nullptr;
        if (QUORGroupDBUnpack(line.c_str(), &g) == 0) {
            Check(g->szName[0] != '\0' && !std::strchr(g->szName, ':'));
            std::string again = std::string(g->szName) + ":x:" + std::to_string(g->gid) + ":";
            for (char **m = g->ppMembers; *m; ++m) {
                Check(**m && !std::strchr(*m, ',') && !std::strchr(*m, ':'));
                again += (m == g->ppMembers ? "" : ",") + std::string(*m);
            }
            PGroupRecord h = nullptr;
            Check(QUORGroupDBUnpack(again.c_str(), &h) == 0);
            Check(std::strcmp(h->szName, g->szName) == 0 && h->gid == g->gid && h->type == g->type);
            int i = 0;
            for (; g->ppMembers[i]; ++i)
                Check(h->ppMembers[i] && std::strcmp(h->ppMembers[i], g->ppMembers[i]) == 0);
            Check(!h->ppMembers[i]);
            std::free(h);
        }
        std::free(g);
    }
    return 0;
}
