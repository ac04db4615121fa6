// The live page (--serve) and the HTML reports (--html), read by a real browser: quor-sim
// serves on a free loopback port of the test's own network namespace, and headless Chromium
// opens the page while the update runs and keeps it until the end of the stream. The checks
// read the DOM Chromium built. Chromium is part of ./run deps: without it these tests fail.
#include "support/flash_unit_test.h"
#include "support/private_ns.h"
#include "support/sim_unit.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace quor::test;

namespace {

// In a child: runs args[0] with args, or ends with 127.
[[noreturn]] void Exec(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

const std::string kShots = std::string(QUOR_BUILD_DIR) + "/tests/screenshots";

std::string Chromium()
{
    for (const char *p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(p, X_OK) == 0)
            return p;
    return "";
}

// A new network namespace has its loopback interface down.
bool PrivateLoopback(std::string *why)
{
    if (unshare(CLONE_NEWNET) != 0) {
        *why = std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
        return false;
    }
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = s >= 0 && ioctl(s, SIOCGIFFLAGS, &r) == 0;
    r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ioctl(s, SIOCSIFFLAGS, &r) == 0;
    if (!ok)
        *why = std::string("loopback up: ") + strerror(errno);
    if (s >= 0)
        close(s);
    return ok;
}

// A program whose standard output and error the test reads.
class Started {
public:
    explicit Started(const std::vector<std::string> &args)
    {
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(p[1], 1);
            dup2(p[1], 2);
            Exec(args);
        }
        close(p[1]);
        fd_ = p[0];
    }
    ~Started()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0)
            close(fd_);
    }
    // Output until a line holds mark (that line), or "" when the program ends first or the
    // generous watchdog runs out.
    std::string WaitFor(const std::string &mark)
    {
        for (;;) {
            for (size_t at = 0, nl; (nl = out_.find('\n', at)) != std::string::npos; at = nl + 1)
                if (out_.substr(at, nl - at).find(mark) != std::string::npos)
                    return out_.substr(at, nl - at);
            if (!ReadSome(600000))
                return "";
        }
    }
    // SIGTERM (the page stays until then), the rest of the output, the exit status.
    int Stop(std::string *out)
    {
        kill(pid_, SIGTERM);
        while (ReadSome(600000)) {
        }
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
        *out = out_;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

private:
    bool ReadSome(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, ms) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            return false;
        out_.append(buf, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string out_;
};

int Quiet(const std::vector<std::string> &args, std::string *out = nullptr)
{
    TempDir tmp;
    std::string file = tmp.file("out");
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_WRONLY);
        dup2(fd, 1);
        dup2(null, 2);
        Exec(args);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    if (out) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        *out = s.str();
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<std::string> Browser(const TempDir &profile)
{
    return {Chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
            "--user-data-dir=" + profile.file("chromium")};
}

// The DOM Chromium builds of a page. Virtual time stands still while the event stream is open,
// so the dump comes once quor-sim has sent the run's last event; a page that is not finished
// (a broken connection) is read again.
std::string Dom(const std::string &url, const TempDir &profile)
{
    std::string dom;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto args = Browser(profile);
        args.insert(args.end(), {"--virtual-time-budget=600000", "--dump-dom", url});
        Quiet(args, &dom);
        if (dom.find("<body data-state=\"done\"") != std::string::npos || url.rfind("file:", 0) == 0)
            break;
    }
    return dom;
}

void Screenshot(const std::string &url, const TempDir &profile, const std::string &name)
{
    std::filesystem::create_directories(kShots);
    auto args = Browser(profile);
    args.insert(args.end(), {"--window-size=1280,1500", "--virtual-time-budget=600000",
                             "--screenshot=" + kShots + "/" + name, url});
    EXPECT_EQ(Quiet(args), 0);
    EXPECT_TRUE(std::filesystem::file_size(kShots + "/" + name) > 10000) << name;
}

// The text of the element with this id, as the DOM holds it (entities left as they are).
std::string Text(const std::string &dom, const std::string &id)
{
    std::smatch m;
    if (std::regex_search(dom, m, std::regex("id=\"" + id + "\"[^>]*>([^<]*)<")))
        return m[1];
    return "";
}

// Each erase block of the strip: its partition (by the run's final layout) and its state.
std::vector<std::pair<std::string, std::string>> Blocks(const std::string &dom)
{
    std::vector<std::pair<std::string, std::string>> blocks;
    std::regex span("<span class=\"blk\"([^>]*)>"), part("data-part=\"([^\"]*)\""), state("data-state=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), span); it != std::sregex_iterator(); ++it) {
        std::string attrs = (*it)[1];
        std::smatch p, s;
        std::regex_search(attrs, p, part);
        std::regex_search(attrs, s, state);
        blocks.emplace_back(p.empty() ? "" : p[1].str(), s.empty() ? "" : s[1].str());
    }
    return blocks;
}

