// The progress file and the update log at their fixed paths, in a private namespace: records
// written in place, a reader's lock, the trim, and what a user planted at the paths.
#include "updater/report/report.h"

#include <quor/error.h>

#include "support/private_ns.h"
#include "internal/owned.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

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

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// "%Y/%m/%d %H:%M:%S"
bool isStamp(const std::string &s)
{
    const std::string form = "dddd/dd/dd dd:dd:dd";
    if (s.size() != form.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != form[i])
            return false;
    return true;
}

} // namespace

// The fixed report paths, in a private /tmp and /var.
TEST(Progress, RecordsOverwriteInPlaceAndBlankLongerOnes)
{
    quor::test::RunPrivate({"/var"}, [] {
        UPDTSetProgress('P', 100); // creates the missing file
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "P:100:      ");
        UPDTSetProgress('C', 0);
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "C:0:        ");
        UPDTSetProgress('P', -20);
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "P:-20:      ");
        UPDTSetProgress('A', -2147483647 - 1);
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "A:-2147483648:      ");
    });
}

TEST(Progress, WriteWhileAReaderHoldsTheLockIsLostAndTheNextOneLands)
{
    quor::test::RunPrivate({"/var"}, [] {
        UPDTSetProgress('A', 10);
        {
            HeldLock reader(UPDT_PROGRESS_FILE);
            UPDTSetProgress('A', 100);
        }
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "A:10:      ");
        UPDTSetProgress('P', 0);
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "P:0:       ");
    });
}

TEST(UpdateLog, TimeStampedLinesWithTheTextUnchanged)
{
    quor::test::RunPrivate({"/var"}, [] {
        ASSERT_EQ(mkdir("/var/log", 0755), 0);
        UPDTLog("Start of the update...");
        UPDTLog("100% of %s and %n");
        UPDTLog(nullptr);
        std::istringstream log(readFile(UPDT_LOG_FILE));
        std::string line;
        for (const char *text : {"Start of the update...", "100% of %s and %n"}) {
            ASSERT_TRUE(std::getline(log, line));
            EXPECT_TRUE(isStamp(line.substr(0, 19))) << line;
            EXPECT_EQ(line.substr(19), std::string("\t") + text);
        }
        EXPECT_FALSE(std::getline(log, line));
    });
}

TEST(UpdateLog, TrimmedOnlyWhenLargerThanTenThousandBytes)
{
    quor::test::RunPrivate({"/var"}, [] {
        ASSERT_EQ(mkdir("/var/log", 0755), 0);
        UPDTLogTrim(); // no log yet
        writeFile(UPDT_LOG_FILE, std::string(10000, 'x'));
        UPDTLogTrim();
        EXPECT_EQ(readFile(UPDT_LOG_FILE).size(), 10000u);
        writeFile(UPDT_LOG_FILE, std::string(10001, 'x'));
        UPDTLogTrim();
        EXPECT_EQ(readFile(UPDT_LOG_FILE), "");
    });
}

// What a local user can plant at the progress path in "/tmp" before the run: their own file
// (set-id, writable by all) held under their exclusive lock, or a hard link to a file of root's.
// The run writes a fresh file of its own in its place and never waits for the user's lock.
TEST(Progress, FilesAUserPlantedAreReplacedAndTheirLocksNeverHeld)
{
    quor::test::RunPrivate({"/var"}, [] {
        ASSERT_EQ(chmod("/tmp", 01777), 0);
        ASSERT_EQ(mkdir("/var/log", 0755), 0);
        writeFile("/tmp/secret", "root's own\n");

        writeFile(UPDT_PROGRESS_FILE, "X:99:planted");
        ASSERT_EQ(chown(UPDT_PROGRESS_FILE, 65534, 65534), 0);
        ASSERT_EQ(chmod(UPDT_PROGRESS_FILE, 04777), 0);
        int planted = open(UPDT_PROGRESS_FILE, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(planted, 0);
        ASSERT_EQ(flock(planted, LOCK_EX), 0);
        UPDTSetProgress('A', 5);
        struct stat st {};
        ASSERT_EQ(stat(UPDT_PROGRESS_FILE, &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07000, 0u);
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "A:5:      ");
        char old[16] = {};
        EXPECT_EQ(pread(planted, old, sizeof old, 0), 12);
        EXPECT_STREQ(old, "X:99:planted") << "the user's file was written into";
        close(planted);

        ASSERT_EQ(unlink(UPDT_PROGRESS_FILE), 0);
        ASSERT_EQ(link("/tmp/secret", UPDT_PROGRESS_FILE), 0);
        UPDTSetProgress('P', 10);
        EXPECT_EQ(readFile("/tmp/secret"), "root's own\n");
        EXPECT_EQ(readFile(UPDT_PROGRESS_FILE), "P:10:      ");
        ASSERT_EQ(stat(UPDT_PROGRESS_FILE, &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
    });
}

// A directory cannot be taken away (it may hold the user's files): the run goes on without
// progress and says so once in the update log.
TEST(Progress, DirectoryAtThePathIsNotedOnceInTheUpdateLog)
{
    quor::test::RunPrivate({"/var"}, [] {
        ASSERT_EQ(chmod("/tmp", 01777), 0);
        ASSERT_EQ(mkdir("/var/log", 0755), 0);
        ASSERT_EQ(mkdir(UPDT_PROGRESS_FILE, 0777), 0);
        ASSERT_EQ(chown(UPDT_PROGRESS_FILE, 65534, 65534), 0);
        UPDTSetProgress('A', 0);
        UPDTSetProgress('A', 100);
        std::string log = readFile(UPDT_LOG_FILE);
        const std::string note = "\tCannot write [/tmp/update.progress]: (21) Is a directory\n";
        ASSERT_NE(log.find(note), std::string::npos) << log;
        EXPECT_EQ(log.find(note), log.rfind(note)) << "noted once";

        // The message file the same way, through its writer.
        ASSERT_EQ(mkdir(UPDT_MESSAGE_FILE, 0777), 0);
        UPDTSetMessage("text");
        EXPECT_NE(readFile(UPDT_LOG_FILE).find("\tCannot write [/tmp/update.message]"), std::string::npos);
    });
}
