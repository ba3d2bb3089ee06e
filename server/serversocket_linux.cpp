#include "serversocket.h"

#include "bind/tiedsocket.h"
#include "sendonlink_linux.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <grp.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// netvane-bind answers within milliseconds; this is for one that hangs.
constexpr int helperTimeoutMs = 5000;

Problem problemFromErrno(int error, const QString &step)
{
    QAbstractSocket::SocketError kind = QAbstractSocket::UnknownSocketError;
    if (error == EADDRINUSE)
        kind = QAbstractSocket::AddressInUseError;
    else if (error == EACCES || error == EPERM)
        kind = QAbstractSocket::SocketAccessError; // needs a capability
    else if (error == EADDRNOTAVAIL || error == ENODEV)
        kind = QAbstractSocket::SocketAddressNotAvailableError;
    return bindProblem(kind, QString("%1: %2").arg(step, systemText(error)));
}

// What the socket's step is called in the system's own words.
QString stepName(netvane_step step, const QString &device, quint16 port)
{
    switch (step) {
    case NETVANE_STEP_SOCKET:
        return "socket";
    case NETVANE_STEP_BINDTODEVICE:
        return "SO_BINDTODEVICE " + device;
    case NETVANE_STEP_BROADCAST:
        return "SO_BROADCAST";
    case NETVANE_STEP_REUSEADDR:
        return "SO_REUSEADDR";
    case NETVANE_STEP_SHUTDOWN:
        return "shutdown SHUT_WR";
    case NETVANE_STEP_TIEDINDEX:
        return "SO_BINDTOIFINDEX " + device;
    case NETVANE_STEP_FILTER:
        return "SO_ATTACH_FILTER " + device;
    case NETVANE_STEP_LOCKFILTER:
        return "SO_LOCK_FILTER";
    default:
        return QString("bind %1%%2:%3")
            .arg(QHostAddress(netvane_bound_address(port)).toString(), device)
            .arg(port);
    }
}

// netvane-bind: installed in the libexec folder beside the program's own
// folder, and beside the program in the build tree.
QString bindHelper()
{
    const QString folder = QCoreApplication::applicationDirPath();
    for (const QString &path :
         {folder + "/" NETVANE_BIND_FOLDER "/netvane-bind", folder + "/netvane-bind"}) {
        if (::access(QFile::encodeName(path).constData(), F_OK) == 0)
            return QDir::cleanPath(path);
    }
    return {};
}

// Starts the helper with `input` as its standard input and no environment;
// 0, or the errno of the start.
int startHelper(const QString &helper, const QByteArray &device, quint16 port, int input,
                pid_t &pid)
{
    const QByteArray program = QFile::encodeName(helper);
    const QByteArray portText = QByteArray::number(port);
    char *const arguments[] = {const_cast<char *>(program.constData()),
                               const_cast<char *>(device.constData()),
                               const_cast<char *>(portText.constData()), nullptr};
    char *const environment[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    const int error =
        ::posix_spawn(&pid, program.constData(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Waits, until the deadline, for the helper's one message; a signal that
// interrupts the wait does not end it.
ssize_t receiveInTime(int from, msghdr &message, const QDeadlineTimer &deadline)
{
    pollfd waiting = {from, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&waiting, 1, int(deadline.remainingTime()))) < 0 && errno == EINTR) {
    }
    if (ready != 1)
        return -1;
    ssize_t received;
    while ((received = ::recvmsg(from, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    return received;
}

enum class Reply
{
    None,      // nothing came in time, or the helper ended without a word
    Malformed, // something came, but not one reply with at most one socket
    Whole
};

// The helper's reply and the one socket that came with it (-1 when none
// did). Descriptors beyond the one are closed, whatever came.
Reply receiveReply(int from, netvane_bind_reply &reply, int &fd)
{
    iovec data = {&reply, sizeof reply};
    // Room for more descriptors than belong in the reply, so that none is
    // kept by the kernel's cutting the message short.
    alignas(cmsghdr) char control[CMSG_SPACE(8 * sizeof(int))] = {};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = receiveInTime(from, message, QDeadlineTimer(helperTimeoutMs));
    QList<int> descriptors;
    if (received >= 0) {
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header;
             header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int given;
                std::memcpy(&given, CMSG_DATA(header) + i * sizeof(int), sizeof given);
                descriptors.append(given);
            }
        }
    }
    const bool whole = received == ssize_t(sizeof reply) &&
                       !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) && descriptors.size() <= 1;
    if (whole && !descriptors.isEmpty())
        fd = descriptors.takeFirst();
    for (const int extra : std::as_const(descriptors))
        ::close(extra);
    if (whole)
        return Reply::Whole;
    return received > 0 || !descriptors.isEmpty() ? Reply::Malformed : Reply::None;
}

// Whether the link's filter for the interface `fd` is tied to is locked onto
// it. The kernel gives back the filter as it was attached (SO_GET_FILTER,
// whose length counts instructions, not bytes), so it is compared whole: a
// locked filter that lets every link in would do as well as none.
bool isLinkFiltered(int fd)
{
    uint32_t tied = 0;
    int locked = 0;
    socklen_t lockedLength = sizeof locked;
    sock_filter attached[NETVANE_LINK_FILTER_LENGTH] = {};
    socklen_t attachedLength = NETVANE_LINK_FILTER_LENGTH;
    if (netvane_tied_index(fd, &tied) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &locked, &lockedLength) != 0 || !locked ||
        ::getsockopt(fd, SOL_SOCKET, SO_GET_FILTER, attached, &attachedLength) != 0 ||
        attachedLength != NETVANE_LINK_FILTER_LENGTH)
        return false;
    sock_filter expected[NETVANE_LINK_FILTER_LENGTH];
    netvane_link_filter(tied, expected);
    return std::memcmp(attached, expected, sizeof expected) == 0;
}

// Whether `fd` is the socket the helper was asked for: UDP over IPv4, bound
// to 0.0.0.0:port, tied to `device` and filtered for it; on the client port
// bound to 255.255.255.255 and shared.
bool isTiedSocket(int fd, const QByteArray &device, quint16 port)
{
    auto option = [fd](int name) {
        int value = -1;
        socklen_t length = sizeof value;
        return ::getsockopt(fd, SOL_SOCKET, name, &value, &length) == 0 ? value : -1;
    };
    sockaddr_in local = {};
    socklen_t length = sizeof local;
    char tiedTo[IFNAMSIZ + 1] = {};
    socklen_t tiedLength = IFNAMSIZ;
    return option(SO_DOMAIN) == AF_INET && option(SO_TYPE) == SOCK_DGRAM &&
           option(SO_PROTOCOL) == IPPROTO_UDP &&
           ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0 &&
           local.sin_family == AF_INET &&
           ntohl(local.sin_addr.s_addr) == netvane_bound_address(port) &&
           ntohs(local.sin_port) == port &&
           ::getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, tiedTo, &tiedLength) == 0 &&
           device == tiedTo && isLinkFiltered(fd) &&
           (option(SO_REUSEADDR) != 0) == (port == NETVANE_CLIENT_PORT);
}

