#include "internal/file_rewrite.h"
#include "internal/shared_dir.h"

#include <quor/error.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quor::file {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteBuffer = 64 * 1024;
// The temporary name is built in a buffer of this size, terminator included.
constexpr std::size_t kTempNameMax = 4096;
constexpr char kTempSuffix[] = ".XXXXXX";

} // namespace

LineReader::~LineReader()
{
    std::free(buf_);
}

void LineReader::reset(int fd)
{
    fd_ = fd;
    start_ = scan_ = end_ = 0;
    eof_ = false;
}

int LineReader::next(std::string_view &line)
{
    for (;;) {
        if (scan_ < end_) {
            const void *nl = std::memchr(buf_ + scan_, '\n', end_ - scan_);
            if (nl) {
                std::size_t stop = static_cast<const char *>(nl) - buf_ + 1;
                if (stop - start_ - 1 > maxLine_)
                    return tooLong();
                line = std::string_view(buf_ + start_, stop - start_);
                start_ = scan_ = stop;
                return 1;
            }
            scan_ = end_;
        }
        if (eof_) {
            if (start_ == end_)
                return 0;
            if (end_ - start_ > maxLine_)
                return tooLong();
            line = std::string_view(buf_ + start_, end_ - start_);
            start_ = scan_ = end_;
            return 1;
        }
        int r = refill();
        if (r <= 0)
            return r;
    }
}

int LineReader::tooLong()
{
    errno = EFBIG;
    return -1;
}

// Reads more data, keeping the unfinished line (from start_) at the front. 1 when data was
// added or the end reached, -1 on failure. What lies before end_ holds no line end, so a line
// already beyond the bound is refused before the buffer grows for it.
int LineReader::refill()
{
    if (end_ - start_ > maxLine_)
        return tooLong();
    if (hook_ && hook_(hookCtx_) < 0)
        return -1;
    if (start_ > 0) {
        std::memmove(buf_, buf_ + start_, end_ - start_);
        end_ -= start_;
        scan_ -= start_;
        start_ = 0;
    }
    if (cap_ - end_ < kReadChunk / 4) {
        std::size_t cap = cap_ ? cap_ * 2 : kReadChunk;
        char *grown = static_cast<char *>(std::realloc(buf_, cap));
        if (!grown) {
            errno = ENOMEM;
            return -1;
        }
        buf_ = grown;
        cap_ = cap;
    }
    ssize_t n;
    do
        n = ::read(fd_, buf_ + end_, cap_ - end_);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return -1;
    if (n == 0)
        eof_ = true;
    end_ += static_cast<std::size_t>(n);
    return 1;
}

