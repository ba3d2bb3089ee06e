/* Stands in for netvane-bind, to show what the window does with a helper
 * that misbehaves. What it does is the first word of the file "fake-mode"
 * beside it:
 *   silent     ends with status 3 and says nothing
 *   hang       says nothing and does not end
 *   short      sends half a reply, with a descriptor
 *   none       reports success, with no descriptor
 *   devnull    reports success, with /dev/null
 *   unbound    reports success, with a UDP socket bound nowhere
 *   two        reports success, with two UDP sockets
 * and, with port 67 of the interface it is asked for bound as netvane-bind
 * binds it (it needs cap_net_bind_service for these):
 *   unfiltered   with no filter on it
 *   unlocked     with the link's filter, not locked
 *   otherlink    with the filter of another interface (lo), locked
 * Where it cannot make the socket it ends with status 1 and says nothing. */
#define _GNU_SOURCE
#include "bind/tiedsocket.h"

#include <fcntl.h>
#include <limits.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Port 67 of `device` as netvane-bind makes it, but with the filter of
 * interface `filtered_for` (none when 0), locked when `lock`. */
static int server_socket(const char *device, unsigned filtered_for, int lock)
{
    const int on = 1;
    struct sock_filter program[NETVANE_LINK_FILTER_LENGTH];
    const struct sock_fprog filter = {NETVANE_LINK_FILTER_LENGTH, program};
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons(NETVANE_SERVER_PORT);
    netvane_link_filter(filtered_for, program);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, strlen(device)) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        (filtered_for &&
         setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) != 0) ||
        (lock && setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &on, sizeof on) != 0) ||
        bind(fd, (const struct sockaddr *)&local, sizeof local) != 0)
        return -1;
    return fd;
}

static int send_with(const void *data, size_t size, const int *fds, int count)
{
    struct iovec io = {(void *)data, size};
    union {
        char buffer[CMSG_SPACE(2 * sizeof(int))];
        struct cmsghdr align;
    } control;
    struct msghdr message;
    memset(&control, 0, sizeof control);
    memset(&message, 0, sizeof message);
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    if (count > 0) {
        message.msg_control = control.buffer;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        struct cmsghdr *header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(header), fds, count * sizeof(int));
    }
    return sendmsg(STDIN_FILENO, &message, 0) < 0;
}

int main(int argc, char **argv)
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 20);
    if (length <= 0)
        return 1;
    path[length] = '\0';
    strcpy(strrchr(path, '/') + 1, "fake-mode");
    char mode[32] = "";
    FILE *file = fopen(path, "r");
    if (!file || fscanf(file, "%31s", mode) != 1)
        return 1;
    fclose(file);

    const struct netvane_bind_reply success = {NETVANE_STEP_NONE, 0};
    const int udp[2] = {socket(AF_INET, SOCK_DGRAM, 0), socket(AF_INET, SOCK_DGRAM, 0)};
    const int null = open("/dev/null", O_RDONLY);
    if (strcmp(mode, "silent") == 0)
        return 3;
    if (strcmp(mode, "hang") == 0) {
        pause();
        return 0;
    }
    if (strcmp(mode, "short") == 0)
        return send_with(&success, sizeof success / 2, udp, 1);
    if (strcmp(mode, "none") == 0)
        return send_with(&success, sizeof success, NULL, 0);
    if (strcmp(mode, "devnull") == 0)
        return send_with(&success, sizeof success, &null, 1);
    if (strcmp(mode, "unbound") == 0)
        return send_with(&success, sizeof success, udp, 1);
    if (strcmp(mode, "two") == 0)
        return send_with(&success, sizeof success, udp, 2);
    if (argc != 3)
        return 1;
    int given = -1;
    if (strcmp(mode, "unfiltered") == 0)
        given = server_socket(argv[1], 0, 0);
    else if (strcmp(mode, "unlocked") == 0)
        given = server_socket(argv[1], if_nametoindex(argv[1]), 0);
    else if (strcmp(mode, "otherlink") == 0)
        given = server_socket(argv[1], if_nametoindex("lo"), 1);
    if (given >= 0)
        return send_with(&success, sizeof success, &given, 1);
    return 1;
}