// How to be allowed to run the helper, when a group may and others may not
// (the package leaves it so by default): a member of that group may, once
// logged in again. Empty when the helper's mode says nothing of the kind.
QString howToBeAllowed(const QString &helper)
{
    struct stat file = {};
    if (::stat(QFile::encodeName(helper).constData(), &file) != 0 || (file.st_mode & S_IXOTH) ||
        !(file.st_mode & S_IXGRP))
        return {};
    const group *owners = ::getgrgid(file.st_gid);
    if (!owners || !owners->gr_name)
        return {};
    const QString name = QString::fromLocal8Bit(owners->gr_name);
    const passwd *account = ::getpwuid(::getuid());
    const QString user = account && account->pw_name ? QString::fromLocal8Bit(account->pw_name)
                                                     : QStringLiteral("USER");
    return Words::tr("只有 %1 组的成员可以打开端口。请管理员把您加入该组（sudo adduser %2 %1），"
                     "然后重新登录。")
        .arg(name, user);
}

// Asks netvane-bind for the socket: its descriptor, or -1 with the problem
// as the helper reported it (the step and its errno), or as it ended.
int socketFromHelper(const QString &helper, const QByteArray &device, quint16 port,
                     Problem &problem)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        problem = problemFromErrno(errno, "socketpair");
        return -1;
    }
    pid_t pid = 0;
    const int notStarted = startHelper(helper, device, port, pair[1], pid);
    ::close(pair[1]);
    if (notStarted) {
        ::close(pair[0]);
        problem = problemFromErrno(notStarted, helper);
        if (notStarted == EACCES) { // not for this user
            if (const QString how = howToBeAllowed(helper); !how.isEmpty())
                problem.detail += '\n' + how;
        }
        qDebug() << "bind helper not started:" << problem.detail;
        return -1;
    }
    netvane_bind_reply reply = {};
    int fd = -1;
    const Reply replied = receiveReply(pair[0], reply, fd);
    ::close(pair[0]);
    // It has said all it had to say, or it hangs: it is not waited for. (One
    // that has ended keeps its status until it is reaped.)
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool succeeded = replied == Reply::Whole && reply.step == NETVANE_STEP_NONE;
    if (succeeded && fd >= 0 && isTiedSocket(fd, device, port))
        return fd;
    if (fd >= 0)
        ::close(fd);
    if (replied == Reply::Whole && !succeeded) {
        problem = problemFromErrno(reply.error,
                                   stepName(netvane_step(reply.step), QString(device), port));
        return -1;
    }
    QString detail;
    if (succeeded)
        detail = QString("%1 gave no socket bound to port %2 of %3")
                     .arg(helper)
                     .arg(port)
                     .arg(QString(device));
    else if (replied == Reply::Malformed)
        detail = QString("%1 gave a malformed reply").arg(helper);
    else if (WIFEXITED(status)) // it ended before the wait did
        detail = QString("%1 exited with %2").arg(helper).arg(WEXITSTATUS(status));
    else
        detail = QString("%1 gave no reply").arg(helper);
    problem = bindProblem(QAbstractSocket::UnknownSocketError, detail);
    return -1;
}

} // namespace

