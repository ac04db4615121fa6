// The section reader of the SMB configuration: one section at a time, with the reserved
// sections as trimmed line lists and the share sections as key hashes.
#pragma once

#include <quor/hash.h>
#include <quor/list.h>
#include <quor/share.h>

#include <cstdio>

namespace quor::share {

struct Section {
    int type = QUOR_SHARE_SECTION_SHARE;
    char name[495] = "";
    PSLIBSZLIST lines = nullptr; // reserved: the name, then each non-empty line trimmed
    PSLIBSZHASH keys = nullptr;  // share: lower-cased key -> trimmed value
    int cKeys = 0;
};

class SectionReader {
public:
    explicit SectionReader(FILE *in) : in_(in) {}
    ~SectionReader();
    SectionReader(const SectionReader &) = delete;
    SectionReader &operator=(const SectionReader &) = delete;
    // 1 with the next complete section in *out (valid until the next call), 0 at the end, -1
    // on a read error (0x0A00) or when memory is short (0x0200). Sections whose header cannot
    // be read, or whose data cannot be held, are passed over whole.
    int next(const Section **out);

private:
    int start();
    bool take(char *line, int len);
    FILE *in_;
    char *line_ = nullptr;
    std::size_t cap_ = 0;
    Section cur_;
    Section done_;
    bool open_ = false, skip_ = false, ready_ = false, eof_ = false;
    char pending_[495] = "";
    bool hasPending_ = false;
    PSLIBSZLIST pair_ = nullptr;
};

} // namespace quor::share