int LineReader::nextPiece(std::string_view needle, std::string_view &piece, bool &candidate)
{
    if (needle.empty() || needle.find('\n') != std::string_view::npos) {
        candidate = true;
        return next(piece);
    }
    auto take = [&](std::size_t stop, bool isCandidate) {
        // A candidate is one line; a run of other lines never outgrows the buffer, which the
        // bound on the unfinished line keeps small.
        if (isCandidate && stop - start_ - (buf_[stop - 1] == '\n' ? 1 : 0) > maxLine_)
            return tooLong();
        piece = std::string_view(buf_ + start_, stop - start_);
        start_ = scan_ = stop;
        candidate = isCandidate;
        return 1;
    };
    for (;;) {
        if (start_ < end_) {
            const char *from = buf_ + start_;
            const std::size_t size = end_ - start_;
            const char *hit = static_cast<const char *>(::memmem(from, size, needle.data(), needle.size()));
            if (hit) {
                const void *before = ::memrchr(from, '\n', static_cast<std::size_t>(hit - from));
                if (before) // the whole lines before the candidate's line first
                    return take(static_cast<const char *>(before) - buf_ + 1, false);
                const void *nl = std::memchr(hit, '\n', static_cast<std::size_t>(buf_ + end_ - hit));
                if (nl)
                    return take(static_cast<const char *>(nl) - buf_ + 1, true);
                if (eof_)
                    return take(end_, true);
            } else {
                if (eof_)
                    return take(end_, false);
                const void *last = ::memrchr(from, '\n', size);
                if (last)
                    return take(static_cast<const char *>(last) - buf_ + 1, false);
            }
        } else if (eof_) {
            return 0;
        }
        scan_ = start_;
        int r = refill();
        if (r <= 0)
            return r;
    }
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {
std::atomic<unsigned long> gWriteFailures{0};
} // namespace

unsigned long write_failures()
{
    return gWriteFailures.load(std::memory_order_relaxed);
}

void note_write_failure()
{
    gWriteFailures.fetch_add(1, std::memory_order_relaxed);
}

int InputFile::open(const char *path, int flags)
{
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd_ < 0) {
        missing_ = errno == ENOENT;
        // Opened to be changed in place: a file that is there and cannot be had is a change
        // that failed.
        if (!missing_ && (flags & O_ACCMODE) != O_RDONLY)
            note_write_failure();
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    if (::fstat(fd_, &st_) != 0) {
        QUOR_ERR(QUOR_ERR_STAT_FAILED);
        return -1;
    }
    // A FIFO, device or socket is no settings file, and reading one could wait for ever.
    if (!S_ISREG(st_.st_mode)) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    reader_.reset(fd_);
    return 0;
}

int InputFile::next(std::string_view &line, int readFailCode)
{
    int r = reader_.next(line);
    if (r < 0)
        QUOR_ERR(errno == ENOMEM ? QUOR_ERR_OUT_OF_MEMORY : readFailCode);
    return r;
}

int InputFile::nextPiece(std::string_view needle, std::string_view &piece, bool &candidate, int readFailCode)
{
    int r = reader_.nextPiece(needle, piece, candidate);
    if (r < 0)
        QUOR_ERR(errno == ENOMEM ? QUOR_ERR_OUT_OF_MEMORY : readFailCode);
    return r;
}

int InputFile::rewind()
{
    if (::lseek(fd_, 0, SEEK_SET) != 0) {
        QUOR_ERR(QUOR_ERR_FILE_READ_FAILED);
        return -1;
    }
    reader_.reset(fd_);
    return 0;
}

Rewrite::~Rewrite()
{
    abandon();
}

int Rewrite::open(const char *path, int openFlags)
{
    // In a directory where anyone may plant entries, owner, mode and contents are never taken
    // through a link or from a file another user made or linked: such an entry is removed and
    // the target counts as missing, so writers that may create it start a fresh file, which
    // the rename puts in place of whatever was planted again meanwhile.
    bool shared = InSharedDir(path);
    if (shared) {
        if (ClearSharedEntry(path) < 0) {
            QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
            return -1;
        }
        openFlags |= O_NOFOLLOW;
    }
    if (in_.open(path, openFlags) < 0) {
        struct stat st;
        if (shared && !in_.missing() && lstat(path, &st) == 0 && !S_ISDIR(st.st_mode))
            in_.markMissing();
        return -1;
    }
    if (shared && !OwnedAlone(in_.status())) {
        in_.markMissing();
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    in_.reader().onRefill([](void *self) { return static_cast<Rewrite *>(self)->flushPending(); }, this);
    return makeTemp(path);
}

int Rewrite::next(std::string_view &line)
{
    if (!out_)
        return -1;
    int r = in_.reader().next(line);
    if (r < 0) {
        if (writeFailed_)
            return -1; // the pending lines could not be written; that code stands
        QUOR_ERR(errno == ENOMEM ? QUOR_ERR_OUT_OF_MEMORY : readFailCode_);
        abandon();
    }
    return r;
}

int Rewrite::nextPiece(std::string_view needle, std::string_view &piece, bool &candidate)
{
    if (!out_)
        return -1;
    int r = in_.reader().nextPiece(needle, piece, candidate);
    if (r < 0) {
        if (writeFailed_)
            return -1;
        QUOR_ERR(errno == ENOMEM ? QUOR_ERR_OUT_OF_MEMORY : readFailCode_);
        abandon();
    }
    return r;
}

int Rewrite::flushPending()
{
    std::string_view text = pending_;
    pending_ = {};
    if (text.empty() || !out_)
        return 0;
    if (fwrite_unlocked(text.data(), 1, text.size(), out_) != text.size()) {
        writeFailed_ = true;
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    }
    return 0;
}

int Rewrite::create(const char *path, mode_t mode, bool applyUmask, bool realOwner)
{
    creating_ = true;
    mode_ = mode;
    applyUmask_ = applyUmask;
    realOwner_ = realOwner;
    return makeTemp(path);
}

int Rewrite::makeTemp(const char *path)
{
    std::size_t len = std::strlen(path);
    if (len + sizeof kTempSuffix > kTempNameMax) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    tmpName_ = static_cast<char *>(std::malloc(len + sizeof kTempSuffix));
    if (!tmpName_) {
        QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
        return -1;
    }
    std::memcpy(tmpName_, path, len);
    std::memcpy(tmpName_ + len, kTempSuffix, sizeof kTempSuffix);
    int fd = ::mkostemp(tmpName_, O_CLOEXEC);
    if (fd < 0) {
        note_write_failure();
        std::free(tmpName_);
        tmpName_ = nullptr;
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    out_ = ::fdopen(fd, "w");
    if (!out_) {
        ::close(fd);
        return fail(QUOR_ERR_FILE_OPEN_FAILED);
    }
    // Whole blocks per write(2); without the buffer the stream still works, only slower.
    outBuf_ = static_cast<char *>(std::malloc(kWriteBuffer));
    if (outBuf_)
        std::setvbuf(out_, outBuf_, _IOFBF, kWriteBuffer);
    target_ = path;
    return 0;
}

FILE *Rewrite::out()
{
    return flushPending() < 0 ? nullptr : out_;
}

int Rewrite::rewind()
{
    if (flushPending() < 0)
        return -1;
    if (in_.rewind() < 0)
        return fail(0);
    return 0;
}

int Rewrite::write(std::string_view text)
{
    if (!out_ || flushPending() < 0)
        return -1;
    if (text.empty())
        return 0;
    if (fwrite_unlocked(text.data(), 1, text.size(), out_) != text.size())
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    return 0;
}

int Rewrite::format(const char *fmt, const char *key, const char *value)
{
    if (!out_ || flushPending() < 0)
        return -1;
    if (std::fprintf(out_, fmt, key, value) < 0)
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    return 0;
}

int Rewrite::endLine()
{
    if (!out_ || flushPending() < 0)
        return -1;
    off_t pos = ::ftello(out_);
    if (pos < 0 || std::fflush(out_) != 0)
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    if (pos == 0)
        return 0;
    char last;
    if (::pread(::fileno(out_), &last, 1, pos - 1) != 1)
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    return last == '\n' ? 0 : write("\n");
}

int Rewrite::commit()
{
    if (!out_ || flushPending() < 0)
        return -1;
    int fd = ::fileno(out_);
    if (std::fflush(out_) != 0 || ::fsync(fd) != 0)
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    uid_t uid;
    gid_t gid;
    mode_t mode;
    if (creating_) {
        uid = realOwner_ ? ::getuid() : ::geteuid();
        gid = realOwner_ ? ::getgid() : ::getegid();
        mode = mode_;
        if (applyUmask_) {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode &= ~mask;
        }
    } else {
        uid = in_.status().st_uid;
        gid = in_.status().st_gid;
        mode = in_.status().st_mode;
    }
    // Owner first: changing the owner clears the set-id bits that the mode then restores.
    if (::fchown(fd, uid, gid) != 0 || ::fchmod(fd, mode & 07777) != 0)
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    FILE *out = out_;
    out_ = nullptr;
    if (std::fclose(out) != 0)
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    if (::rename(tmpName_, target_) != 0)
        return fail(QUOR_ERR_RENAME_FAILED);
    std::free(tmpName_);
    tmpName_ = nullptr;
    std::free(outBuf_);
    outBuf_ = nullptr;
    return 0;
}

int Rewrite::fail(int code)
{
    if (code)
        QUOR_ERR(code);
    // Only rewind() fails without a code, and it failed reading.
    if (code)
        note_write_failure();
    abandon();
    return -1;
}

void Rewrite::abandon()
{
    pending_ = {};
    if (out_) {
        std::fclose(out_);
        out_ = nullptr;
    }
    if (tmpName_) {
        if (::unlink(tmpName_) != 0 && errno != ENOENT)
            note_write_failure();
        std::free(tmpName_);
        tmpName_ = nullptr;
    }
    std::free(outBuf_);
    outBuf_ = nullptr;
}

} // namespace quor::file
