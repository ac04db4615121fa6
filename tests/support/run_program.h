// Runs a program directly (no shell) and collects what it prints, for the tests and benchmarks
// that drive the standard tools. Header only: the benchmarks use it without the test support
// library.
#pragma once

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quor::test {

// The exit status, or -1; standard output and error together in *out when out is given.
inline int RunProgram(const std::vector<std::string> &args, std::string *out = nullptr)
{
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return -1;
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], STDOUT_FILENO);
        dup2(pipeFd[1], STDERR_FILENO);
        close(pipeFd[0]);
        close(pipeFd[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFd[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(pipeFd[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(pipeFd[0]);
    if (out)
        *out = text;
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid)
        return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace quor::test