// The partitions the terminal report marks changed, by name ("  mtd1  zImage          yes ...").
std::vector<std::string> ChangedPartitions(const std::string &report)
{
    std::vector<std::string> names;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.size() > 32 && line.compare(0, 5, "  mtd") == 0 && line.compare(24, 3, "yes") == 0) {
            std::string name = line.substr(8, 15);
            names.push_back(name.substr(0, name.find_last_not_of(' ') + 1));
        }
    return names;
}

// The status line of the server's answer to one request.
std::string Status(const std::string &url, const std::string &method, const std::string &path)
{
    int port = std::atoi(url.c_str() + url.rfind(':') + 1);
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n" +
                          "Connection: close\r\n\r\n";
        send(s, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[256];
        ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n > 0)
            reply.assign(buf, static_cast<size_t>(n));
    }
    close(s);
    return reply.substr(0, reply.find('\r'));
}

class LivePage : public FlashUnitTest {
protected:
    void SetUp() override
    {
        FlashUnitTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(Chromium().empty()) << "no chromium: ./run deps installs it";
    }

    // quor-sim with these arguments and --serve on a free port of a private loopback, the
    // page's DOM as Chromium has it at the end, a screenshot, then quor-sim's exit status and
    // report; check runs in the namespace.
    using Check = std::function<void(const std::string &dom, int rc, const std::string &report)>;
    void Watch(std::vector<std::string> args, const std::string &shot, const Check &check,
               const std::function<void(const std::string &url)> &serving = {})
    {
        RunPrivate({}, [&] {
            std::string why;
            ASSERT_TRUE(PrivateLoopback(&why)) << why;
            args.insert(args.begin() + 1, {"--serve", "127.0.0.1:0"});
            args.insert(args.begin(), SimProgram());
            Started sim(args);
            std::string line = sim.WaitFor("live page: http://127.0.0.1:");
            ASSERT_NE(line, "");
            std::string url = line.substr(line.find("http://"));
            TempDir profile;
            std::string dom = Dom(url, profile);
            ASSERT_NE(sim.WaitFor("the live page stays at"), "");
            if (!shot.empty())
                Screenshot(url, profile, shot);
            if (serving)
                serving(url);
            std::string report;
            int rc = sim.Stop(&report);
            check(dom, rc, report);
        });
    }
};

TEST_F(LivePage, DemoFollowedFromTheFirstEraseToTheEnd)
{
    auto page = [](const std::string &dom, int rc, const std::string &report) {
        EXPECT_EQ(rc, 0) << report;
        EXPECT_NE(dom.find("<body data-state=\"done\""), std::string::npos);
        EXPECT_EQ(Text(dom, "stage"), "R");
        EXPECT_EQ(Text(dom, "key"), "upgrade_success");
        EXPECT_EQ(Text(dom, "verdict"), "the new flash is in place");
        // Every block of a partition the run changed holds its new contents; the partitions it
        // left alone are old.
        std::vector<std::string> changed = ChangedPartitions(report);
        ASSERT_FALSE(changed.empty()) << report;
        auto blocks = Blocks(dom);
        ASSERT_EQ(blocks.size(), 128u);
        std::map<std::string, std::map<std::string, int>> byPart;
        for (const auto &[part, state] : blocks)
            byPart[part][state]++;
        for (const std::string &name : changed) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(byPart.count(name));
            EXPECT_EQ(byPart[name].size(), 1u);
            EXPECT_GT(byPart[name]["new"], 0);
        }
        EXPECT_EQ(byPart["vendor"]["old"], 1);
        // The logs arrived line by line; the page's own files came from the same origin.
        EXPECT_NE(dom.find("Congratulation"), std::string::npos);
        EXPECT_NE(dom.find("<script src=\"/page.js\""), std::string::npos);
        EXPECT_FALSE(std::regex_search(dom, std::regex("(src|href)=\"[a-z]+:")));
    };
    // Nothing but GET on the page's own paths.
    auto requests = [](const std::string &url) {
        const struct {
            const char *method, *path, *status;
        } table[] = {
            {"GET", "/", "HTTP/1.1 200 OK"},
            {"GET", "/page.js", "HTTP/1.1 200 OK"},
            {"POST", "/", "HTTP/1.1 405 Method Not Allowed"},
            {"PUT", "/events", "HTTP/1.1 405 Method Not Allowed"},
            {"DELETE", "/", "HTTP/1.1 405 Method Not Allowed"},
            {"GET", "/../../../etc/passwd", "HTTP/1.1 404 Not Found"},
            {"GET", "/sim/launcher/live_server.cpp", "HTTP/1.1 404 Not Found"},
        };
        for (const auto &r : table)
            EXPECT_EQ(Status(url, r.method, r.path), r.status) << r.method << " " << r.path;
    };
    Watch({"demo"}, "live-demo.png", page, requests);
}

