// quor-sim plan: the update program's plan for a package on a unit, as a picture.
#include "launcher/plan_command.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/settings.h"
#include "launcher/html_report.h"
#include "launcher/plan_log.h"
#include "launcher/plan_preview.h"
#include "updater/analysis/analysis.h"
#include "updater/flash/flash_internal.h"
#include "updater/msys/msys.h"
#include "updater/plan/patch_plan.h"
#include "updater/report/report.h"
#include "updater/run/run_error.h"
#include "updater/run/run_state.h"
#include "updater/run/run_steps.h"

namespace quor::sim {

namespace {

// The run's plan input from the unit's flash and the package: the directory (run error 18 when
// it cannot be read; its bytes stay in *raw) and each image's size. *pImagesChecked is the run's
// verdict on the package's images (regular files, digests): 0, or 19.
int ReadPlanInput(std::vector<unsigned char> *raw, UPDT_PLAN_INPUT *in, int *pImagesChecked)
{
    *in = UPDT_PLAN_INPUT{};
    int cbNeed = 0, cbUsed = 0;
    if (QUORMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &cbNeed) < 0 || cbNeed <= 0) {
        syslog(LOG_ERR, "%s(%d): fail to get partition info", __func__, __LINE__);
        return RUN_ERR_PARTITION_INFO;
    }
    raw->assign(static_cast<size_t>(cbNeed), 0);
    in->dir.nEntries = QUORMTDGetPartitionInfo(gszDevMtdPartition, raw->data(), cbNeed, &cbUsed);
    in->dir.pRaw = raw->data();
    QUORMTDInfo info;
    in->ulEraseBlock = QUORMTDGetDeviceInfo(gszDevMtdPartition, &info, sizeof info) == 0 ? info.erasesize : 0;
    in->fJunior = gblJuniorModel;
    UPDT_PLAN tables;
    UPDTPlanSelectTables(&tables, in->fJunior);
    // The sizes are held to the flash's by the plan itself.
    *pImagesChecked = ErrUPDTCheckPackageImagesFit(tables.rows, UINT32_MAX, 1) == 0 ? 0 : RUN_ERR_PATCH_PLAN;
    updt::PlanTakeImageSizes(&tables);
    for (int i = 0; i < UPDT_MAX_PARTITIONS; ++i)
        in->llImageSize[i] = tables.llImageSize[i];
    return 0;
}

// The run's verdict from its flash stage up to the rewrite's first erase, with the plan in *plan:
// the plan, the backup the run takes between its rows and its layout, and the rewrite's sources.
int PlanUpToTheRewrite(UPDT_PLAN *plan)
{
    std::vector<unsigned char> raw;
    UPDT_PLAN_INPUT in;
    int imagesChecked = 0;
    if (int error = ReadPlanInput(&raw, &in, &imagesChecked))
        return error;
    int error = UPDTComputePlan(&in, plan);
    if (error == RUN_ERR_PARTITION_INFO || error == RUN_ERR_PATCH_PLAN)
        return error;
    if (imagesChecked != 0)
        return imagesChecked;
    if (!gblGroupUpdate && UPDTBackupOldPartition(in.dir) < 0)
        return RUN_ERR_BACKUP;
    if (error != 0)
        return error;
    std::vector<updt::RewriteSource> sources(UPDT_MAX_PARTITIONS);
    if (updt::PlanSources(*plan, in.dir, sources, !gblGroupUpdate) != 0)
        return RUN_ERR_FLASH_REWRITE; // the rewrite fails before its first erase, and nothing is rolled back
    return 0;
}

// The update program's steps, in its order, up to its first change of the flash: the run error
// the run would end with there (0 when the rewrite would begin), with the plan in *plan.
int RunUpToTheRewrite(const char *szSelf, bool group, UPDT_PLAN *plan)
{
    gblGroupUpdate = group ? 1 : 0;
    UPDTChooseHardwareClass();
    if (access("/initrd", F_OK) != 0)
        gblRamdiskRoot = 1;
    gcStage = 'A';
    if (int error = UPDTEnterUpdateDir(szSelf))
        return error;
    if (!gblGroupUpdate)
        if (int error = ErrUPDTIAnalyze_WholeSystem())
            return error;
    if (int error = UPDTCheckPreconditions())
        return error;
    if (QUORMTDIsMSysLayout() == 1) {
        syslog(LOG_ERR, "the flash has the MSys layout: no preview");
        return -1;
    }
    if (int error = UPDTRunPreFlashSteps())
        return error;
    return PlanUpToTheRewrite(plan);
}

} // namespace

