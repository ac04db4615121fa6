/*
 * Reads the SMB configuration one section at a time. next pulls lines with getline. A header line
 * completes the open section: cur_ is swapped into done_, which is handed out, and the new header
 * fills the emptied cur_. Reserved sections keep their lines in a list, and share sections keep
 * lower-cased keys in a hash through take. Once a section's header or any of its lines cannot be
 * held, skip_ drops the whole section. The final section is handed out after end of file, and the
 * containers made on the first call are freed by the destructor.
 */
#include "share_section_reader.h"

#include <quor/error.h>
#include <quor/file.h>
#include <quor/str.h>

#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <utility>

namespace quor::share {

namespace {

// The name between the brackets of a header line (already trimmed), or false.
bool header_name(const char *line, std::size_t len, char *out, std::size_t cbOut)
{
    // The name is the text between the brackets. "[data]" with len 6 gives n 4 and "data", while
    // "[]" gives n 0 and fails.
    if (len < 2 || line[0] != '[' || line[len - 1] != ']')
        return false;
    std::size_t n = len - 2;
    // n must leave room in out for the NUL.
    if (n == 0 || n >= cbOut)
        return false;
    // Brackets or control characters in a name would make a header that reads differently.
    for (std::size_t i = 1; i <= n; ++i)
        if (line[i] == '[' || line[i] == ']' || static_cast<unsigned char>(line[i]) < 0x20)
            return false;
    std::memcpy(out, line + 1, n);
    out[n] = '\0';
    return true;
}

// Keys are matched as the file server matches them: without regard to case.
void lower_ascii(char *s)
{
    for (; *s; ++s)
        *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

// Only empties the containers, so cur_ can reuse them for the next section.
void clear(Section &s)
{
    s.type = QUOR_SHARE_SECTION_SHARE;
    s.name[0] = '\0';
    s.cKeys = 0;
    if (s.lines)
        SLIBSzListRemoveAll(s.lines);
    if (s.keys)
        SLIBSzHashRemoveAll(s.keys);
}

} // namespace

SectionReader::~SectionReader()
{
    // Both sections own their list and hash, whichever of them was last swapped.
    std::free(line_);
    for (Section *s : {&cur_, &done_}) {
        SLIBSzListFree(s->lines);
        SLIBSzHashFree(s->keys);
    }
    SLIBSzListFree(pair_);
}

// A line of a section: false when the section has to be given up.
bool SectionReader::take(char *line, int len)
{
    // A reserved section keeps each non-empty trimmed line as it stands, unparsed.
    if (cur_.type == QUOR_SHARE_SECTION_RESERVED) {
        if (len > 0 && SLIBSzListPush(&cur_.lines, line) < 0) {
            syslog(LOG_ERR, "%s:%d Failed to set section data. section[%s], quorerr=0x%04X", QUOR_FILE, __LINE__,
                   cur_.name, SLIBErrorGet());
            return false;
        }
        return true;
    }
    // Lines that are neither empty nor "key = value" (comments, mostly) are passed over:
    // the share and its other keys are kept.
    if (len == 0 || line[0] == '#' || line[0] == ';' || !std::strchr(line, '='))
        return true;
    // pair_ is reused for each line. A line that does not split into exactly two parts is passed
    // over like a comment.
    SLIBSzListRemoveAll(pair_);
    if (SLIBStrSepPair(line, &pair_) < 0 || pair_->count != 2)
        return true;
    char *key = pair_->items[0];
    lower_ascii(key);
    // The key is lower-cased in place before it is stored. cKeys counts every stored line, so a
    // repeated key is counted twice.
    if (SLIBSzHashSetValue(&cur_.keys, key, pair_->items[1]) < 0) {
        syslog(LOG_ERR, "%s:%d Failed to set section data. section[%s], quorerr=0x%04X", QUOR_FILE, __LINE__, cur_.name,
               SLIBErrorGet());
        return false;
    }
    ++cur_.cKeys;
    return true;
}

int SectionReader::next(const Section **out)
{
    // The first call allocates every container. A failure here leaves them for the destructor.
    if (!cur_.lines) {
        cur_.lines = PslSLIBSzListAlloc(1024);
        cur_.keys = PshSLIBSzHashAlloc(1024);
        done_.lines = PslSLIBSzListAlloc(1024);
        done_.keys = PshSLIBSzHashAlloc(1024);
        pair_ = PslSLIBSzListAlloc(512);
        if (!cur_.lines || !cur_.keys || !done_.lines || !done_.keys || !pair_) {
            QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
            return -1;
        }
    }
    while (!eof_) {
        // errno is cleared so the log reports only this read's error.
        errno = 0;
        ssize_t got = getline(&line_, &cap_, in_);
        if (got < 0) {
            if (std::ferror(in_)) {
                syslog(LOG_ERR, "%s:%d Fail to read the end of the file. errno=%d/%m", QUOR_FILE, __LINE__, errno);
                QUOR_ERR(errno == ENOMEM ? QUOR_ERR_OUT_OF_MEMORY : QUOR_ERR_FILE_READ_FAILED);
                return -1;
            }
            eof_ = true;
            break;
        }
        // A line with an embedded NUL is dropped whole.
        if (std::memchr(line_, '\0', static_cast<std::size_t>(got)))
            continue;
        int len = SLIBStrTrimSpace(line_, nullptr);
        if (len > 0 && SLIBFileIsSectionLine(line_, len)) {
            // A section that is open and not skipped is complete once the next header arrives.
            bool had = open_ && !skip_;
            if (had)
                std::swap(cur_, done_);
            clear(cur_);
            open_ = true;
            skip_ = false;
            // After a bad header, that section's lines are skipped until the next header.
            if (!header_name(line_, static_cast<std::size_t>(len), cur_.name, sizeof cur_.name)) {
                syslog(LOG_ERR, "%s:%d Failed to parse section name[%s], quorerr=0x%04X", QUOR_FILE, __LINE__, line_,
                       QUOR_ERR_BAD_RECORD_FORMAT);
                skip_ = true;
            } else {
                cur_.type = QUORShareSectionTypeGet(cur_.name);
                // A reserved section's list starts with its own name.
                if (cur_.type == QUOR_SHARE_SECTION_RESERVED && SLIBSzListPush(&cur_.lines, cur_.name) < 0) {
                    syslog(LOG_ERR, "%s:%d SLIBSzListPush [%s] failed!! quorerr=0x%04X", QUOR_FILE, __LINE__, cur_.name,
                           SLIBErrorGet());
                    skip_ = true;
                }
            }
            // Returns only after the new header is set up in cur_, so the next call resumes inside
            // that section.
            if (had) {
                *out = &done_;
                return 1;
            }
            continue;
        }
        // Lines before the first header, or inside a skipped section, are dropped.
        if (!open_ || skip_)
            continue;
        if (!take(line_, len))
            skip_ = true;
    }
    // At end of file the open section is handed out last. open_ is cleared so the following call
    // returns 0.
    if (open_ && !skip_) {
        open_ = false;
        std::swap(cur_, done_);
        clear(cur_);
        *out = &done_;
        return 1;
    }
    open_ = false;
    return 0;
}

} // namespace quor::share
