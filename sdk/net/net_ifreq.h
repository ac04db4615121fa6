// Interface requests shared by the network operations.
#pragma once

#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quor {

struct NetSocket {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~NetSocket()
    {
        if (fd >= 0)
            close(fd);
    }
    NetSocket() = default;
    NetSocket(const NetSocket &) = delete;
    NetSocket &operator=(const NetSocket &) = delete;
};

// Fills ifr with the interface name; false (code 0x0D00 set) when the name is missing or does
// not fit the kernel's 16-byte field with its terminator.
bool NetIfreqInit(struct ifreq &ifr, const char *szIf);

} // namespace quor
