/*
 * Runs a Python SMTP script as a child interpreter and reads back the messages it leaves in an
 * output directory. Start forks the interpreter and polls for a ready file that the script
 * creates; Stop ends the child. The destructor calls Stop and removes the directory only when
 * Start created it. Messages are read from message-* subdirectories, each holding from, to, login
 * and content files.
 */
#include "support/smtp_server.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace quor::test {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

std::string Slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string SmtpServer::Unavailable()
{
    if (access(kPython, X_OK) != 0)
        return "no /usr/bin/python3";
    if (!fs::exists("/usr/lib/python3/dist-packages/aiosmtpd"))
        return "python3-aiosmtpd is not installed";
    return "";
}

int SmtpServer::FreePort()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    // Port 0, left by value-initialisation, makes the kernel pick a free loopback port, which
    // getsockname then reports; the socket is closed before returning, so another process could
    // take the port first.
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0)
        close(s);
    return port;
}

SmtpServer::~SmtpServer()
{
    Stop();
    if (ownOut_) {
        std::error_code ec;
        fs::remove_all(out_, ec);
    }
}

bool SmtpServer::Start(const std::string &script, int port, const std::string &mode, const std::string &user,
                       const std::string &password, const std::string &outDir)
{
    const std::string &path = script;
    // With no outDir, a fresh directory is made and owned, so the destructor deletes it; a given
    // outDir is kept.
    if (outDir.empty()) {
        std::string tmpl = (fs::temp_directory_path() / "quor-smtp-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            error_ = "mkdtemp failed";
            return false;
        }
        out_ = tmpl;
        ownOut_ = true;
    } else {
        out_ = outDir;
        fs::create_directories(out_);
    }
    const std::string portText = std::to_string(port);
    pid_ = fork();
    if (pid_ < 0) {
        error_ = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        // The script receives the port, output directory, mode, user and password as its
        // arguments, in that order.
        execl(kPython, kPython, path.c_str(), portText.c_str(), out_.c_str(), mode.c_str(), user.c_str(),
              password.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // The ready file is checked every 50 ms, 300 times, which gives the 15 s in the message below;
    // a child that exits first is reaped and reported.
    for (int i = 0; i < 300; ++i) {
        if (fs::exists(out_ + "/ready"))
            return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "the SMTP server ended before it listened";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "the SMTP server did not come up within 15 s";
    Stop();
    return false;
}

void SmtpServer::Stop()
{
    // pid_ is -1 when no child runs; the guard also keeps kill away from 0 and -1, which would
    // signal a process group or every process.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status;
    // SIGTERM gets up to 100 checks 50 ms apart, about 5 s, before SIGKILL and a blocking wait.
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::vector<SmtpMessage> SmtpServer::ReadMessages(const std::string &outDir)
{
    std::vector<std::pair<int, SmtpMessage>> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(outDir, ec)) {
        std::string name = e.path().filename().string();
        if (name.rfind("message-", 0) != 0 || name.find(".tmp") != std::string::npos)
            continue;
        SmtpMessage m;
        m.from = Slurp(e.path() / "from");
        m.login = Slurp(e.path() / "login");
        m.content = Slurp(e.path() / "content");
        std::istringstream to(Slurp(e.path() / "to"));
        for (std::string line; std::getline(to, line);)
            m.to.push_back(line);
        // The number after "message-" sets a numeric order, so message-10 follows message-9; a
        // name with no digits there sorts as 0.
        found.emplace_back(std::atoi(name.c_str() + 8), m);
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<SmtpMessage> out;
    for (auto &f : found)
        out.push_back(std::move(f.second));
    return out;
}

std::vector<SmtpMessage> SmtpServer::WaitForMessages(std::size_t count, int timeoutSec) const
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    std::vector<SmtpMessage> got;
    // Re-reads the whole directory every 50 ms until count messages exist or time runs out, then
    // returns whatever the last read found, possibly fewer.
    while ((got = ReadMessages(out_)).size() < count && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return got;
}

} // namespace quor::test
