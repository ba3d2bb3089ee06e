#define _GNU_SOURCE /* SO_BINDTODEVICE, SO_BINDTOIFINDEX, SO_LOCK_FILTER */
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
 * sending, it cannot speak for a DHCP client either, whoever holds it.
 *
 * The tie alone does not keep the socket to its link: whoever holds the
 * socket can undo it, since connect(AF_UNSPEC) on a UDP socket clears
 * SO_BINDTODEVICE, and from then on the socket hears the broadcasts of every
 * link. The window holds the socket that netvane-bind hands over, and the
 * window loads whatever its user tells Qt to load. So before the bind a
 * filter is attached that drops every datagram that did not come in on the
 * tied interface, and locked (SO_LOCK_FILTER): it can be neither detached
 * nor replaced (EPERM), and holds whether the socket is tied or not. The
 * window's own broadcasts, looped back to its client-port socket, come in on
 * the interface they went out of, and pass.
 *
 * The TFTP port is a server port like the DHCP one, for the same reasons:
 * bound to 0.0.0.0 and tied, so that it hears the link's requests whatever
 * address they are sent to, filtered and not shared, so that no other TFTP
 * server answers on that link beside it. It answers nothing itself (each
 * transfer has a socket of its own) and never broadcasts. */
uint32_t netvane_bound_address(uint16_t port)
{
    return port == NETVANE_CLIENT_PORT ? INADDR_BROADCAST : INADDR_ANY;
}

void netvane_link_filter(uint32_t ifindex, struct sock_filter program[NETVANE_LINK_FILTER_LENGTH])
{
    const struct sock_filter link[NETVANE_LINK_FILTER_LENGTH] = {
        /* the index of the interface the datagram came in on */
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, (uint32_t)(SKF_AD_OFF + SKF_AD_IFINDEX)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ifindex, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, UINT32_MAX), /* kept whole */
        BPF_STMT(BPF_RET | BPF_K, 0),          /* dropped */
    };
    memcpy(program, link, sizeof link);
}

/* The index of the interface the socket is tied to, as the kernel holds it.
 * The filter is made for this index, not for the one the name has when it
 * is looked up again: an interface renamed, or unplugged and plugged back
 * as a new one under the old name, between the tie and the look-up would
 * leave the socket tied to one interface and filtered for another, deaf
 * while tied and hearing the other link once untied. */
int netvane_tied_index(int fd, uint32_t *ifindex)
{
    int tied = 0;
    socklen_t length = sizeof tied;
    if (getsockopt(fd, SOL_SOCKET, SO_BINDTOIFINDEX, &tied, &length) != 0)
        return -1;
    if (tied <= 0) {
        errno = ENODEV;
        return -1;
    }
    *ifindex = (uint32_t)tied;
    return 0;
}

static int attach_link_filter(int fd, uint32_t ifindex)
{
    struct sock_filter program[NETVANE_LINK_FILTER_LENGTH];
    const struct sock_fprog filter = {NETVANE_LINK_FILTER_LENGTH, program};
    netvane_link_filter(ifindex, program);
    return setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
}

int netvane_tied_socket(const char *device, uint16_t port, enum netvane_step *failed)
{
    const int on = 1;
    const int server = port == NETVANE_SERVER_PORT;
    const int client = port == NETVANE_CLIENT_PORT;
    struct sockaddr_in local;
    uint32_t ifindex = 0;
    int fd;
    if (!server && !client && port != NETVANE_TFTP_PORT) {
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
    else if (netvane_tied_index(fd, &ifindex) != 0)
        *failed = NETVANE_STEP_TIEDINDEX;
    else if (attach_link_filter(fd, ifindex) != 0)
        *failed = NETVANE_STEP_FILTER;
    else if (setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &on, sizeof on) != 0)
        *failed = NETVANE_STEP_LOCKFILTER;
    else if (server && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        *failed = NETVANE_STEP_BROADCAST;
    else if (client && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        *failed = NETVANE_STEP_REUSEADDR;
    else if (bind(fd, (const struct sockaddr *)&local, sizeof local) != 0)
        *failed = NETVANE_STEP_BIND;
    /* A socket that is not connected says ENOTCONN, and is shut all the
     * same: a send from it fails with EPIPE from then on. */
    else if (client && shutdown(fd, SHUT_WR) != 0 && errno != ENOTCONN)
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
