/*
 * Builds rtnetlink RTM_NEWLINK requests in a fixed buffer and sends them over a NETLINK_ROUTE
 * socket, waiting for the kernel's acknowledgement. Message appends a header, fixed structs and
 * nested attributes at 4-byte aligned offsets; Begin and End bracket a nested attribute whose
 * length is filled in once its children are written. Rtnl owns the socket, and Talk stamps each
 * request with a fresh sequence number and reads replies until the matching NLMSG_ERROR. AddVeth,
 * AddIfb and SetUp each build one message, pass it through Talk and prefix any error with the
 * link's name.
 */
#include "launcher/netlink.h"

#include <cerrno>
#include <cstring>
#include <linux/if_link.h>
#include <net/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quor::sim::net {

namespace {

// A netlink message under construction, with nested attributes.
class Message {
public:
    // The header sits at offset 0; its nlmsg_len is left for Data() to fill, so it covers whatever
    // is appended later.
    Message(uint16_t type, uint16_t flags)
    {
        auto *h = Put<nlmsghdr>();
        h->nlmsg_type = type;
        h->nlmsg_flags = flags;
    }
    // Appends a zeroed T at the next 4-byte boundary; buf_ starts zeroed, so the skipped padding
    // bytes stay zero.
    template <typename T> T *Put()
    {
        size_t at = Align(len_);
        len_ = at + sizeof(T);
        std::memset(buf_ + at, 0, sizeof(T));
        return reinterpret_cast<T *>(buf_ + at);
    }
    // rta_len counts the header plus the unpadded payload, while the next item starts at the
    // aligned offset: a 5-byte payload gives RTA_LENGTH(5) = 9, and the next Align(9) is 12.
    void Attr(uint16_t type, const void *data, size_t size)
    {
        size_t at = Align(len_);
        auto *a = reinterpret_cast<rtattr *>(buf_ + at);
        a->rta_type = type;
        a->rta_len = static_cast<uint16_t>(RTA_LENGTH(size));
        std::memcpy(RTA_DATA(a), data, size);
        len_ = at + RTA_LENGTH(size);
    }
    // The size counts the terminating NUL, so the kernel receives a terminated name.
    void Attr(uint16_t type, const std::string &text) { Attr(type, text.c_str(), text.size() + 1); }
    void Attr32(uint16_t type, uint32_t v) { Attr(type, &v, sizeof v); }
    // Opens a nested attribute and returns its offset; its length stays unset until End(at), and
    // Begin/End pairs must close innermost first.
    size_t Begin(uint16_t type)
    {
        size_t at = Align(len_);
        auto *a = reinterpret_cast<rtattr *>(buf_ + at);
        a->rta_type = type;
        len_ = at + RTA_LENGTH(0);
        return at;
    }
    // The length covers the nested header and every child appended since Begin.
    void End(size_t at) { reinterpret_cast<rtattr *>(buf_ + at)->rta_len = static_cast<uint16_t>(len_ - at); }
    void *Data()
    {
        // Must be called after the last append, since it copies the current length into the
        // header.
        reinterpret_cast<nlmsghdr *>(buf_)->nlmsg_len = static_cast<uint32_t>(len_);
        return buf_;
    }
    size_t Size() const { return len_; }

private:
    // Rounds up to a multiple of 4: 9 becomes 12, 12 stays 12.
    static size_t Align(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }
    alignas(8) unsigned char buf_[1024] = {};
    size_t len_ = 0;
};

// ifi_change limits the request to the IFF_UP flag; AddVeth and AddIfb pass false so new links are
// created down.
ifinfomsg *LinkHeader(Message &m, bool up)
{
    auto *ifi = m.Put<ifinfomsg>();
    ifi->ifi_family = AF_UNSPEC;
    ifi->ifi_change = IFF_UP;
    ifi->ifi_flags = up ? IFF_UP : 0;
    return ifi;
}

} // namespace

// On a failed socket or bind, fd_ stays -1, which Ok() reports; a zero nl_pid lets the kernel
// choose the port id.
Rtnl::Rtnl()
{
    fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd_ >= 0) {
        sockaddr_nl sa{};
        sa.nl_family = AF_NETLINK;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
}

