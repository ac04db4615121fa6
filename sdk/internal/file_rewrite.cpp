#include "internal/file_rewrite.h"

#include <quor/error.h>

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
                line = std::string_view(buf_ + start_, stop - start_);
                start_ = scan_ = stop;
                return 1;
            }
            scan_ = end_;
        }
        if (eof_) {
            if (start_ == end_)
                return 0;
            line = std::string_view(buf_ + start_, end_ - start_);
            start_ = scan_ = end_;
            return 1;
        }
        // Keep the unfinished line at the front, then make room for more of it.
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
    }
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int InputFile::open(const char *path, int flags)
{
    fd_ = ::open(path, O_RDONLY | O_CLOEXEC | flags);
    if (fd_ < 0) {
        missing_ = errno == ENOENT;
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
    if (::fstat(fd_, &st_) != 0) {
        QUOR_ERR(QUOR_ERR_STAT_FAILED);
        return -1;
    }
    if (S_ISDIR(st_.st_mode)) {
        QUOR_ERR(QUOR_ERR_FILE_OPEN_FAILED);
        return -1;
    }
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
    if (in_.open(path, openFlags) < 0)
        return -1;
    return makeTemp(path);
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

int Rewrite::rewind()
{
    if (in_.rewind() < 0)
        return fail(0);
    return 0;
}

int Rewrite::write(std::string_view text)
{
    if (!out_)
        return -1;
    if (text.empty())
        return 0;
    if (fwrite_unlocked(text.data(), 1, text.size(), out_) != text.size())
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    return 0;
}

int Rewrite::format(const char *fmt, const char *key, const char *value)
{
    if (!out_)
        return -1;
    if (std::fprintf(out_, fmt, key, value) < 0)
        return fail(QUOR_ERR_FILE_WRITE_FAILED);
    return 0;
}

int Rewrite::endLine()
{
    if (!out_)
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
    if (!out_)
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
    abandon();
    return -1;
}

void Rewrite::abandon()
{
    if (out_) {
        std::fclose(out_);
        out_ = nullptr;
    }
    if (tmpName_) {
        ::unlink(tmpName_);
        std::free(tmpName_);
        tmpName_ = nullptr;
    }
    std::free(outBuf_);
    outBuf_ = nullptr;
}

} // namespace quor::file
