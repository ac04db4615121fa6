// Safe rewrite of a settings file, shared by every operation that changes an existing file
// (key/value, line and section files, and the other system files kept by the library).
//
// The new content goes to a temporary file beside the target ("<path>.XXXXXX" from mkstemp),
// which is flushed, synchronised, given the target's owner, group and permission bits and
// only then renamed over the target. Every step is checked; on any failure, and whenever the
// holder goes out of scope without commit(), the temporary file is closed and removed, so the
// target is either the old file or the complete new one and no temporary file is left.
//
// Typical use:
//     quor::file::Rewrite rw(QUOR_ERR_FILE_READ_FAILED);
//     if (rw.open(path) < 0) return -1;             // code already set
//     std::string_view line;
//     int r;
//     while ((r = rw.next(line)) > 0)
//         if (rw.write(transform(line)) < 0) return -1;
//     if (r < 0) return -1;
//     return rw.commit();
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace quor::file {

// The longest line a settings file may hold, line end not counted. Real files stay far below
// it: the longest lines are member lists ("/etc/group", the share lists of smb.conf), and every
// account of a full unit with the longest names written in four-byte characters makes less than
// one MiB. A longer line is damage or a planted file, and reading it whole would let a file of
// any size drive memory: it fails the read.
constexpr std::size_t kLineMax = 4u << 20;

// Reads a descriptor line by line with a growing buffer up to the line bound, so lines and
// lines holding NUL bytes come back whole. Each line keeps its "\n"; the last may lack it. A
// line stays valid until the next call.
class LineReader {
public:
    LineReader() = default;
    explicit LineReader(int fd) : fd_(fd) {}
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // Starts over on a descriptor (already positioned where reading is to begin).
    void reset(int fd);
    // Called before the buffer is reused for more data (earlier lines then become invalid);
    // a negative result fails next() with -1.
    using Hook = int (*)(void *ctx);
    void onRefill(Hook hook, void *ctx)
    {
        hook_ = hook;
        hookCtx_ = ctx;
    }
    // Lines longer than this fail the read (kLineMax unless set).
    void setMaxLine(std::size_t max) { maxLine_ = max; }
    // 1 with a line, 0 at the end, -1 on a read error, a line beyond the bound or when the
    // buffer cannot grow (errno tells which: EFBIG for the bound, ENOMEM for memory).
    int next(std::string_view &line);
    // Like next(), but whole lines that cannot be of interest come back in runs: the piece is
    // either one line that contains needle (candidate set), or a run of whole lines none of
    // which does. A needle that is empty or holds a line end gives single lines, all
    // candidates. Lets readers and rewrites pass over the bulk of a file at memory speed.
    int nextPiece(std::string_view needle, std::string_view &piece, bool &candidate);

private:
    int refill();
    int tooLong();

    std::size_t maxLine_ = kLineMax;
    int fd_ = -1;
    char *buf_ = nullptr;
    std::size_t cap_ = 0, start_ = 0, scan_ = 0, end_ = 0;
    bool eof_ = false;
    Hook hook_ = nullptr;
    void *hookCtx_ = nullptr;
};

// A file opened for reading by path, with the checks every reader makes: open failure and
// anything but a regular file give 0x0900, an unreadable status 0x2700. The open never waits
// (a FIFO planted at a settings path would hold it for ever); a link to a regular file is
// followed, as the unit links some of its settings files. missing() tells apart a file that
// does not exist (the one case in which writers may create it).
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // 0, or -1 with the code set. flags are extra open(2) flags (O_RDWR for appends).
    int open(const char *path, int flags = 0);
    bool missing() const { return missing_; }
    // What stands at the path is to be treated as absent (replaced by a new file if written).
    void markMissing() { missing_ = true; }
    int fd() const { return fd_; }
    const struct stat &status() const { return st_; }
    // Next line; 1, 0 at the end, -1 with readFailCode (or 0x0200 for memory) set.
    int next(std::string_view &line, int readFailCode);
    int nextPiece(std::string_view needle, std::string_view &piece, bool &candidate, int readFailCode);
    // Back to the first line.
    int rewind();
    LineReader &reader() { return reader_; }

private:
    int fd_ = -1;
    bool missing_ = false;
    struct stat st_ {};
    LineReader reader_;
};

