#ifndef BIND_TIEDSOCKET_H
#define BIND_TIEDSOCKET_H

/* The DHCP and TFTP sockets NetVane listens on, made the same way by the
 * window when it may bind the port itself and by netvane-bind when it may
 * not; and the reply with which netvane-bind hands one over. Plain C:
 * netvane-bind links nothing but the C library. */

#include <linux/filter.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The system call that failed, so that the window can name it. */
enum netvane_step
{
    NETVANE_STEP_NONE = 0,
    NETVANE_STEP_SOCKET = 1,
    NETVANE_STEP_BINDTODEVICE = 2,
    NETVANE_STEP_BROADCAST = 3,
    NETVANE_STEP_BIND = 4,
    NETVANE_STEP_REUSEADDR = 5,
    NETVANE_STEP_SHUTDOWN = 6,
    NETVANE_STEP_TIEDINDEX = 7,
    NETVANE_STEP_FILTER = 8,
    NETVANE_STEP_LOCKFILTER = 9
};

/* The server port, on which the clients are heard and answered, and the
 * client port, on which the other DHCP servers of the link are heard; and
 * the TFTP port, on which the boot files are asked for. */
enum
{
    NETVANE_SERVER_PORT = 67,
    NETVANE_CLIENT_PORT = 68,
    NETVANE_TFTP_PORT = 69
};

/* The address the socket of `port` is bound to, in host byte order:
 * 0.0.0.0 on the server and TFTP ports, 255.255.255.255 on the client port. */
uint32_t netvane_bound_address(uint16_t port);

/* The socket filter that keeps what a socket hears to the interface of
 * index `ifindex`: a datagram that came in on any other is dropped. */
enum
{
    NETVANE_LINK_FILTER_LENGTH = 4
};
void netvane_link_filter(uint32_t ifindex, struct sock_filter program[NETVANE_LINK_FILTER_LENGTH]);

/* The index of the interface `fd` is tied to, as the kernel holds it
 * (SO_BINDTOIFINDEX): 0 and *ifindex set, or -1 with errno set (ENODEV when
 * it is tied to none). */
int netvane_tied_index(int fd, uint32_t *ifindex);

/* A UDP socket tied to `device` (SO_BINDTODEVICE) before it is bound,
 * with the link's filter for the interface it is tied to locked onto it,
 * non-blocking and closed on exec. On the server port it is bound to
 * 0.0.0.0, not shared and allowed to broadcast; on the TFTP port the same
 * but for the broadcast, which TFTP never sends; on the client port it is
 * bound to 255.255.255.255, shared (SO_REUSEADDR) and only receives (shut
 * for sending). An empty device name is refused (ENODEV,
 * NETVANE_STEP_BINDTODEVICE). Any other port is
 * refused (EINVAL, NETVANE_STEP_SOCKET). The descriptor, or -1 with errno set
 * and *failed naming the step. */
int netvane_tied_socket(const char *device, uint16_t port, enum netvane_step *failed);

/* What netvane-bind sends back over its standard input, a Unix socket: on
 * success step NETVANE_STEP_NONE and error 0, with the socket attached
 * (SCM_RIGHTS); otherwise the step that failed and its errno, and nothing
 * attached. */
struct netvane_bind_reply
{
    int32_t step;
    int32_t error;
};

#ifdef __cplusplus
}
#endif

#endif /* BIND_TIEDSOCKET_H */
