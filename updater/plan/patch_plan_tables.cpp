/*
 * Holds the partition rows and partition-to-device tables of the two hardware classes, and the
 * single plan the run shares. UPDTPlanSelectTables resets that plan and copies one class's rows
 * into it, including the null-terminated rest. It marks every image size -1 and points the plan at
 * the matching device table. UPDTRunPlan hands out the shared plan, and gEraseBlockSize is a
 * reference to its erase block field.
 */
#include "updater/plan/patch_plan.h"

extern "C" {

// Each row pairs a partition name with its package file; the numeric fields start at zero here.
const UPDT_PATCH_INFO gPatchInfoNormal[UPDT_MAX_PARTITIONS + 1] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
    {"AllLib.tgz", "AllLib.tgz", 0, 0, 0, 0, 0, 0},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
    {"quorcfg", "quorcfg", 0, 0, 0, 0, 0, 0},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};

// The junior class has no "AllLib.tgz" and no "quorcfg" partition.
const UPDT_PATCH_INFO gPatchInfoJunior[UPDT_MAX_PARTITIONS + 1] = {
    {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
    {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
    {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
    {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
    {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
    {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0},
};

const UPDT_PART_DEVICE gPartDeviceNormal[UPDT_MAX_PARTITIONS + 1] = {
    {"RedBoot", "/dev/mtd0"},        {"zImage", "/dev/mtd1"},        {"rd.gz", "/dev/mtd2"},
    {"AllLib.tgz", "/dev/mtd3"},     {"vendor", "/dev/mtd4"},        {"quorcfg", "/dev/mtd5"},
    {"RedBoot Config", "/dev/mtd6"}, {"FIS Directory", "/dev/mtd7"}, {nullptr, nullptr},
};

const UPDT_PART_DEVICE gPartDeviceJunior[UPDT_MAX_PARTITIONS + 1] = {
    {"RedBoot", "/dev/mtd0"},
    {"zImage", "/dev/mtd1"},
    {"rd.gz", "/dev/mtd2"},
    {"vendor", "/dev/mtd3"},
    {"RedBoot Config", "/dev/mtd4"},
    {"FIS Directory", "/dev/mtd5"},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
};

void UPDTPlanSelectTables(UPDT_PLAN *pPlan, int fJunior)
{
    const UPDT_PATCH_INFO *rows = fJunior ? gPatchInfoJunior : gPatchInfoNormal;
    *pPlan = UPDT_PLAN{};
    // UPDT_MAX_PARTITIONS + 1 entries are copied, so the null row at the end comes along too.
    for (int i = 0; i <= UPDT_MAX_PARTITIONS; ++i) {
        pPlan->rows[i] = rows[i];
        pPlan->llImageSize[i] = -1;
    }
    pPlan->pDevices = fJunior ? gPartDeviceJunior : gPartDeviceNormal;
    // These counts match the named rows of each table: 6 junior, 8 normal.
    pPlan->nRows = fJunior ? 6 : 8;
}
}

namespace {
UPDT_PLAN runPlan;
}

UPDT_PLAN &UPDTRunPlan()
{
    return runPlan;
}

// This is a reference to the plan's field, so it reads whatever erase block PlanProgramArea last
// stored.
uint32_t &gEraseBlockSize = runPlan.ulEraseBlock;
