// quor-sim-live ADDR PORT: the live page's server, started by quor-sim --serve (live_feed.h).
//
// It binds where it is told (PORT 0: any free port), answers on descriptor 0, a stream socket
// to quor-sim, with "url http://ADDR:PORT/" (or "error TEXT"), and then takes commands there,
// one a line:
//   watch STATE          follow the unit's state directory (live_watch.h); answers "ok" once
//                        the flash is noted, before the run may start
//   end STATUS JSON      the run is over (STATUS 0: updated): the watch's last look, then the
//                        event "end" with JSON; answers "ok" then, so that the unit's state
//                        directory may go
//   event NAME JSON      an event of quor-sim's own (sweep runs, the power-cut study)
// The end of the commands ends the stream of events; the page stays until SIGTERM or SIGINT.
//
// A browser gets the page, its script and its styles, and the events as server-sent events,
// every one from the first, so that a page opened late shows the whole run. Nothing else is
// served: any method but GET is refused, and no path is ever looked up on disk.
// It is a program of its own so that the units quor-sim starts never load the HTTP library.
#include <CLI/CLI.hpp>
#include <httplib.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launcher/live_page.h"
#include "launcher/live_watch.h"

using namespace quor::sim;

namespace {

// Every event so far, as server-sent event frames; streams wait here for the next.
class History {
public:
    void Add(const std::string &event, const std::string &json)
    {
        std::lock_guard lock(mu_);
        frames_.push_back("id: " + std::to_string(frames_.size()) + "\nevent: " + event + "\ndata: " + json + "\n\n");
        cv_.notify_all();
    }
    void Close()
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    // The frames from next on, waiting a while for one; *over when no more will come.
    std::string From(size_t *next, bool *over)
    {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(1), [&] { return frames_.size() > *next || closed_; });
        std::string out;
        for (; *next < frames_.size(); ++*next)
            out += frames_[*next];
        *over = closed_;
        return out;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> frames_;
    bool closed_ = false;
};

void Reply(const std::string &line)
{
    std::string l = line + "\n";
    send(0, l.data(), l.size(), MSG_NOSIGNAL);
}

// quor-sim's commands, until it closes its end.
void Commands(History &history)
{
    std::unique_ptr<LiveWatch> watch;
    auto publish = [&history](const std::string &e, const std::string &j) { history.Add(e, j); };
    std::string buffer;
    char buf[65536];
    for (;;) {
        size_t nl;
        while ((nl = buffer.find('\n')) == std::string::npos) {
            ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                watch.reset();
                history.Add("done", "{}");
                history.Close();
                return;
            }
            buffer.append(buf, static_cast<size_t>(n));
        }
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        size_t sp = line.find(' ');
        std::string cmd = line.substr(0, sp), rest = sp == std::string::npos ? "" : line.substr(sp + 1);
        if (cmd == "watch") {
            watch.reset();
            watch = std::make_unique<LiveWatch>(rest, publish);
            watch->Start();
            Reply("ok");
        } else if (cmd == "end") {
            size_t at = rest.find(' ');
            if (watch)
                watch->Finish(std::atoi(rest.c_str()));
            watch.reset();
            history.Add("end", at == std::string::npos ? "{}" : rest.substr(at + 1));
            Reply("ok");
        } else if (cmd == "event") {
            size_t at = rest.find(' ');
            if (at != std::string::npos)
                history.Add(rest.substr(0, at), rest.substr(at + 1));
        }
    }
}

// The page, its script and style, and the event stream from the history; GET only.
void Routes(httplib::Server &server, History &history)
{
    server.set_default_headers({
        {"Content-Security-Policy", "default-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
                                    "frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        if (req.method == "GET")
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 405;
        res.set_header("Allow", "GET");
        res.set_content("only GET\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    auto fixed = [&server](const char *path, const char *body, const char *type) {
        server.Get(path, [body, type](const httplib::Request &, httplib::Response &res) { res.set_content(body, type); });
    };
    fixed("/", kLivePageHtml, "text/html; charset=utf-8");
    fixed("/page.js", kLivePageJs, "text/javascript; charset=utf-8");
    fixed("/page.css", kLivePageCss, "text/css; charset=utf-8");
    server.Get("/events", [&history](const httplib::Request &req, httplib::Response &res) {
        // A reconnecting browser says which event it saw last.
        auto next = std::make_shared<size_t>(0);
        if (req.has_header("Last-Event-ID"))
            *next = std::strtoull(req.get_header_value("Last-Event-ID").c_str(), nullptr, 10) + 1;
        res.set_chunked_content_provider("text/event-stream", [&history, next](size_t, httplib::DataSink &sink) {
            bool over = false;
            std::string frames = history.From(next.get(), &over);
            if (!frames.empty() && !sink.write(frames.data(), frames.size()))
                return false;
            if (over)
                sink.done();
            return sink.is_writable();
        });
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.body.empty())
            res.set_content(std::to_string(res.status) + "\n", "text/plain");
    });
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"quor-sim-live: the live page's server, started by quor-sim --serve", "quor-sim-live"};
    std::string addr;
    int port = 0;
    app.add_option("addr", addr, "the address to listen on")->required();
    app.add_option("port", port, "the port; 0: any free one")->required()->check(CLI::Range(0, 65535));
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stop, s);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    signal(SIGPIPE, SIG_IGN);

    History history;
    httplib::Server server;
    Routes(server, history);
    int bound = port == 0 ? server.bind_to_any_port(addr) : (server.bind_to_port(addr, port) ? port : -1);
    if (bound <= 0) {
        Reply("error cannot listen on " + addr + ":" + std::to_string(port));
        return 1;
    }
    std::string host = addr.find(':') != std::string::npos ? "[" + addr + "]" : addr;
    Reply("url http://" + host + ":" + std::to_string(bound) + "/");

    std::thread listener([&server] { server.listen_after_bind(); });
    std::thread commands([&history] { Commands(history); });
    commands.detach();
    int sig = 0;
    sigwait(&stop, &sig);
    history.Close();
    server.stop();
    listener.join();
    std::fflush(stdout);
    _exit(0);
}
