// Allocation failure injection for tests: malloc, calloc and realloc of the test executable
// are interposed and fail with ENOMEM on the Nth call after arming. Under the sanitizers,
// which own malloc, the interposer is not built and tests skip.
#pragma once

#include <gtest/gtest.h>

namespace quor::test {

// True when the interposer is built in.
bool allocFailAvailable();

// The nth allocation call from now (1 = the next one) fails, once.
void allocFailArm(int nth);
void allocFailDisarm();

// Whether the armed failure has happened since arming.
bool allocFailTriggered();

// Allocation calls seen since the last arming (counted also when armed with 0, which only counts).
int allocFailCalls();

// Arms for a scope; keep gtest assertions outside it (they allocate too).
class AllocFailGuard {
public:
    explicit AllocFailGuard(int nth) { allocFailArm(nth); }
    ~AllocFailGuard() { allocFailDisarm(); }
    AllocFailGuard(const AllocFailGuard &) = delete;
    AllocFailGuard &operator=(const AllocFailGuard &) = delete;
    bool triggered() const { return allocFailTriggered(); }
};

} // namespace quor::test

#define QUOR_SKIP_WITHOUT_ALLOC_FAIL()                                                                                 \
    do {                                                                                                               \
        if (!quor::test::allocFailAvailable())                                                                         \
            GTEST_SKIP() << "allocation failures cannot be injected under the sanitizers (they own malloc)";           \
    } while (0)
