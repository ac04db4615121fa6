#include <quor/error.h>
#include <quor/kernel.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

// Outside a unit the host kernel has neither call: both fail with ENOSYS, the failure the
// callers tolerate. Inside the simulated unit the supervisor answers them (e2e tests).
TEST(Kernel, CallsFailWithEnosysOnTheHost)
{
    if (access(QUOR_HW_VERSION_PATH, F_OK) == 0)
        GTEST_SKIP() << "running inside a unit";
    errno = 0;
    EXPECT_EQ(QUORKernelFlashBuffer(1), -1);
    EXPECT_EQ(errno, 38);
    errno = 0;
    EXPECT_EQ(QUORKernelFlashBuffer(0), -1);
    EXPECT_EQ(errno, 38);
    uint32_t words[6] = {0xAAAAAAAA, 0, 0, 0, 0, 0};
    errno = 0;
    EXPECT_EQ(QUORKernelFlashLayoutProbe(words), -1);
    EXPECT_EQ(errno, 38);
    EXPECT_EQ(words[0], 0xAAAAAAAAu) << "a failed probe leaves the buffer alone";
}

TEST(Kernel, HwVersionReportsMissingFileAndBadBuffer)
{
    if (access(QUOR_HW_VERSION_PATH, F_OK) == 0)
        GTEST_SKIP() << "running inside a unit";
    char buf[100] = "stale";
    EXPECT_EQ(QUORKernelHwVersion(buf, sizeof buf), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(QUORKernelHwVersion(nullptr, 10), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(QUORKernelHwVersion(buf, 0), -1);
}
