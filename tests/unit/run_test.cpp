// The run's command line and its choice of update directory, in-process.
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"
#include "updater/updater.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using quor::test::TempDir;

namespace {

// args is taken by value so that the strings argv points into live until the parse returns. The
// final null matches the argv convention.
int parse(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // glibc treats optind 0 as a full reinitialisation of getopt's scanning state, so earlier
    // parses do not leak into this one.
    optind = 0; // glibc: start a fresh scan
    // Reset so the flag reflects only this parse.
    gblGroupUpdate = 0;
    return UPDTParseOptions(static_cast<int>(args.size()), argv.data());
}

// Runs UPDTEnterUpdateDir and returns to the test's own directory afterwards.
int enter(const char *self)
{
    // UPDTEnterUpdateDir changes the working directory, so the current one is held open and
    // restored with fchdir. Later tests and TempDir's relative paths depend on that.
    int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int result = UPDTEnterUpdateDir(self);
    EXPECT_EQ(fchdir(back), 0);
    close(back);
    return result;
}

} // namespace

TEST(RunOptions, GroupAndVolume)
{
    EXPECT_EQ(parse({"updater"}), 1);
    // With no -v, the volume defaults to "/volume1".
    EXPECT_STREQ(UPDTRunState().szUpdateVolume, "/volume1");
    EXPECT_EQ(gblGroupUpdate, 0);

    EXPECT_EQ(parse({"updater", "-g", "-v", "/volume2"}), 1);
    EXPECT_EQ(gblGroupUpdate, 1);
    EXPECT_STREQ(UPDTRunState().szUpdateVolume, "/volume2");

    std::string longVolume = "/" + std::string(40, 'v');
    EXPECT_EQ(parse({"updater", "-v", longVolume}), 1);
    // A 41-character volume is cut to its first 31 characters rather than refused.
    EXPECT_EQ(std::string(UPDTRunState().szUpdateVolume), longVolume.substr(0, 31));
}

TEST(RunOptions, HelpPrintsBannerAndUsageAndEndsTheRun)
{
    testing::internal::CaptureStdout();
    // The parse returns 0 after printing, and the -g after -h is never applied.
    EXPECT_EQ(parse({"updater", "-h", "-g"}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Appliance updater, 2009 edition. Flash and settings update.\n"
                   "updater [-h][-g][-v vol]\n"
                   " -g: for group update\n"
                   " -v: specify an avaible volume for upgrade task.\n");
    EXPECT_EQ(gblGroupUpdate, 0);
}

TEST(RunOptions, BadOptionsAreMinusOne)
{
    // An unknown option, -v without a value and an empty volume each return -1.
    EXPECT_EQ(parse({"updater", "-x"}), -1);
    EXPECT_EQ(parse({"updater", "-g", "-v"}), -1);
    EXPECT_EQ(parse({"updater", "-v", ""}), -1);
}

TEST(RunUpdateDir, DirectoryOfTheProgramOrTheVolumesUpdateDirectory)
{
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("pkg").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("upd@te").c_str(), 0755), 0);
    char real[PATH_MAX];
    // realpath resolves any symlink in the temporary directory's path, because the stored update
    // directory is an absolute, resolved path.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);

    // A program path with a directory part selects that directory, with "/./" resolved away.
    EXPECT_EQ(enter((dir.file("pkg") + "/./updater").c_str()), 0);
    EXPECT_EQ(std::string(UPDTRunState().szUpdateDir), std::string(real) + "/pkg");

    std::snprintf(UPDTRunState().szUpdateVolume, sizeof UPDTRunState().szUpdateVolume, "%s", dir.path().c_str());
    // A bare name has no directory part, so the update directory is "upd@te" under the volume set
    // just before.
    EXPECT_EQ(enter("updater"), 0);
    EXPECT_EQ(std::string(UPDTRunState().szUpdateDir), std::string(real) + "/upd@te");
}

TEST(RunUpdateDir, UnusableProgramPathsFailWithThree)
{
    // Each failure returns 3: an empty directory part, a directory that does not exist, and a
    // 300-character component.
    EXPECT_EQ(enter("/updater"), 3); // the directory name is empty
    EXPECT_EQ(enter("/nonexistent/dir/updater"), 3);
    std::string tooLong = "/" + std::string(300, 'd') + "/updater";
    EXPECT_EQ(enter(tooLong.c_str()), 3);
}
