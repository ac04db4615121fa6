// The report files' writers on files in a temporary directory. The progress file and the
// update log at their fixed paths are tested in tests/appliance/report_test.cpp.
#include "updater/report/report.h"

#include <quor/error.h>

#include "support/temp_dir.h"
#include "internal/owned.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

using quor::test::TempDir;

namespace {

// A reader's shared lock on the file, held until the descriptor closes.
struct HeldLock {
    quor::UniqueFd fd;
    explicit HeldLock(const std::string &path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(fd.get(), 0);
        EXPECT_EQ(flock(fd.get(), LOCK_SH), 0);
    }
};

} // namespace

TEST(WriteFileLocked, CreatesAMissingFileAndOverwritesInPlaceWithoutTruncating)
{
    TempDir dir;
    std::string path = dir.file("progress");
    EXPECT_EQ(UPDTWriteFileLocked(path.c_str(), "P:100:      ", 1), 0);
    EXPECT_EQ(dir.read("progress"), "P:100:      ");
    EXPECT_EQ(UPDTWriteFileLocked(path.c_str(), "C:0:", 0), 0);
    EXPECT_EQ(dir.read("progress"), "C:0:0:      ");
}

TEST(WriteFileLocked, FileThatCannotBeCreatedIsMinusOne)
{
    TempDir dir;
    EXPECT_EQ(UPDTWriteFileLocked(dir.file("missing/progress").c_str(), "A:0:", 1), -1);
}

TEST(WriteFileLocked, FailedWriteIsMinusThree)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "needs a writable /dev/full";
    EXPECT_EQ(UPDTWriteFileLocked("/dev/full", "A:0:", 0), -3);
}

// A reader holding its shared lock longer than the retries last makes the write give up; with
// the retry flag the writer has paused after each of the 20 further refusals first.
TEST(WriteFileLocked, LockHeldByAReaderIsMinusTwoAfterTheRetries)
{
    TempDir dir;
    dir.write("progress", "A:10:      ");
    std::string path = dir.file("progress");
    HeldLock reader(path);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(UPDTWriteFileLocked(path.c_str(), "A:100:      ", 1), -2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(20 * 337));
    EXPECT_EQ(UPDTWriteFileLocked(path.c_str(), "A:100:      ", 0), -2);
    EXPECT_EQ(dir.read("progress"), "A:10:      ");
}

TEST(ErrorLogSet, AppendsTheTextAsItStandsWithALineEnd)
{
    TempDir dir;
    std::string path = dir.file("log");
    EXPECT_EQ(SLIBErrorLogSet(path.c_str(), "100% done %s %n"), 0);
    EXPECT_EQ(SLIBErrorLogSet(path.c_str(), ""), 0);
    EXPECT_EQ(dir.read("log"), "100% done %s %n\n\n");
}

TEST(ErrorLogSet, FailuresSetTheirCodes)
{
    TempDir dir;
    SLIBErrorSetCode(0);
    EXPECT_EQ(SLIBErrorLogSet(nullptr, "x"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBErrorLogSet(dir.file("log").c_str(), nullptr), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(SLIBErrorLogSet(dir.file("missing/log").c_str(), "x"), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(SLIBErrorLogSet("/dev/full", "x"), -1);
        EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_WRITE_FAILED);
    }
}
