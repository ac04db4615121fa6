// quor-flashd: the simulated flash driver (usage in README.md).
#include "sim/flash/flashd.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace quor::sim::flash;

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: quor-flashd --image FILE --layout FILE --mount DIR [--state DIR] [--daemon]\n"
                         "                   [--ready-fd N] [--watch-pid PID] [--no-auto-unmount] [--faults FILE]\n"
                         "       quor-flashd ctl STATE_DIR COMMAND...\n"
                         "       quor-flashd stop STATE_DIR\n");
    return 2;
}

// Joins every word after the state directory with single spaces into one command and sends it to
// that directory's control socket. For example, "ctl /s fault mtd2 read" sends "fault mtd2 read".
// The exit status is 1 for any nonzero result.
int Ctl(int argc, char **argv)
{
    if (argc < 4)
        return Usage();
    std::string line;
    for (int i = 3; i < argc; ++i)
        line += (i > 3 ? " " : "") + std::string(argv[i]);
    std::string reply;
    int r = Control(ControlSocketPath(argv[2]), line, &reply);
    if (r == 0)
        std::printf("ok%s%s\n", reply.empty() ? "" : " ", reply.c_str());
    else
        std::printf("error %d %s\n", r, reply.c_str());
    return r == 0 ? 0 : 1;
}

int Stop(const std::string &state)
{
    // The server writes its pid on the first line of this file and its mount directory on the
    // second.
    std::ifstream in(state + "/pid");
    pid_t pid = 0;
    std::string mount;
    if (!(in >> pid) || pid <= 0) {
        std::fprintf(stderr, "quor-flashd: no server in %s\n", state.c_str());
        return 1;
    }
    in >> mount;
    if (kill(pid, SIGTERM) != 0) {
        std::fprintf(stderr, "quor-flashd: %d: %s\n", pid, std::strerror(errno));
        return 1;
    }
    // A process counts as alive while its stat file exists and its state letter is not 'Z',
    // because a zombie has already exited. The state letter is the character two past the last
    // ')', since the command name may itself contain parentheses.
    auto alive = [pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text))
            return false;
        size_t paren = text.rfind(')');
        return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
    };
    // Polls every 10 ms for up to 1000 rounds, about ten seconds. Only a mount that remains makes
    // the stop fail; a process that lingers does not.
    for (int i = 0; i < 1000 && (alive() || (!mount.empty() && MountLeft(mount))); ++i)
        usleep(10000);
    if (!mount.empty() && MountLeft(mount)) {
        std::fprintf(stderr, "quor-flashd: %s is still mounted\n", mount.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // "ctl" is accepted with any argument count because Ctl checks it, while "stop" needs exactly
    // one state directory.
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0)
        return Ctl(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "stop") == 0)
        return Stop(argv[2]);
    ServeOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A flag given last gets an empty value instead of reading past argv, so --ready-fd or
        // --watch-pid then becomes 0 through atoi.
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--image")
            o.image = value();
        else if (a == "--layout")
            o.layout = value();
        else if (a == "--mount")
            o.mount = value();
        else if (a == "--state")
            o.state = value();
        else if (a == "--faults")
            o.faults = value();
        else if (a == "--ready-fd")
            o.readyFd = std::atoi(value().c_str());
        else if (a == "--watch-pid")
            o.watchPid = std::atoi(value().c_str());
        else if (a == "--daemon")
            o.daemon = true;
        else if (a == "--no-auto-unmount")
            o.autoUnmount = false;
        else
            return Usage();
    }
    if (o.image.empty() || o.layout.empty() || o.mount.empty())
        return Usage();
    return Serve(o);
}
