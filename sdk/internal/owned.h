// The tree's two holders of things that must be given back on every path: a pointer freed by
// its own C function, and a descriptor. One of each, so that no file grows its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include <unistd.h>

namespace quor {

// Calls Release on a pointer that is not null; any C function of one pointer argument will do
// (free, fclose, closedir, a library's own free).
template <auto Release> struct ReleaseWith {
    template <class T> void operator()(T *p) const
    {
        if (p)
            Release(p);
    }
};

// A pointer owned through Release: Owned<FILE, fclose>, Owned<DIR, closedir>.
template <class T, auto Release> using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

// Memory from malloc, calloc, strdup and the library's own allocators.
struct FreeMemory {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using HeapPtr = std::unique_ptr<T, FreeMemory>;

// Lends an owned pointer to a C call that may replace it (SLIBSzListPush(&list, ...) grows a
// list with realloc): the call gets the address of a plain pointer, and the holder takes back
// whatever the call left there when the full expression ends, as C++23's std::inout_ptr does.
template <class T, class D> class InOutPtr {
public:
    explicit InOutPtr(std::unique_ptr<T, D> &owner) : owner_(owner), p_(owner.release()) {}
    ~InOutPtr() { owner_.reset(p_); }
    InOutPtr(const InOutPtr &) = delete;
    InOutPtr &operator=(const InOutPtr &) = delete;
    operator T **() { return &p_; }

private:
    std::unique_ptr<T, D> &owner_;
    T *p_;
};
template <class T, class D> InOutPtr<T, D> inout_ptr(std::unique_ptr<T, D> &owner)
{
    return InOutPtr<T, D>(owner);
}

// A descriptor closed on every path. Movable, so that a function can hand an opened one on.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    explicit operator bool() const { return ok(); }

    // Hands the descriptor on to a caller that holds it from now on.
    int release() { return std::exchange(fd_, -1); }

    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

    // Closes now and reports whether the kernel accepted the last writes (0, or -1 and errno).
    int close() { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

private:
    int fd_ = -1;
};

} // namespace quor