Rtnl::~Rtnl()
{
    if (fd_ >= 0)
        close(fd_);
}

// Sends to the kernel (nl_pid 0) and then reads until the NLMSG_ERROR carrying this request's
// sequence number; with NLM_F_ACK an error of 0 is the acknowledgement. Replies with other numbers
// or types are skipped, and EINTR is retried.
bool Rtnl::Talk(void *msg, size_t len, std::string *error)
{
    auto *h = static_cast<nlmsghdr *>(msg);
    h->nlmsg_seq = ++seq_;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd_, msg, len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0) {
        *error = std::string("netlink send: ") + strerror(errno);
        return false;
    }
    alignas(8) char reply[4096];
    for (;;) {
        ssize_t n = recv(fd_, reply, sizeof reply, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = std::string("netlink receive: ") + strerror(errno);
            return false;
        }
        // One datagram may hold several messages; NLMSG_NEXT shrinks n as it walks them.
        for (auto *r = reinterpret_cast<nlmsghdr *>(reply); NLMSG_OK(r, static_cast<unsigned>(n));
             r = NLMSG_NEXT(r, n)) {
            if (r->nlmsg_seq != seq_ || r->nlmsg_type != NLMSG_ERROR)
                continue;
            // The kernel reports a negative errno, so it is negated; a name that already exists
            // under NLM_F_EXCL yields EEXIST.
            int err = -static_cast<nlmsgerr *>(NLMSG_DATA(r))->error;
            if (err) {
                *error = strerror(err);
                return false;
            }
            return true;
        }
    }
}

// NLM_F_EXCL makes an existing name fail. The peer sits in IFLA_LINKINFO, then IFLA_INFO_DATA,
// then VETH_INFO_PEER, with its own ifinfomsg and attributes; IFLA_NET_NS_FD places it in peerNs's
// namespace.
bool Rtnl::AddVeth(const std::string &name, int peerNs, int mtu, std::string *error)
{
    Message m(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    LinkHeader(m, false);
    m.Attr(IFLA_IFNAME, name);
    m.Attr32(IFLA_MTU, static_cast<uint32_t>(mtu));
    size_t info = m.Begin(IFLA_LINKINFO);
    m.Attr(IFLA_INFO_KIND, "veth");
    size_t data = m.Begin(IFLA_INFO_DATA);
    size_t peer = m.Begin(VETH_INFO_PEER);
    LinkHeader(m, false);
    m.Attr(IFLA_IFNAME, name);
    m.Attr32(IFLA_MTU, static_cast<uint32_t>(mtu));
    m.Attr32(IFLA_NET_NS_FD, static_cast<uint32_t>(peerNs));
    // Closed innermost first, so each outer length includes its children.
    m.End(peer);
    m.End(data);
    m.End(info);
    if (!Talk(m.Data(), m.Size(), error)) {
        *error = "veth " + name + ": " + *error;
        return false;
    }
    return true;
}

// An ifb link needs only its kind, so there is no IFLA_INFO_DATA nest.
bool Rtnl::AddIfb(const std::string &name, int mtu, std::string *error)
{
    Message m(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_EXCL);
    LinkHeader(m, false);
    m.Attr(IFLA_IFNAME, name);
    m.Attr32(IFLA_MTU, static_cast<uint32_t>(mtu));
    size_t info = m.Begin(IFLA_LINKINFO);
    m.Attr(IFLA_INFO_KIND, "ifb");
    m.End(info);
    if (!Talk(m.Data(), m.Size(), error)) {
        *error = "ifb " + name + ": " + *error;
        return false;
    }
    return true;
}

// Without NLM_F_CREATE the link must already exist; with ifi_index 0 the kernel finds it by
// IFLA_IFNAME.
bool Rtnl::SetUp(const std::string &name, bool up, std::string *error)
{
    Message m(RTM_NEWLINK, NLM_F_REQUEST | NLM_F_ACK);
    LinkHeader(m, up);
    m.Attr(IFLA_IFNAME, name);
    if (!Talk(m.Data(), m.Size(), error)) {
        *error = name + (up ? " up: " : " down: ") + *error;
        return false;
    }
    return true;
}

} // namespace quor::sim::net
