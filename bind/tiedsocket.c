#define _GNU_SOURCE /* SO_BINDTODEVICE */
#include "tiedsocket.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* On Linux a socket bound to one address does not receive datagrams sent to
 * 255.255.255.255, and a client without an address sends its DHCPDISCOVER
 * and DHCPREQUEST exactly so. So the socket takes the port on every address
 * and is tied to the chosen interface: it hears that link alone. It is tied
 * before it is bound: other DHCP servers (dnsmasq for virtual machines, say)
 * hold port 67 tied to their own links, and only a socket that is tied
 * already when it binds can take the port beside them. The port is not
 * shared (no SO_REUSEADDR), so no other server can bind it on this link, or
 * on every link, while it is held. */
int netvane_tied_socket(const char *device, uint16_t port, enum netvane_step *failed)
{
    const int on = 1;
    struct sockaddr_in local;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *failed = NETVANE_STEP_SOCKET;
        return -1;
    }
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, (socklen_t)strlen(device)) != 0)
        *failed = NETVANE_STEP_BINDTODEVICE;
    else if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        *failed = NETVANE_STEP_BROADCAST;
    else if (bind(fd, (const struct sockaddr *)&local, sizeof local) != 0)
        *failed = NETVANE_STEP_BIND;
    else {
        *failed = NETVANE_STEP_NONE;
        return fd;
    }
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}
