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
 * already when it binds can take the port beside them. The server port is
 * not shared (no SO_REUSEADDR), so no other server can bind it on this link,
 * or on every link, while it is held.
 *
 * The client port is where this machine's own DHCP client listens (dhclient
 * holds it on every link, sharing it), so that socket shares it too. It is
 * there only to hear the other servers' broadcast replies, so it is bound
 * to 255.255.255.255: a socket tied to the link and bound to 0.0.0.0 would
 * be the kernel's first choice for a unicast to the client port there, and
 * take a renewal's answer from the client it was meant for. Shut for
 * sending, it cannot speak for a DHCP client either, whoever holds it. */
uint32_t netvane_bound_address(uint16_t port)
{
    return port == NETVANE_CLIENT_PORT ? INADDR_BROADCAST : INADDR_ANY;
}

int netvane_tied_socket(const char *device, uint16_t port, enum netvane_step *failed)
{
    const int on = 1;
    const int server = port == NETVANE_SERVER_PORT;
    struct sockaddr_in local;
    int fd;
    if (!server && port != NETVANE_CLIENT_PORT) {
        *failed = NETVANE_STEP_SOCKET;
        errno = EINVAL;
        return -1;
    }
    /* An empty name would tie the socket to no interface: every link. */
    if (device[0] == '\0') {
        *failed = NETVANE_STEP_BINDTODEVICE;
        errno = ENODEV;
        return -1;
    }
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *failed = NETVANE_STEP_SOCKET;
        return -1;
    }
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(netvane_bound_address(port));
    if (setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, (socklen_t)strlen(device)) != 0)
        *failed = NETVANE_STEP_BINDTODEVICE;
    else if (server && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        *failed = NETVANE_STEP_BROADCAST;
    else if (!server && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        *failed = NETVANE_STEP_REUSEADDR;
    else if (bind(fd, (const struct sockaddr *)&local, sizeof local) != 0)
        *failed = NETVANE_STEP_BIND;
    /* A socket that is not connected says ENOTCONN, and is shut all the
     * same: a send from it fails with EPIPE from then on. */
    else if (!server && shutdown(fd, SHUT_WR) != 0 && errno != ENOTCONN)
        *failed = NETVANE_STEP_SHUTDOWN;
    else {
        *failed = NETVANE_STEP_NONE;
        return fd;
    }
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
}
