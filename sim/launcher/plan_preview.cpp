#include "launcher/plan_preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <sstream>

#include "common/fd.h"
#include "common/settings.h"
#include "mtd/mtd.h"
#include "sim/flash/flash_client.h"
#include "updater/plan/patch_plan.h"

namespace quor::sim {

namespace {

bool Fail(std::string *error, const std::string &text)
{
    *error = text;
    return false;
}

} // namespace

int FisDirectoryDevice(const Settings &s)
{
    for (const std::string &key : s.KeysWithPrefix("part_")) {
        std::string v = s.Get(key);
        size_t comma = v.find(',');
        if (v.rfind("mtd", 0) == 0 && comma != std::string::npos && v.compare(comma + 1, 14, "FIS Directory,") == 0)
            return std::atoi(v.c_str() + 3);
    }
    return -1;
}

bool DirectoryOfImage(const std::string &image, const std::string &layoutPath, int device, std::string *raw,
                      FlashMap *geometry, uint64_t *address)
{
    auto layout = flash::ReadLayout(layoutPath);
    if (!layout || layout->msys || !layout->devices.count(device))
        return false;
    const flash::Partition &p = layout->devices.at(device);
    std::ifstream in(image, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(p.address - layout->base)))
        return false;
    raw->assign(p.size, '\0');
    if (!in.read(raw->data(), static_cast<std::streamsize>(p.size)))
        return false;
    geometry->base = layout->base;
    geometry->size = layout->size;
    geometry->erase = layout->erase_size;
    *address = p.address;
    return true;
}

bool ComputePlanPreview(const Tools &tools, const std::string &profile, const std::string &package, PlanPreview *out,
                        std::string *error)
{
    std::string dir = tools.dataDir + "/profiles/" + profile;
    auto settings = Settings::Load(dir + "/unit.conf", error);
    if (!settings)
        return false;
    if (settings->Get("msys") == "yes" || settings->Get("flash_mode", "redboot") != "redboot")
        return Fail(error, "profile " + profile + " has no FIS directory (the preview covers RedBoot flashes)");
    int device = FisDirectoryDevice(*settings);
    if (device < 0)
        return Fail(error, "profile " + profile + " has no \"FIS Directory\" partition");
    out->junior = device == 5;
    out->directoryDevice = "mtd" + std::to_string(device);
    if (!DirectoryOfImage(dir + "/flash.img", dir + "/flash.layout", device, &out->directoryBefore, &out->map,
                          &out->directoryAddress))
        return Fail(error, "cannot read the FIS directory of " + dir + "/flash.img");

    std::string packageDir = package.find('/') != std::string::npos ? package : tools.dataDir + "/packages/" + package;
    Fd back(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (back.Get() < 0 || chdir(packageDir.c_str()) != 0)
        return Fail(error, "cannot enter " + packageDir + ": " + strerror(errno));

    // The same steps as the run: the directory's checks, the plan rows, and the layout when
    // some image outgrew its partition.
    std::string work = out->directoryBefore;
    QUORFISDirectory fis = QUORFISDirFromImage(reinterpret_cast<const unsigned char *>(work.data()), work.size());
    UPDTSelectHardwareTables(out->junior ? 1 : 0);
    uint32_t erase = static_cast<uint32_t>(out->map.erase);
    gEraseBlockSize = erase; // what the run's UPDTInitPatchInfo reads from the directory's device
    std::string refusal;
    if (ErrUPDTCheckFISDirectory(fis) != 0 || ErrUPDTCheckFISDirectoryExtents(fis, erase) != 0)
        refusal = "the update program refuses the unit's FIS directory (run error 18)";
    else if (UPDTIFillPatchInfo(fis, erase) != 0)
        refusal = "the update program cannot build a plan for this package (run error 19)";
    else if (HasNegativeBalance(gPatchInfo, gnPartitions) &&
             (ErrUPDTAdjustPartitionSize(gPatchInfo, gnPartitions) != 0 ||
              ErrUPDTCheckLayout(gPatchInfo, gnPartitions, fis) != 0))
        refusal = "the update program cannot lay the partitions out for this package (run error 20)";
    int cd = fchdir(back.Get());
    if (!refusal.empty())
        return Fail(error, refusal);
    if (cd != 0)
        return Fail(error, std::string("cannot change back: ") + strerror(errno));

    // The rewrite updates the first entry of each rewritten row's name, as the driver does.
    out->rows.clear();
    out->directoryAfter = out->directoryBefore;
    auto *after = reinterpret_cast<unsigned char *>(out->directoryAfter.data());
    for (int i = 0; gPatchInfo[i].szPartName; ++i) {
        const UPDT_PATCH_INFO &r = gPatchInfo[i];
        out->rows.push_back(
            {r.szPartName, r.szFileName, r.ulStart, r.ulDataLen, r.ulSize, r.nBalance, r.nDelta, r.fNeedUpdate != 0});
        int idx = QUORFISDirFind(fis, r.szPartName);
        if (!r.fNeedUpdate || idx < 0)
            continue;
        unsigned char *rec = after + static_cast<size_t>(idx) * QUOR_FIS_ENTRY_SIZE;
        QUORFISSetU32(rec, QUOR_FIS_OFF_FLASH_BASE, r.ulStart);
        QUORFISSetU32(rec, QUOR_FIS_OFF_SIZE, r.ulSize);
        QUORFISSetU32(rec, QUOR_FIS_OFF_DATA_LENGTH, r.ulDataLen);
    }
    out->map.before = PartitionsOfDirectory(out->directoryBefore);
    out->map.after = PartitionsOfDirectory(out->directoryAfter);
    for (MapPartition &p : out->map.after)
        for (const PlanRow &r : out->rows)
            if (r.needUpdate && strcasecmp(r.partition.c_str(), p.name.c_str()) == 0)
                p.rewritten = true;
    out->map.title = "plan of package " + package + " on a unit of profile " + profile;
    return true;
}

} // namespace quor::sim
