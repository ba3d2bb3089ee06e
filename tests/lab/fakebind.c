/* Stands in for netvane-bind, to show what the window does with a helper
 * that misbehaves. What it does is the first word of the file "fake-mode"
 * beside it:
 *   silent     ends with status 3 and says nothing
 *   hang       says nothing and does not end
 *   short      sends half a reply, with a descriptor
 *   none       reports success, with no descriptor
 *   devnull    reports success, with /dev/null
 *   unbound    reports success, with a UDP socket bound nowhere
 *   two        reports success, with two UDP sockets */
#define _GNU_SOURCE
#include "bind/tiedsocket.h"

#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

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

int main(void)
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
    return 1;
}