class Rewrite {
public:
    // readFailCode: the code for reading that stops before the end of the target.
    explicit Rewrite(int readFailCode) : readFailCode_(readFailCode) {}
    ~Rewrite();
    Rewrite(const Rewrite &) = delete;
    Rewrite &operator=(const Rewrite &) = delete;

    // Opens the target and creates its temporary file: 0, or -1 with 0x0900 (open failure,
    // directory, temporary file or stream), 0x2700 (status). missing() then tells whether the
    // target does not exist. openFlags are extra open(2) flags for the target (O_RDWR where
    // the target must be writable in place as well).
    int open(const char *path, int openFlags = 0);
    bool missing() const { return in_.missing(); }
    // The target, for a look through it before writing (rewind() afterwards).
    InputFile &input() { return in_; }

    // Starts a new file where none exists: only the temporary file is made, and commit()
    // gives it the mode (after the process's creation mask when applyUmask is set) and, with
    // realOwner, the process's real user and group instead of the effective ones.
    static constexpr mode_t kDefaultMode = 0666;
    int create(const char *path, mode_t mode, bool applyUmask, bool realOwner);

    // The target's lines in order; 1, 0 at the end, -1 with the read code set.
    int next(std::string_view &line);
    // The target in pieces (LineReader::nextPiece); runs go to copy() as they are.
    int nextPiece(std::string_view needle, std::string_view &piece, bool &candidate);
    // Reads the target again from its first line (for operations that look before writing).
    int rewind();

    // Writing to the temporary file; each failure sets 0x0B00 and returns -1.
    int write(std::string_view text);
    // Copies a line just read, unchanged. Runs of such lines go out in one piece.
    int copy(std::string_view line)
    {
        if (pending_.data() + pending_.size() == line.data()) {
            pending_ = std::string_view(pending_.data(), pending_.size() + line.size());
            return 0;
        }
        if (flushPending() < 0)
            return -1;
        pending_ = line;
        return 0;
    }
    int format(const char *fmt, const char *key, const char *value);
    // Writes "\n" when the text written so far does not end with one (nothing when empty).
    int endLine();
    // The stream on the temporary file, for writers that take a FILE*.
    FILE *out();

    // Flush, fsync, owner and group, mode, close, rename: 0, or -1 with 0x0B00 (any step
    // before the rename) or 0x2800 (rename); the temporary file is removed on failure.
    int commit();
    // Drops the temporary file and leaves the target as it was.
    void abandon();

private:
    int makeTemp(const char *path);
    int fail(int code);
    int flushPending();

    int readFailCode_;
    InputFile in_;
    const char *target_ = nullptr;
    char *tmpName_ = nullptr; // heap copy of "<path>.XXXXXX" while the temporary exists
    FILE *out_ = nullptr;
    char *outBuf_ = nullptr;
    bool creating_ = false;
    mode_t mode_ = 0;
    bool applyUmask_ = false, realOwner_ = false;
    std::string_view pending_; // lines copied but not yet written, inside the read buffer
    bool writeFailed_ = false;
};

// Failed changes of files in this process, whichever operation made them: callers that must
// know whether any write of a sequence failed, whatever each operation made of its failure (the
// update's migrations log and go on), compare the count before and after. Failed reads do not
// count; a temporary that could not be made, written, put in place or removed does.
unsigned long write_failures();
void note_write_failure();

// The line an edit works on (choose_line over the target), with the target read again from its
// first line afterwards: its number; 0 when no line matches, the rewrite then abandoned and
// not-found set; -1 with the code set.
long choose_edit_line(Rewrite &rw, std::string_view text, int flags);

} // namespace quor::file