TEST_F(LivePage, RollbackShowsTheOldFlashRestored)
{
    // The first three writes of the RAM disk fail: the program gives up and puts the old
    // partitions back from its backup.
    Watch({"demo", "--flash", "fail write mtd2 1 EIO 3"}, "live-rollback.png",
          [](const std::string &dom, int rc, const std::string &report) {
              EXPECT_EQ(rc, 20) << report;
              EXPECT_TRUE(ChangedPartitions(report).empty()) << report;
              EXPECT_EQ(Text(dom, "stage"), "P");
              EXPECT_EQ(Text(dom, "key"), "error_update_unknown");
              EXPECT_EQ(Text(dom, "verdict"), "rolled back: the old flash is in place");
              std::map<std::string, int> states;
              for (const auto &[part, state] : Blocks(dom))
                  states[state]++;
              EXPECT_GT(states["restored"], 0);
              EXPECT_EQ(states["restored"] + states["old"], 128);
          });
}

TEST_F(LivePage, HostileLinesStayText)
{
    // A program of the unit writes markup and bytes that are not UTF-8 into the update log, the
    // system log and the message file; the live page and the HTML report show them as text.
    const std::string line = "<script>document.title='owned'</script><img src=x onerror=alert(1)><b>bold</b>\\377\\376";
    const std::string script = "printf \"" + line + "\\n\" >> /var/log/quorupdate.log; printf \"" + line +
                               "\" > /tmp/update.message; logger -t hostile \"$(printf \"" + line + "\")\"";
    // The test's own /tmp (RunPrivate) holds the report.
    const std::string html = "/tmp/live-report.html";
    Watch({"run", "--profile", "normal", "--html", html, "--no-progress", "--", "/bin/sh", "-c", script}, "",
          [&](const std::string &dom, int rc, const std::string &report) {
              EXPECT_EQ(rc, 0) << report;
              EXPECT_NE(dom.find("&lt;script&gt;document.title='owned'&lt;/script&gt;&lt;img"), std::string::npos);
              TempDir profile;
              std::string page = Dom("file://" + html, profile);
              std::ifstream in(html, std::ios::binary);
              std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
              ASSERT_FALSE(page.empty());
              // The report's DOM: the lines are text in their sections; no element came from them.
              for (const char *id : {"update-log", "message", "system-log"}) {
                  SCOPED_TRACE(id);
                  std::string text = Text(page, id);
                  EXPECT_NE(text.find("&lt;script&gt;document.title='owned'&lt;/script&gt;&lt;img src=x"),
                            std::string::npos);
                  EXPECT_NE(text.find("\xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos) << "invalid bytes not replaced";
              }
              EXPECT_EQ(page.find("<script"), std::string::npos);
              EXPECT_EQ(page.find("<img"), std::string::npos);
              EXPECT_EQ(page.find("<b>"), std::string::npos);
              EXPECT_EQ(page.find("owned</title>"), std::string::npos);
              // Self-contained: nothing to fetch.
              EXPECT_FALSE(std::regex_search(file, std::regex("<[^>]*\\s(src|href)\\s*=")));
              EXPECT_FALSE(std::regex_search(file, std::regex("url\\((?!#)"))) << "only the page's own patterns";
              for (const char *ref : {"@import", "<link", "<script"})
                  EXPECT_EQ(file.find(ref), std::string::npos) << ref;
              EXPECT_NE(file.find("<svg"), std::string::npos);
          });
}

} // namespace

TEST_F(LivePage, PlanAndPowerCutReportsStandAlone)
{
    const struct {
        std::vector<std::string> args;
        const char *picture, *text;
    } cases[] = {
        {{"plan", "--profile", "normal", "--package", "normal-kernel-grown", "--svg", "plan.svg"}, "map",
         "grown by 2 blocks, rewritten"},
        {{"powercut", "--profile", "sweep", "--package", "sweep-move"}, "timeline", "powercut ops="},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir tmp;
        std::vector<std::string> args = c.args;
        for (std::string &a : args)
            if (a == "plan.svg")
                a = tmp.file(a);
        args.insert(args.begin(), SimProgram());
        args.insert(args.end(), {"--html", tmp.file("report.html")});
        ASSERT_EQ(Quiet(args), 0);
        std::string dom = Dom("file://" + tmp.file("report.html"), tmp);
        // The picture is inline SVG in the page's DOM, the terminal report's text beside it.
        EXPECT_TRUE(std::regex_search(dom, std::regex(std::string("id=\"") + c.picture + "\">\\s*<svg")));
        EXPECT_NE(dom.find(c.text), std::string::npos);
        EXPECT_FALSE(std::regex_search(dom, std::regex("<[^>]*\\s(src|href)\\s*=")));
    }
}
