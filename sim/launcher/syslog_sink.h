// The unit's "/dev/log": a datagram socket served by the launcher that keeps every message.
#pragma once

#include <string>
#include <vector>

namespace quor::sim {

struct SyslogMessage {
    long long ms = 0;  // since the unit started
    int priority = -1; // severity 0..7, -1 when the message had no <PRI>
    int facility = 0;
    std::string tag;  // the sender's ident
    int pid = 0;      // [PID] when the sender logs it
    std::string text; // the message after "tag[pid]: "
    std::string raw;
};

// Splits one datagram as the C library's syslog sends it: "<PRI>Mmm dd hh:mm:ss TAG[PID]: MSG".
SyslogMessage ParseSyslog(const std::string &datagram);

class SyslogSink {
public:
    // Binds the socket at dir/name (a path of any length).
    bool Open(const std::string &dir, const std::string &name, std::string *error);
    ~SyslogSink();
    int Fd() const { return fd_; }
    // Reads every waiting datagram; each is kept and appended to the record file.
    void Drain(long long ms, const std::string &recordFile);
    const std::vector<SyslogMessage> &Messages() const { return messages_; }

private:
    int fd_ = -1;
    std::vector<SyslogMessage> messages_;
};

} // namespace quor::sim
