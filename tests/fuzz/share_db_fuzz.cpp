// Share sections of the SMB configuration through the share database and back, on arbitrary
// text; and the database's stored form on arbitrary bytes. Properties:
// - every share section the reader takes and the database makes a record of is stored and
//   read back from its stored form as the same record;
// - the section the dump writes for that record reads back, through the same reader and the
//   same step, as the same share (name, comment, path, access, browsing, FTP flags);
// - a stored form that unpacks packs to one that unpacks to the same record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <quor/share.h>

#include "fuzz_input.h"
#include "share/share_alloc_from_conf.h"
#include "share/share_internal.h"
#include "share/share_section_reader.h"

namespace {

using quor::fuzz::Check;

bool Same(const char *a, const char *b)
{
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

bool SameShare(const ShareRecord &a, const ShareRecord &b, bool lists)
{
    return Same(a.szName, b.szName) && Same(a.szComment, b.szComment) && Same(a.szPath, b.szPath) &&
           a.fType == b.fType && a.browseable == b.browseable && a.ftpDisable == b.ftpDisable &&
           (!lists || (Same(a.szInvalidUsers, b.szInvalidUsers) && Same(a.szWriteList, b.szWriteList) &&
                       Same(a.szReadList, b.szReadList)));
}

// Stored and read back as itself; the stored form's buffer is the caller's.
void StoredRoundTrip(const ShareRecord &r)
{
    void *buf = nullptr;
    int cb = 0;
    int n = QUORShareDBPack(&r, &buf, &cb);
    if (n >= 0) {
        PShareRecord back = nullptr;
        Check(QUORShareDBUnPack(buf, n, &back) == 0);
        Check(SameShare(r, *back, true));
        std::free(back);
    }
    std::free(buf);
}

// The first share section of text made into a record (the member lists are left to the
// account databases, which a fuzz process does not have).
PShareRecord FirstShare(std::string &text, int limit)
{
    PShareRecord out = nullptr;
    FILE *f = fmemopen(text.data(), text.size(), "r");
    if (!f)
        return nullptr;
    {
        quor::share::SectionReader reader(f);
        const quor::share::Section *s = nullptr;
        for (int n = 0; !out && n < limit && reader.next(&s) > 0; ++n)
            if (s->type == QUOR_SHARE_SECTION_SHARE && s->cKeys >= 1)
                out = quor::share::alloc_from_conf(s->name, s->keys, nullptr, nullptr);
    }
    std::fclose(f);
    return out;
}

} // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses: stored form (odd) or configuration text (even).
    if (data[0] & 1) {
        PShareRecord r = nullptr;
        if (QUORShareDBUnPack(data + 1, static_cast<int>(size - 1), &r) == 0)
            StoredRoundTrip(*r);
        std::free(r);
        return 0;
    }
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    PShareRecord r = FirstShare(text, 64);
    if (!r)
        return 0;
    StoredRoundTrip(*r);
    std::string section;
    if (quor::share::conf_section(*r, &section) == 0) {
        PShareRecord back = FirstShare(section, 1);
        Check(back != nullptr);
        Check(SameShare(*r, *back, false));
        std::free(back);
    }
    std::free(r);
    return 0;
}
