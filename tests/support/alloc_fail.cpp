/*
 * Counts, and can fail, the test executable's malloc, calloc and realloc by defining those C names
 * over glibc's __libc_* entry points, while free passes straight through. Arming resets the call
 * count and trigger flag, sets a countdown and turns counting on. While counting is on, each
 * allocation decrements the countdown, and the call that takes it from 1 to 0 returns null with
 * errno set to ENOMEM. Under AddressSanitizer the wrappers are not compiled, and
 * allocFailAvailable reports false.
 */
#include "support/alloc_fail.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QUOR_ALLOC_FAIL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_ALLOC_FAIL_OFF 1
#endif
#endif

namespace {

// Calls left until the failing one. At 0 or below nothing fails, though calls are still counted
// while gCounting is set.
std::atomic<int> gCountdown{0};
std::atomic<int> gCalls{0};
std::atomic<bool> gCounting{false};
std::atomic<bool> gTriggered{false};

// True when this allocation call is the one to fail.
[[maybe_unused]] bool shouldFail()
{
    if (!gCounting.load(std::memory_order_relaxed))
        return false;
    gCalls.fetch_add(1, std::memory_order_relaxed);
    if (gCountdown.load(std::memory_order_relaxed) <= 0)
        return false;
    // fetch_sub returns the previous value, so only the call that sees 1 fails. For example,
    // arming with 3 lets calls 1 and 2 through and fails call 3, after which the countdown stays
    // at 0.
    if (gCountdown.fetch_sub(1, std::memory_order_relaxed) != 1)
        return false;
    gTriggered.store(true, std::memory_order_relaxed);
    errno = ENOMEM;
    return true;
}

} // namespace

namespace quor::test {

#ifdef QUOR_ALLOC_FAIL_OFF
bool allocFailAvailable()
{
    return false;
}
#else
bool allocFailAvailable()
{
    return true;
}
#endif

void allocFailArm(int nth)
{
    gCountdown.store(nth, std::memory_order_relaxed);
    gCalls.store(0, std::memory_order_relaxed);
    gTriggered.store(false, std::memory_order_relaxed);
    // Counting is switched on only after the counters and flag have been reset.
    gCounting.store(true, std::memory_order_relaxed);
}

void allocFailDisarm()
{
    // gCalls and gTriggered are left as they are, so they can still be read after disarming.
    gCounting.store(false, std::memory_order_relaxed);
    gCountdown.store(0, std::memory_order_relaxed);
}

bool allocFailTriggered()
{
    return gTriggered.load(std::memory_order_relaxed);
}
int allocFailCalls()
{
    return gCalls.load(std::memory_order_relaxed);
}

} // namespace quor::test

#ifndef QUOR_ALLOC_FAIL_OFF
// glibc's own entry points, which stay reachable when the names are interposed.
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t n, size_t size);
extern "C" void *__libc_realloc(void *p, size_t size);
extern "C" void __libc_free(void *p);

extern "C" void *malloc(size_t size) noexcept
{
    return shouldFail() ? nullptr : __libc_malloc(size);
}

extern "C" void *calloc(size_t n, size_t size) noexcept
{
    return shouldFail() ? nullptr : __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t size) noexcept
{
    return shouldFail() ? nullptr : __libc_realloc(p, size);
}

extern "C" void free(void *p) noexcept
{
    __libc_free(p);
}
#endif
