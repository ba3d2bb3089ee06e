#include "serversocket.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

BindFailure failureFromErrno(int error, const QString &step)
{
    QAbstractSocket::SocketError kind = QAbstractSocket::UnknownSocketError;
    if (error == EADDRINUSE)
        kind = QAbstractSocket::AddressInUseError;
    else if (error == EACCES || error == EPERM)
        kind = QAbstractSocket::SocketAccessError; // needs a capability
    else if (error == EADDRNOTAVAIL || error == ENODEV)
        kind = QAbstractSocket::SocketAddressNotAvailableError;
    return {kind, QString("%1: %2").arg(step, systemText(error))};
}

} // namespace

// On Linux a socket bound to one address does not receive datagrams sent to
// 255.255.255.255, and a client without an address sends its DHCPDISCOVER and
// DHCPREQUEST exactly so. So the socket takes port 67 on every address and is
// tied to the chosen interface (SO_BINDTODEVICE): it hears that link alone.
// It is tied before it is bound: other DHCP servers (dnsmasq for virtual
// machines, say) hold port 67 tied to their own links, and only a socket that
// is tied already when it binds can take the port beside them. It does not
// share its port (no SO_REUSEADDR), so no other server can bind it on this
// link, or on every link, while it is held.
bool bindServerSocket(QUdpSocket *socket, const QNetworkInterface &networkInterface,
                      const QHostAddress &address, quint16 port, BindFailure &failure)
{
    Q_UNUSED(address) // the replies name it; the socket hears every address of the link
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failure = failureFromErrno(errno, "socket");
        return false;
    }
    const QByteArray device = networkInterface.name().toLocal8Bit();
    const int on = 1;
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.constData(),
                     socklen_t(device.size())) != 0) {
        failure = failureFromErrno(errno, "SO_BINDTODEVICE " + networkInterface.name());
    } else if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        failure = failureFromErrno(errno, "SO_BROADCAST");
    } else if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        failure = failureFromErrno(
            errno, QString("bind 0.0.0.0%%1:%2").arg(networkInterface.name()).arg(port));
    } else {
        // The socket was tied before it was bound, so nothing from another
        // link can be waiting on it. The old socket, if any, goes only now.
        socket->abort();
        if (socket->setSocketDescriptor(fd, QAbstractSocket::BoundState))
            return true;
        failure = {socket->error(), socket->errorString()};
    }
    ::close(fd);
    return false;
}

// A broadcast from a socket bound to 0.0.0.0 leaves with the link's primary
// address as its source, whichever address the operator chose; IP_PKTINFO
// names the source (ipi_spec_dst) and the interface for this one datagram.
qint64 broadcastOnLink(QUdpSocket *socket, const ServerLink &link, const QByteArray &datagram,
                       quint16 port)
{
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    iovec data = {const_cast<char *>(datagram.constData()), size_t(datagram.size())};

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message = {};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info = {};
    info.ipi_ifindex = link.interfaceIndex;
    info.ipi_spec_dst.s_addr = htonl(link.address.toIPv4Address());
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    return ::sendmsg(int(socket->socketDescriptor()), &message, MSG_NOSIGNAL);
}

// The kernel announces links and IPv4 addresses that come and go on a
// netlink route socket. A USB adapter plugged back comes as a new interface
// under its old name, and a socket tied to the old one hears nothing more;
// network managers remove the addresses when the cable is pulled.
LinkWatcher::LinkWatcher(QObject *parent) : QObject(parent)
{
    descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl groups = {};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (descriptor >= 0 &&
        ::bind(descriptor, reinterpret_cast<const sockaddr *>(&groups), sizeof groups) != 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (descriptor < 0) {
        qDebug() << "cannot watch the links:" << systemText(errno);
        return;
    }
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        // What changed is asked again from the system; one signal stands for
        // every announcement waiting, also when some were lost (ENOBUFS).
        char buffer[8192];
        while (::recv(descriptor, buffer, sizeof buffer, 0) > 0 || errno == ENOBUFS) {
        }
        emit linksChanged();
    });
}

LinkWatcher::~LinkWatcher()
{
    delete notifier;
    if (descriptor >= 0)
        ::close(descriptor);
}
