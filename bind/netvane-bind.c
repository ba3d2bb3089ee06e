/* netvane-bind: opens a DHCP or TFTP port for the NetVane window, which may
 * not open it itself, and hands the socket over.
 *
 *   netvane-bind INTERFACE PORT
 *
 * Standard input is a Unix socket of the window's. PORT is 67, the server
 * port, 68, the client port (where the window hears other DHCP servers), or
 * 69, the TFTP port (where the boot files are asked for), and INTERFACE a
 * name that the kernel could give an interface; anything else is refused
 * before a socket is made. The socket is the one the window makes when it
 * may (tiedsocket.c): the one of port 68 is shared with this machine's DHCP
 * client and can only receive. Before it is bound, a filter
 * that drops whatever did not come in on INTERFACE is locked onto it, so
 * that it hears that link alone even if the window unties it. It goes back
 * over standard input (SCM_RIGHTS); when it cannot be had, the step that
 * failed and its errno go back instead, so that the window says why in its
 * own words. Then the program ends.
 *
 * It is installed with the file capability cap_net_bind_service, so it does
 * this one thing: it reads no environment, loads nothing, keeps none of the
 * descriptors it inherits but standard input and standard error, and looks
 * at every call's result. Exit status: 0 when the reply was sent (also one
 * that says the bind failed), 1 when it could not be sent, 2 when the
 * request was refused. */

#define _GNU_SOURCE /* close_range */
#include "tiedsocket.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

enum
{
    exit_unsent = 1,
    exit_refused = 2
};
/* IFNAMSIZ less the terminating NUL */
static const size_t interface_name_limit = 15;

/* What the kernel accepts as an interface's name (dev_valid_name). */
static int valid_interface(const char *name)
{
    const size_t length = strlen(name);
    if (length < 1 || length > interface_name_limit || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0)
        return 0;
    for (const char *c = name; *c; ++c) {
        if (*c == '/' || *c == ':' || *c == ' ' || (*c >= '\t' && *c <= '\r'))
            return 0;
    }
    return 1;
}

static int refuse(const char *why)
{
    fprintf(stderr, "netvane-bind: refused: %s\n", why);
    return exit_refused;
}

/* Every descriptor but standard input and standard error goes; standard
 * output is /dev/null, so that no socket made later takes its number. */
static int close_inherited(void)
{
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
        return -1;
    if (close_range(STDERR_FILENO + 1, ~0U, 0) == 0)
        return 0;
    /* An older kernel, or a filter that does not know the call. */
    const long open_max = sysconf(_SC_OPEN_MAX);
    for (long fd = STDERR_FILENO + 1; fd < open_max; ++fd)
        close((int)fd);
    return 0;
}

static int is_unix_socket(int fd)
{
    int domain = 0;
    socklen_t length = sizeof domain;
    return getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}

static int send_reply(int fd, enum netvane_step step, int error)
{
    struct netvane_bind_reply reply = {step, error};
    struct iovec data = {&reply, sizeof reply};
    union {
        char buffer[CMSG_SPACE(sizeof(int))];
        struct cmsghdr align;
    } control;
    struct msghdr message;
    memset(&control, 0, sizeof control);
    memset(&message, 0, sizeof message);
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (step == NETVANE_STEP_NONE) {
        message.msg_control = control.buffer;
        message.msg_controllen = sizeof control.buffer;
        struct cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    return sendmsg(STDIN_FILENO, &message, MSG_NOSIGNAL) == (ssize_t)sizeof reply ? 0 : -1;
}

int main(int argc, char **argv)
{
    if (close_inherited() != 0) {
        perror("netvane-bind: closing inherited descriptors");
        return exit_unsent;
    }
    if (argc != 3)
        return refuse("usage: netvane-bind INTERFACE PORT, standard input a Unix socket");
    if (!valid_interface(argv[1]))
        return refuse("an interface name is 1 to 15 bytes, without '/', ':' or white space");
    uint16_t port;
    if (strcmp(argv[2], "67") == 0)
        port = NETVANE_SERVER_PORT;
    else if (strcmp(argv[2], "68") == 0)
        port = NETVANE_CLIENT_PORT;
    else if (strcmp(argv[2], "69") == 0)
        port = NETVANE_TFTP_PORT;
    else
        return refuse("the port must be 67, 68 or 69");
    if (!is_unix_socket(STDIN_FILENO))
        return refuse("standard input is not a Unix socket");

    enum netvane_step failed;
    const int fd = netvane_tied_socket(argv[1], port, &failed);
    if (send_reply(fd, failed, fd < 0 ? errno : 0) != 0) {
        perror("netvane-bind: sending the reply");
        return exit_unsent;
    }
    return 0;
}
