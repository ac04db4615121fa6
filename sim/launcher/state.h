// A unit's state directory: everything of the unit that outlives one run (its files, its
// flash image) and the records of the last run. Layout:
//
//   unit.conf      the profile's settings with the overrides of `prepare --set`
//   root/          the unit's own files: /etc, /etc.defaults, /usr/quor, /var, /volume1, /tmp...
//   stub/          read-only layers laid over the host's /usr: the unit's own programs
//   flash/         flash.img, flash.layout and the flash driver's state (server/)
//   sim/           seen in the unit as /dev/.quor-sim: the stand-ins' settings and journal
//   out/           records of the last run: syslog, progress, kernel, report.json
//   mnt/, devmnt/  mount points, used only inside the unit's mount namespace
#pragma once

#include <string>
#include <vector>

namespace quor::sim {

// Where the programs and the built profiles and packages are.
struct Tools {
    std::string standin;       // quor-standin
    std::string getKeyValue;   // the unit's /bin/get_key_value (empty when not built)
    std::string flashd;        // quor-flashd (empty when not built)
    bool flashdLinked = false; // flashd is the built one, whose server quor-sim runs without an exec
    std::string probe;         // quor-sim-probe, a test program for units
    std::string smtpLib;       // the unit's "/lib/libquorsmtp.so" (empty when not built)
    std::string dataDir;       // built profiles/ and packages/
    std::string sourceDir;     // the source tree's sim/
    static Tools Find();
};

struct StatePaths {
    std::string dir;
    std::string Conf() const { return dir + "/unit.conf"; }
    std::string Root() const { return dir + "/root"; }
    std::string Stub() const { return dir + "/stub"; }
    std::string Flash() const { return dir + "/flash"; }
    std::string FlashImage() const { return dir + "/flash/flash.img"; }
    std::string FlashLayout() const { return dir + "/flash/flash.layout"; }
    std::string FlashServer() const { return dir + "/flash/server"; }
    std::string Sim() const { return dir + "/sim"; }
    std::string Out() const { return dir + "/out"; }
    std::string Mnt() const { return dir + "/mnt"; }
    std::string DevMnt() const { return dir + "/devmnt"; }
    std::string KernelMnt() const { return dir + "/kmnt"; }
    // A path of the unit ("/tmp/update.progress") as seen from the host.
    std::string Host(const std::string &unitPath) const { return Root() + unitPath; }
};

// Programs of the unit that the stand-in plays, by their path in the unit.
extern const char *const kStandinPaths[];

// Builds a state directory from a profile (a name under the built profiles, or a directory
// holding a built profile); overrides are "key=value" settings applied over the profile's.
bool PrepareState(const Tools &tools, const std::string &profile, const std::string &stateDir,
                  const std::vector<std::string> &overrides, std::string *error);

// Copies a package (a name under the built packages, or a directory) into unitDir of the unit.
bool PutPackage(const Tools &tools, const std::string &package, const std::string &stateDir, const std::string &unitDir,
                std::string *error);

} // namespace quor::sim
