/*
 * Tests the RAID helpers. These cover splitting a partition-listing line, building member records
 * from per-member state and slot files, chaining those records into a list, choosing an array's
 * status from its level and member states, and refusing bad device paths. The sysfs-like member
 * directories are built under a temporary directory by a fixture, so RaidDiskCreate and
 * RaidDiskListFromPattern read real files. Status decisions take an mdu_array_info_t and a chain
 * of SLIBRAIDDISK records linked through pNext, built in memory by a small helper. Each record or
 * list returned is released with SLIBRaidDiskListFree.
 */
#include <quor/error.h>
#include <quor/raid.h>

#include <gtest/gtest.h>

#include <linux/raid/md_u.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "raid/raid_internal.h"
#include "support/temp_dir.h"

using quor::test::TempDir;

// The fields are device, start, end, sector count and hex id, and one more field must follow the
// id. The id text "fd" becomes 0xfd, and the end field is not returned.
TEST(RaidSfdiskLine, SplitsStartSectorsAndHexId)
{
    struct Case {
        const char *line;
        bool ok;
        unsigned long start;
        int id;
        int64_t sectors;
    } cases[] = {
        {"/dev/hda1            63   1445723   1445661  83  Linux\n", true, 63, 0x83, 1445661},
        {"/dev/hda3\t1333332\t1863413\t530082\tfd\tLinux raid autodetect\n", true, 1333332, 0xfd, 530082},
        // A sector count beyond 32 bits is kept whole.
        {"/dev/sda1 2048 8589936639 8589934592 83 Linux", true, 2048, 0x83, 8589934592LL},
        // No field after the id: not a partition line.
        {"/dev/hda1 63 1445723 1445661 83", false, 0, 0, 0},
        {"Disk /dev/hda: 1 cylinders", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        unsigned long start = 0;
        int id = 0;
        int64_t sectors = 0;
        SCOPED_TRACE(c.line);
        // Outputs are checked only for accepted lines, since nothing is expected of them on
        // refusal.
        ASSERT_EQ(quor::RaidParseSfdiskLine(c.line, &start, &id, &sectors), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(sectors, c.sectors);
    }
}

TEST(RaidPartition, RefusesBadArgumentsBeforeRunningAnything)
{
    // A zero first argument or a null device path is refused with -1.
    EXPECT_EQ(RCPartitionConfigs(0, "/dev/hda", nullptr, nullptr), -1);
    EXPECT_EQ(RCPartitionConfigs(1, nullptr, nullptr, nullptr), -1);
}

// Lays out md/dev-<name> directories, each with a state file and optionally a slot file, the
// layout that RaidDiskCreate reads.
class RaidSysfs : public ::testing::Test {
protected:
    TempDir dir;
    // Initialised after dir because members are initialised in declaration order, so the temporary
    // directory already exists when file() is called.
    std::string md = dir.file("md");

    void SetUp() override { mkdir(md.c_str(), 0755); }

    // A null state or slot leaves that file absent, which the failure tests rely on.
    void member(const std::string &name, const char *state, const char *slot = nullptr)
    {
        std::string d = "md/dev-" + name;
        mkdir(dir.file(d).c_str(), 0755);
        if (state)
            dir.write(d + "/state", state);
        if (slot)
            dir.write(d + "/slot", slot);
    }
};

TEST_F(RaidSysfs, MemberStatesFromStateAndSlot)
{
    struct Case {
        const char *name, *state, *slot;
        int want;
    } cases[] = {
        {"sda1", "in_sync\n", nullptr, SLIB_RAID_DISK_ACTIVE},
        {"sdb1", "faulty,in_sync\n", nullptr, SLIB_RAID_DISK_FAULTY},
        {"sdc1", "write_error,in_sync\n", nullptr, SLIB_RAID_DISK_ERROR},
        {"sdd1", "spare\n", "none\n", SLIB_RAID_DISK_SPARE_NONE},
        {"sde1", "spare\n", "2\n", SLIB_RAID_DISK_SPARE},
        {"sdf1", "\n", nullptr, SLIB_RAID_DISK_ACTIVE}, // neither in sync nor spare
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        member(c.name, c.state, c.slot);
        PSLIBRAIDDISK p = quor::RaidDiskCreate(dir.file(std::string("md/dev-") + c.name).c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->state, c.want);
        // The device path is "/dev/" plus the directory name after "dev-".
        EXPECT_EQ(std::string(p->szPath), std::string("/dev/") + c.name);
        SLIBRaidDiskListFree(p);
    }
}

TEST_F(RaidSysfs, UnreadableMemberFilesFailTheRecord)
{
    // A missing state file fails to open, while an empty one opens but yields nothing to read.
    member("sda1", nullptr);
    EXPECT_EQ(quor::RaidDiskCreate(dir.file("md/dev-sda1").c_str()), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);

    member("sdb1", ""); // empty: nothing to read
    EXPECT_EQ(quor::RaidDiskCreate(dir.file("md/dev-sdb1").c_str()), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_READ_FAILED);

    member("sdc1", "spare\n"); // spare without a slot file
    EXPECT_EQ(quor::RaidDiskCreate(dir.file("md/dev-sdc1").c_str()), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_FILE_OPEN_FAILED);

    // The md directory itself has no "dev-" prefix, so it is refused as a path before any file is
    // read.
    EXPECT_EQ(quor::RaidDiskCreate(md.c_str()), nullptr);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PATH);
}

TEST_F(RaidSysfs, ListIsInReverseListingOrderAndEmptyWithoutMembers)
{
    // A non-null sentinel shows that the call writes nullptr when the pattern matches nothing,
    // rather than leaving the output untouched.
    PSLIBRAIDDISK pList = reinterpret_cast<PSLIBRAIDDISK>(1);
    ASSERT_EQ(quor::RaidDiskListFromPattern((md + "/dev-*").c_str(), &pList), 0);
    EXPECT_EQ(pList, nullptr);

    member("sda1", "in_sync\n");
    member("sdb1", "in_sync\n");
    member("sdc1", "spare\n", "none\n");
    ASSERT_EQ(quor::RaidDiskListFromPattern((md + "/dev-*").c_str(), &pList), 0);
    std::vector<std::string> paths;
    for (PSLIBRAIDDISK p = pList; p; p = p->pNext)
        paths.emplace_back(p->szPath);
    // The members were created as sda1, sdb1 and sdc1, and the list comes back with sdc1 at its
    // head.
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sdc1", "/dev/sdb1", "/dev/sda1"}));
    SLIBRaidDiskListFree(pList);

    // One bad member fails the whole list, and what was built is freed (the sanitizer build checks).
    member("sdd1", nullptr);
    pList = nullptr;
    EXPECT_EQ(quor::RaidDiskListFromPattern((md + "/dev-*").c_str(), &pList), -1);
    EXPECT_EQ(pList, nullptr);
}

namespace {

// Builds a disk list from states, head first.
struct Disks {
    // The vector is sized once in the constructor and never grows afterwards, so the pNext
    // pointers into its elements stay valid.
    std::vector<SLIBRAIDDISK> v;
    explicit Disks(std::vector<int> states) : v(states.size())
    {
        for (size_t i = 0; i < v.size(); ++i) {
            v[i] = SLIBRAIDDISK{};
            v[i].state = states[i];
            v[i].pNext = i + 1 < v.size() ? &v[i + 1] : nullptr;
        }
    }
    // An empty state list gives a null head, which stands for an array with no members.
    const SLIBRAIDDISK *head() const { return v.empty() ? nullptr : v.data(); }
};

} // namespace

TEST(RaidDecideStatus, ToleranceByLevel)
{
    const int A = SLIB_RAID_DISK_ACTIVE, E = SLIB_RAID_DISK_ERROR, F = SLIB_RAID_DISK_FAULTY, S = SLIB_RAID_DISK_SPARE;
    struct Case {
        const char *what;
        int level, raidDisks;
        std::vector<int> states;
        int want;
    } cases[] = {
        {"raid1 both in sync", 1, 2, {A, A}, SLIB_RAID_STATUS_NORMAL},
        {"raid1 one in sync", 1, 2, {A}, SLIB_RAID_STATUS_DEGRADED},
        {"raid1 one in error", 1, 2, {A, E}, SLIB_RAID_STATUS_CRASHED},
        {"raid1 of three with one left", 1, 3, {A, F, F}, SLIB_RAID_STATUS_DEGRADED},
        {"raid0 missing one", 0, 2, {A}, SLIB_RAID_STATUS_CRASHED},
        {"raid5 missing one", 5, 3, {A, A, S}, SLIB_RAID_STATUS_DEGRADED},
        {"raid5 missing two", 5, 3, {A, F, F}, SLIB_RAID_STATUS_CRASHED},
        {"raid6 missing two", 6, 4, {A, A}, SLIB_RAID_STATUS_DEGRADED},
        {"linear complete", -1, 2, {A, A}, SLIB_RAID_STATUS_NORMAL},
        {"no disks", 1, 2, {}, SLIB_RAID_STATUS_CRASHED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mdu_array_info_t array{};
        array.level = c.level;
        array.raid_disks = c.raidDisks;
        Disks disks(c.states);
        int status = 0;
        ASSERT_EQ(SLIBRaidDecideStatus(&array, disks.head(), &status), 0);
        EXPECT_EQ(status, c.want);
    }
}

TEST(RaidInfo, PathsAndArguments)
{
    PSLIBRAIDINFO pInfo = nullptr;
    // "/dev/md" without a number and a non-md device are both refused as device paths, and pInfo
    // stays null on every refusal.
    EXPECT_EQ(SLIBRaidInfoGet("/dev/md", &pInfo), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_DEVICE_PATH);
    EXPECT_EQ(SLIBRaidInfoGet("/dev/sda", &pInfo), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_DEVICE_PATH);
    EXPECT_EQ(SLIBRaidInfoGet(nullptr, &pInfo), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
    EXPECT_EQ(pInfo, nullptr);

    PSLIBRAIDDISK pList = nullptr;
    EXPECT_EQ(SLIBRaidDiskListGet("/dev/md", &pList), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_DEVICE_PATH);
    SLIBRAIDREBUILD rebuild;
    // A negative first argument is refused as a parameter error.
    EXPECT_EQ(SLIBRaidRebuildStatusGet(-1, &rebuild), -1);
    EXPECT_EQ(SLIBErrorGet(), QUOR_ERR_BAD_PARAMETER);
}

TEST(RaidInfo, FirstDiskIndexNeedsTwoLettersAfterSd)
{
    struct Case {
        const char *path;
        int want;
    } cases[] = {{"/dev/sdab", 0}, {"/dev/sdca", 2}, {"/dev/sda1", -1}, {"/dev/sda", -1}, {"/dev/hdab", -1}};
    for (const Case &c : cases) {
        SLIBRAIDDISK d{};
        std::snprintf(d.szPath, sizeof(d.szPath), "%s", c.path);
        EXPECT_EQ(quor::RaidFirstDiskIndex(&d), c.want) << c.path;
    }
    EXPECT_EQ(quor::RaidFirstDiskIndex(nullptr), -1);
}
