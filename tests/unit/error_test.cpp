/*
 * Tests the toolkit's error record. QUOR_ERR stores a code with the raising file's base name and
 * line, SLIBErrorSetCode stores a code with no location, and a later raise replaces an earlier
 * one. Freeing the backtrace, even twice, must leave nothing for SLIBErrorBacktracePrint to print.
 */
#include <quor/error.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(Error, RaiseRecordsCodeModuleAndLine)
{
    // __LINE__ + 1 is the line of the QUOR_ERR below, so the two lines must stay adjacent.
    int line = __LINE__ + 1;
    QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBErrorGet(), 0x0D00);
    EXPECT_STREQ(SLIBErrorGetFile(), "error_test.cpp");
    EXPECT_EQ(SLIBErrorGetLine(), line);

    char text[32];
    // %04X pads to four upper-case hex digits, so 0x0D00 prints as "0D00".
    std::snprintf(text, sizeof text, "quorerr=[0x%04X]", SLIBErrorGet());
    EXPECT_STREQ(text, "quorerr=[0x0D00]");
}

TEST(Error, SecondRaiseReplacesTheFirstAndSetCodeHasNoLocation)
{
    QUOR_ERR(QUOR_ERR_NOT_FOUND);
    QUOR_ERR(QUOR_ERR_DISK_FULL);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_DISK_FULL);
    SLIBErrorSetCode(QUOR_ERR_LOCK_FAILED);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_LOCK_FAILED);
    EXPECT_EQ(SLIBErrorGetFile(), nullptr);
    EXPECT_EQ(SLIBErrorGetLine(), 0);
}

TEST(Error, BacktraceFreeThenRaiseFreesNothingTwice)
{
    QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY);
    SLIBErrorBacktraceFree();
    SLIBErrorBacktraceFree();
    QUOR_ERR(QUOR_ERR_OUT_OF_MEMORY); // the sanitizer build catches a double free here
    testing::internal::CaptureStdout();
    SLIBErrorBacktracePrint();
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    SLIBErrorBacktraceFree();
    testing::internal::CaptureStdout();
    // After the free there is no backtrace left, so nothing is printed.
    SLIBErrorBacktracePrint();
    EXPECT_TRUE(testing::internal::GetCapturedStdout().empty());
}

TEST(Error, SuccessfulCallsLeaveTheCodeReadable)
{
    QUOR_ERR(QUOR_ERR_FILE_NOT_FOUND);
    (void)SLIBErrorGetFile();
    // Reading the location must not clear the stored code.
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_NOT_FOUND);
}
