#include "neighbours.h"
#include "sendonlink_linux.h"

#include <QDeadlineTimer>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace {

// One read of a neighbour dump: whole messages, never part of one.
constexpr size_t dumpBufferSize = 32768;
// The longest a whole dump may take.
constexpr int dumpLimitMs = 2000;
constexpr quint16 discardPort = 9;

// A descriptor that closes itself.
struct Descriptor
{
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int fd;
};

Neighbour fromEntry(const ndmsg &entry, const QByteArray &hardwareAddress)
{
    if (hardwareAddress.size() != 6 || hardwareAddress.count('\0') == 6)
        return {};
    if (entry.ndm_state & NUD_REACHABLE)
        return {Neighbour::Reachable, hardwareAddress};
    // A stale answer is checked again once a datagram is to go there.
    if (entry.ndm_state & (NUD_DELAY | NUD_PROBE))
        return {Neighbour::Verifying, hardwareAddress};
    // Permanent entries are the operator's own, not an answer from the link.
    return {};
}

} // namespace

// The kernel asks the link (ARP) only for a datagram that is to leave; the
// one sent here goes out of the link's interface, whatever the routes say.
Problem solicitNeighbour(const ServerLink &link, const QHostAddress &address)
{
    const Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0)
        return systemFailure("socket: " + systemText(errno));
    const char byte = 0;
    return sendOnLink(socket.fd, link, address.toIPv4Address(), discardPort, &byte, 1,
                      MSG_NOSIGNAL | MSG_DONTWAIT);
}

// The IPv4 neighbours of the link's interface, asked from rtnetlink
// (RTM_GETNEIGH); any program may ask.
Problem readNeighbours(const ServerLink &link, Neighbours &found)
{
    found.clear();
    const Descriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.fd < 0)
        return systemFailure("netlink socket: " + systemText(errno));
    // The kernel answers a dump at once; the limit is for one that does not.
    const timeval patience = {1, 0};
    if (::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0)
        return systemFailure("SO_RCVTIMEO: " + systemText(errno));
    // A dump holds every interface's neighbours; they are told apart below.
    struct
    {
        nlmsghdr header;
        ndmsg body;
    } request = {};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETNEIGH;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.ndm_family = AF_INET;
    if (::send(socket.fd, &request, sizeof request, 0) < 0)
        return systemFailure("RTM_GETNEIGH: " + systemText(errno));

    // What came before a dump that ends early is kept: it is what the
    // system said.
    alignas(nlmsghdr) char buffer[dumpBufferSize];
    // Nor may another program's datagrams keep the dump going.
    const QDeadlineTimer deadline(dumpLimitMs);
    for (;;) {
        if (deadline.hasExpired())
            return systemFailure("RTM_GETNEIGH: the dump did not end in time");
        sockaddr_nl sender = {};
        socklen_t senderLength = sizeof sender;
        const ssize_t received = ::recvfrom(socket.fd, buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr *>(&sender), &senderLength);
        if (received < 0)
            return systemFailure("RTM_GETNEIGH: " + systemText(errno));
        if (received == 0)
            return {};
        // Any program may send to this socket; only the kernel (port 0)
        // answers for the table.
        if (senderLength < sizeof sender || sender.nl_family != AF_NETLINK || sender.nl_pid != 0)
            continue;
        int left = int(received);
        for (auto *message = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE)
                return {};
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(message));
                const bool whole = message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr));
                return systemFailure("RTM_GETNEIGH: " + systemText(whole ? -error->error : EPROTO));
            }
            if (message->nlmsg_type != RTM_NEWNEIGH ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
                continue;
            const auto *entry = static_cast<const ndmsg *>(NLMSG_DATA(message));
            if (entry->ndm_family != AF_INET || entry->ndm_ifindex != link.interfaceIndex)
                continue;
            std::optional<quint32> address;
            QByteArray hardwareAddress;
            int attributesLeft = int(message->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
            for (auto *attribute = reinterpret_cast<rtattr *>(
                     reinterpret_cast<char *>(NLMSG_DATA(message)) + NLMSG_ALIGN(sizeof(ndmsg)));
                 RTA_OK(attribute, attributesLeft);
                 attribute = RTA_NEXT(attribute, attributesLeft)) {
                const auto *value = static_cast<const char *>(RTA_DATA(attribute));
                const int length = int(RTA_PAYLOAD(attribute));
                if (attribute->rta_type == NDA_DST && length == 4) {
                    quint32 destination;
                    std::memcpy(&destination, value, 4);
                    address = ntohl(destination);
                } else if (attribute->rta_type == NDA_LLADDR) {
                    hardwareAddress = QByteArray(value, length);
                }
            }
            const Neighbour neighbour = fromEntry(*entry, hardwareAddress);
            if (address && neighbour.state != Neighbour::Unknown)
                found.insert(*address, neighbour);
        }
    }
}
