// A real SMTP server (tests/support/smtp_server.py, python3-aiosmtpd) for the mail tests,
// started on 127.0.0.1 of the current network namespace and stopped with its object.
//
//     quor::test::SmtpServer server;
//     ASSERT_TRUE(server.Start(quor::test::kSmtpServerScript, port, "auth", "mailer", "secret"))
//         << server.Error();
//     ... send ...
//     auto msgs = server.WaitForMessages(1, 30);
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quor::test {

#ifdef QUOR_SOURCE_DIR
inline const std::string kSmtpServerScript = std::string(QUOR_SOURCE_DIR) + "/tests/support/smtp_server.py";
#endif

struct SmtpMessage {
    std::string from;
    std::vector<std::string> to;
    std::string login;   // the AUTH user, empty without AUTH
    std::string content; // headers and body as received
};

class SmtpServer {
public:
    // Why the server cannot run here ("" when it can): python3 or aiosmtpd missing.
    static std::string Unavailable();
    // A port nobody listens on right now.
    static int FreePort();

    SmtpServer() = default;
    ~SmtpServer();
    SmtpServer(const SmtpServer &) = delete;
    SmtpServer &operator=(const SmtpServer &) = delete;

    // mode: "accept", "auth" or "refuse". outDir: where messages go (by default a fresh
    // temporary folder).
    bool Start(const std::string &script, int port, const std::string &mode, const std::string &user = "",
               const std::string &password = "", const std::string &outDir = "");
    void Stop();
    const std::string &Error() const { return error_; }
    pid_t Pid() const { return pid_; }

    // The messages received so far, waiting up to timeoutSec for at least count of them.
    std::vector<SmtpMessage> WaitForMessages(std::size_t count, int timeoutSec) const;
    // Messages in a folder the server wrote (for a server that ran inside a unit).
    static std::vector<SmtpMessage> ReadMessages(const std::string &outDir);

private:
    pid_t pid_ = -1;
    std::string out_;
    bool ownOut_ = false;
    std::string error_;
};

} // namespace quor::test