int PlanCheckCommand(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    bool group = argc > 3 && std::string(argv[3]) == "-g";
    UPDT_PLAN plan{};
    int error = RunUpToTheRewrite(argv[2], group, &plan);
    std::printf("runerror %d\n", error);
    for (int i = 0; error == 0 && plan.rows[i].szPartName; ++i) {
        const UPDT_PATCH_INFO &r = plan.rows[i];
        std::printf("row %s\t%s\t%u\t%u\t%u\t%d\t%d\t%d\n", r.szPartName, r.szFileName, r.ulStart, r.ulDataLen,
                    r.ulSize, r.nBalance, r.nDelta, r.fNeedUpdate);
    }
    for (std::string line : PlanLogLines()) {
        for (char &c : line)
            c = c == '\n' ? ' ' : c;
        std::printf("log %s\n", line.c_str());
    }
    return 0;
}

int PlanCommand(const Tools &tools, int argc, char **argv)
{
    PlanInputs in;
    std::string svg, directory, html;
    int width = 64;
    bool log = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--profile" && more)
            in.profile = argv[++i];
        else if (a == "--package" && more)
            in.package = argv[++i];
        else if (a == "--set" && more)
            in.overrides.push_back(argv[++i]);
        else if (a == "--flash" && more)
            in.flashImage = argv[++i];
        else if (a == "-g")
            in.group = true;
        else if (a == "--svg" && more)
            svg = argv[++i];
        else if (a == "--directory" && more)
            directory = argv[++i];
        else if (a == "--width" && more)
            width = std::atoi(argv[++i]);
        else if (a == "--log")
            log = true;
        else if (a == "--html" && more)
            html = argv[++i];
        else
            return -1;
    }
    const std::string &profile = in.profile, &package = in.package;
    if (package.empty() || width < 16 || width > 400)
        return -1;
    if (svg.empty())
        svg = "plan-" + profile + "-" + (package.find('/') == std::string::npos ? package : "package") + ".svg";

    PlanPreview preview;
    std::string error;
    bool ok = ComputePlanPreview(tools, in, &preview, &error);
    std::string htmlError;
    if (!html.empty() && !WriteHtmlFile(html, HtmlPlanReport(preview, ok, error), &htmlError)) {
        std::fprintf(stderr, "quor-sim plan: %s\n", htmlError.c_str());
        return 1;
    }
    if (log || !ok)
        for (const std::string &line : preview.log)
            std::fprintf(ok ? stdout : stderr, "  log: %s\n", line.c_str());
    if (!ok) {
        std::fprintf(stderr, "quor-sim plan: %s\n", error.c_str());
        return 1;
    }
    std::fputs(FormatMapTerminal(preview.map, isatty(1) == 1, width).c_str(), stdout);
    std::printf("plan table of the update program, after its layout step:\n");
    std::printf("  %-15s %-15s %-10s %-10s %-10s %7s %5s %s\n", "partition", "file", "start", "size", "data", "balance",
                "delta", "rewritten");
    for (const PlanRow &r : preview.rows)
        std::printf("  %-15s %-15s 0x%08X 0x%08X 0x%08X %7d %5d %s\n", r.partition.c_str(), r.file.c_str(), r.start,
                    r.size, r.dataLength, r.balance, r.delta, r.needUpdate ? "yes" : "-");
    if (!WriteFile(svg, FormatMapSvg(preview.map))) {
        std::fprintf(stderr, "quor-sim plan: cannot write %s\n", svg.c_str());
        return 1;
    }
    std::printf("picture: %s\n", svg.c_str());
    if (!directory.empty()) {
        if (!WriteFile(directory, preview.directoryAfter)) {
            std::fprintf(stderr, "quor-sim plan: cannot write %s\n", directory.c_str());
            return 1;
        }
        std::printf("FIS directory after the run (%s at 0x%08llX): %s\n", preview.directoryDevice.c_str(),
                    static_cast<unsigned long long>(preview.directoryAddress), directory.c_str());
    }
    return 0;
}

} // namespace quor::sim