// The socket is the one tiedsocket.c makes. Without the right to the port
// (root, or cap_net_bind_service), netvane-bind makes it and hands it over:
// only that small program carries the capability, never the window, which
// loads whatever plugins its user tells Qt to load.
Problem bindServerSocket(QUdpSocket *socket, const QNetworkInterface &networkInterface,
                         const QHostAddress &address, quint16 port)
{
    Q_UNUSED(address) // the replies name it; the socket hears every address of the link
    const QByteArray device = networkInterface.name().toLocal8Bit();
    netvane_step failed = NETVANE_STEP_NONE;
    int fd = netvane_tied_socket(device.constData(), port, &failed);
    QString boundBy = "netvane";
    if (fd < 0) {
        const int error = errno;
        Problem problem = problemFromErrno(error, stepName(failed, networkInterface.name(), port));
        if (error != EACCES && error != EPERM)
            return problem;
        const QString helper = bindHelper();
        if (helper.isEmpty()) {
            qDebug() << "no bind helper beside:" << QCoreApplication::applicationDirPath();
            return problem;
        }
        fd = socketFromHelper(helper, device, port, problem);
        if (fd < 0)
            return problem;
        boundBy = helper;
    }
    // The socket was tied before it was bound, so nothing from another
    // link can be waiting on it. The old socket, if any, goes only now.
    socket->abort();
    if (!socket->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        ::close(fd);
        return bindProblem(socket->error(), socket->errorString());
    }
    // Said of the server port alone: the client port's socket comes the same way.
    if (port == NETVANE_SERVER_PORT)
        qDebug() << "port bound by:" << boundBy;
    return {};
}

// A broadcast from a socket bound to 0.0.0.0 leaves with the link's primary
// address as its source, whichever address the operator chose; IP_PKTINFO
// names the source (ipi_spec_dst) and the interface for this one datagram.
Problem broadcastOnLink(QUdpSocket *socket, const ServerLink &link, const QByteArray &datagram,
                        quint16 port)
{
    return sendOnLink(int(socket->socketDescriptor()), link, INADDR_BROADCAST, port,
                      datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL);
}

// The socket is tied to the interface and bound to 0.0.0.0: it hears the
// link whatever addresses come and go on it, but not a new interface under
// the old name.
bool mustBindAgain(int interfaceIndexNow, const ServerLink &link, bool wasAway)
{
    Q_UNUSED(wasAway)
    return interfaceIndexNow != link.interfaceIndex;
}

qintptr openTransferSocket(const ServerLink &link, const QHostAddress &client, quint16 clientPort,
                           Problem &problem)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = systemFailure("socket: " + systemText(errno));
        return -1;
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(link.address.toIPv4Address());
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(clientPort);
    peer.sin_addr.s_addr = htonl(client.toIPv4Address());
    // Since Linux 5.7 any program may tie a socket that is not tied yet; an
    // older kernel leaves it to root, and then the link's address alone
    // keeps the transfer to the link.
    const QByteArray device = link.interfaceName.toLocal8Bit();
    QString step;
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device.constData(),
                     socklen_t(device.size())) != 0 &&
        errno != EPERM)
        step = "SO_BINDTODEVICE " + link.interfaceName;
    else if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        step = QString("bind %1:0").arg(link.address.toString());
    else if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0)
        step = QString("connect %1:%2").arg(client.toString()).arg(clientPort);
    else
        return fd;
    problem = systemFailure(step + ": " + systemText(errno));
    ::close(fd);
    return -1;
}

qint64 receiveOnTransferSocket(qintptr socket, char *buffer, qint64 size)
{
    // An error the socket holds (an ICMP port unreachable after an earlier
    // send) is told once by a receive; the datagrams behind it still wait.
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t got = ::recv(int(socket), buffer, size_t(size), MSG_DONTWAIT);
        if (got >= 0)
            return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
    }
    return -1;
}

bool sendOnTransferSocket(qintptr socket, const char *data, qint64 size)
{
    return ::send(int(socket), data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL) == ssize_t(size);
}

bool waitOnTransferSocket(qintptr socket, int ms)
{
    pollfd waiting = {int(socket), POLLIN, 0};
    return ::poll(&waiting, 1, ms) == 1;
}

void closeTransferSocket(qintptr socket)
{
    ::close(int(socket));
}
