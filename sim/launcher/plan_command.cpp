// quor-sim plan: the update program's plan for a package on a unit, as a picture.
#include "launcher/plan_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/settings.h"
#include "launcher/plan_log.h"
#include "launcher/plan_preview.h"

namespace quor::sim {

int PlanCommand(const Tools &tools, int argc, char **argv)
{
    std::string profile = "normal", package, svg, directory;
    int width = 64;
    bool log = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--profile" && more)
            profile = argv[++i];
        else if (a == "--package" && more)
            package = argv[++i];
        else if (a == "--svg" && more)
            svg = argv[++i];
        else if (a == "--directory" && more)
            directory = argv[++i];
        else if (a == "--width" && more)
            width = std::atoi(argv[++i]);
        else if (a == "--log")
            log = true;
        else
            return -1;
    }
    if (package.empty() || width < 16 || width > 400)
        return -1;
    if (svg.empty())
        svg = "plan-" + profile + "-" + (package.find('/') == std::string::npos ? package : "package") + ".svg";

    PlanPreview preview;
    std::string error;
    bool ok = ComputePlanPreview(tools, profile, package, &preview, &error);
    if (log || !ok)
        for (const std::string &line : PlanLogLines())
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
