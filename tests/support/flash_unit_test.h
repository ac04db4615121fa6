// A test on a simulated unit with its flash driver; skipped, with the reason, where units or
// the flash driver cannot run.
#pragma once

#include "support/sim_unit.h"

#include <gtest/gtest.h>

namespace quor::test {

class FlashUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SimUnit::Unavailable().empty())
            GTEST_SKIP() << SimUnit::Unavailable();
        if (!SimUnit::FlashUnavailable().empty())
            GTEST_SKIP() << SimUnit::FlashUnavailable();
    }
};

} // namespace quor::test
