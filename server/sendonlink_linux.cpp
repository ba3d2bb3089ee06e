/*
 * Packs destination, payload and a control message naming the interface and source address into
 * one sendmsg call, so the choice holds for that datagram alone and the socket's own settings stay
 * untouched.
 */
#include "sendonlink_linux.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Problem sendOnLink(int fd, const ServerLink &link, quint32 to, quint16 port, const char *data,
                   std::size_t size, int flags)
{
    sockaddr_in destination = {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    destination.sin_addr.s_addr = htonl(to);
    // iovec has no const form; sendmsg only reads these bytes.
    iovec payload = {const_cast<char *>(data), size};

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message = {};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &payload;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Needs msg_controllen set first: it gives null when that length cannot hold a header.
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    // Leaves out the trailing padding: on 64-bit, a 16-byte header and 12 bytes of in_pktinfo make
    // 28, where CMSG_SPACE reserved 32.
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info = {};
    info.ipi_ifindex = link.interfaceIndex;
    info.ipi_spec_dst.s_addr = htonl(link.address.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    if (::sendmsg(fd, &message, flags) < 0)
        return systemFailure("sendmsg: " + systemText(errno));
    return {};
}
