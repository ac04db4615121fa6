// quor-sim's command line: every command's options come from one set of definitions, so that
// a wrong word is refused before any unit is built, and --help shows what is taken.
#include "support/run_program.h"
#include "support/sim_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quor::test;

namespace {

// One command line quor-sim must refuse, with a word its output has to contain so that the refusal
// names its cause.
struct Refused {
    std::vector<std::string> args;
    const char *says; // in the error text
};

// The cases mix malformed numbers ("two", "1e3", "12cells"), values out of range (zero jobs, a
// negative limit), an option that needs another ("--stride" without "--settings"), missing
// required options or program, and unknown words; the empty argument list must bring up the word
// "subcommand".
TEST(SimOptions, BadNumbersAndUnknownOptionsExitTwoWithTheReason)
{
    const Refused cases[] = {
        {{"sweep", "--jobs", "two"}, "--jobs"},
        {{"sweep", "--jobs", "0"}, "--jobs"},
        {{"sweep", "--limit", "-1"}, "--limit"},
        {{"sweep", "--retry", "sideways"}, "--retry"},
        {{"sweep", "--settings", "--ops", "1e3"}, "--ops"},
        {{"sweep", "--settings", "--kill"}, "--kill"},
        {{"sweep", "--stride", "2"}, "--settings"},
        {{"powercut", "--seed", "x"}, "--seed"},
        {{"powercut", "--width", "12cells"}, "--width"},
        {{"plan", "--package", "normal-update", "--width", "8"}, "--width"},
        {{"plan", "--profile", "normal"}, "--package"},
        {{"run", "--timeout", "soon", "/bin/true"}, "--timeout"},
        {{"run", "--copy", "no-unit-path", "/bin/true"}, "HOST:/UNIT/PATH"},
        {{"run", "--frobnicate", "/bin/true"}, "--frobnicate"},
        {{"run", "--json"}, "PROGRAM"},
        {{"run", "--serve=here:port", "/bin/true"}, "here:port"},
        {{"prepare", "--profile", "normal"}, "--state"},
        {{"demo", "extra"}, "extra"},
        {{"check", "disks"}, "disks"},
        {{"profiles", "--", "x"}, "--"},
        {{"no-such-command"}, "no-such-command"},
        {{}, "subcommand"},
    };
    // Each case puts the program path in front of its arguments; both the exit status 2 and the
    // expected word are checked, and either failure prints the arguments and the whole output.
    for (const Refused &c : cases) {
        std::vector<std::string> argv = {SimProgram()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out;
        EXPECT_EQ(RunProgram(argv, &out), 2) << testing::PrintToString(c.args) << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << testing::PrintToString(c.args) << ": " << out;
    }
}

// Each pair is a command and the options its --help text must mention; commands with an empty list
// only have to answer --help with status 0.
TEST(SimOptions, EveryCommandHasItsHelp)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {"run", {"--no-progress", "--package-dir", "--serve", "--copy", "--timeout"}},
        {"prepare", {"--state", "--set"}},
        {"package", {"--state", "unitdir"}},
        {"demo", {"--flash", "--html"}},
        {"check", {"flash"}},
        {"sweep", {"--settings", "--kill", "--retry", "--stride", "--ops", "--jobs"}},
        {"plan", {"--directory", "--width", "--log", "-g"}},
        {"powercut", {"--timing", "--seed"}},
        {"profiles", {}},
        {"packages", {}},
        {"build-profile", {"profiles-dir"}},
        {"build-package", {"src"}},
    };
    // The ASSERT stops at the first command whose --help does not exit 0, so the option checks
    // never search the output of a failed run.
    for (const auto &[command, options] : commands) {
        std::string out;
        ASSERT_EQ(RunProgram({SimProgram(), command, "--help"}, &out), 0) << command << ": " << out;
        for (const std::string &o : options)
            EXPECT_NE(out.find(o), std::string::npos) << command << " --help lacks " << o << ":\n" << out;
    }
    // The top-level --help must then name every command of the list above.
    std::string out;
    ASSERT_EQ(RunProgram({SimProgram(), "--help"}, &out), 0);
    for (const auto &[command, options] : commands)
        EXPECT_NE(out.find(command), std::string::npos) << out;
}

} // namespace
