// Network interfaces of a unit, made with rtnetlink directly: starting `ip` for each link
// would cost more than the whole rest of a unit's start.
#pragma once

#include <string>

namespace quor::sim::net {

// A route netlink socket bound to the network namespace this process is in when it opens it.
class Rtnl {
public:
    Rtnl();
    ~Rtnl();
    Rtnl(const Rtnl &) = delete;
    Rtnl &operator=(const Rtnl &) = delete;
    bool Ok() const { return fd_ >= 0; }

    // veth pair: name here, its peer (same name) in the namespace behind peerNs, both with
    // mtu and both down (a veth cannot come up before its pair is complete).
    bool AddVeth(const std::string &name, int peerNs, int mtu, std::string *error);
    bool AddIfb(const std::string &name, int mtu, std::string *error);
    // Brings the link of that name (in this socket's namespace) up or down.
    bool SetUp(const std::string &name, bool up, std::string *error);

private:
    bool Talk(void *msg, size_t len, std::string *error);
    int fd_ = -1;
    unsigned seq_ = 0;
};

} // namespace quor::sim::net
