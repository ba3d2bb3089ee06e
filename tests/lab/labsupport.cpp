#include "labsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTest>
#include <QUdpSocket>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lab {

namespace {
constexpr quint16 markerPort = 6868;
constexpr int waitMs = 20000;
const QByteArray markerText = "netvane-lab-marker-";

// dhcpcd keeps its pid file and control sockets in /run/dhcpcd and its leases
// in /var/lib/dhcpcd, and no option moves them: in the mount namespace that
// `ip netns exec` gives it (a slave of the host's), directories of the
// client's own are bound over both.
const char dhcpcdStart[] = R"(mount -n --bind "$1" /run && mount -n --bind "$2" /var/lib/dhcpcd &&
shift 2 && exec dhcpcd "$@")";
// IPv4 only, with its ARP probe; no link-local address when no server
// answers, and no default route.
const char dhcpcdConfig[] = "ipv4only\nnoipv4ll\nnogateway\n";

// One line per script call: the event, then what the client was given.
// dhcpcd's hook gets the same names as dhclient's script.
const char eventScript[] = R"(#!/bin/sh
if [ -n "${reason:-}" ]; then
    line="$reason ip=${new_ip_address:-} subnet=${new_subnet_mask:-} router=${new_routers:-}"
    line="$line dns=${new_domain_name_servers:-} serverid=${new_dhcp_server_identifier:-}"
    line="$line lease=${new_dhcp_lease_time:-}"
else
    line="$1 ip=${ip:-} subnet=${subnet:-} router=${router:-} dns=${dns:-}"
    line="$line serverid=${serverid:-} lease=${lease:-}"
fi
echo "$line" >> "@EVENTS@"
exit 0
)";

// Whether a process of the group still runs. Helpers that dhcpcd's
// privileged part started pass to init when it ends, and init may take a
// second to collect them: a process that has ended does not count.
bool groupRuns(qint64 group)
{
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...", and the name may hold anything.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            return true;
    }
    return false;
}

} // namespace

QString notInLab()
{
    if (qEnvironmentVariableIsEmpty("NETVANE_LAB_CLIENT1") ||
        qEnvironmentVariableIsEmpty("NETVANE_LAB_CLIENT2"))
        return "not started by tests/lab/netlab.sh";
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!interfaceNames.contains(interface.name()))
            return "interface " + interface.name() + " is not the lab's";
    }
    return {};
}

QString clientNamespace(int client)
{
    return qEnvironmentVariable(client == 1            ? "NETVANE_LAB_CLIENT1"
                                : client == holderHost ? "NETVANE_LAB_HOLDER"
                                                       : "NETVANE_LAB_CLIENT2");
}

int clientSocket(int client, quint16 port, bool nonBlocking, const char *interface,
                 const char *address)
{
    // A socket belongs to the namespace of the thread that made it, for good.
    const QByteArray path = "/run/netns/" + clientNamespace(client).toLocal8Bit();
    const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int other = open(path.constData(), O_RDONLY | O_CLOEXEC);
    int fd = -1;
    if (own >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
        const int on = 1;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        if (address)
            local.sin_addr.s_addr = htonl(QHostAddress(QString(address)).toIPv4Address());
        if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
                        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface,
                                   socklen_t(strlen(interface))) != 0 ||
                        bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)) {
            close(fd);
            fd = -1;
        }
        if (setns(own, CLONE_NEWNET) != 0)
            qFatal("cannot go back to the server's namespace");
    }
    if (own >= 0)
        close(own);
    if (other >= 0)
        close(other);
    return fd;
}

int portHolder(const QString &address, const QByteArray &link, bool shared, quint16 port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd < 0 || (shared && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ||
        (!link.isEmpty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, link.constData(),
                                       socklen_t(link.size())) != 0))
        qFatal("cannot make another program's socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(QHostAddress(address).toIPv4Address());
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

bool broadcast(int socket, const QByteArray &datagram, quint16 port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return sendto(socket, datagram.constData(), size_t(datagram.size()), 0,
                  reinterpret_cast<sockaddr *>(&to), sizeof to) == datagram.size();
}

bool replug(const char *action, const char *link)
{
    return QProcess::execute("sh", {NETVANE_LAB_DIR "/links.sh", action, link}) == 0;
}

bool setFarEnd(const char *state)
{
    return QProcess::execute("ip", {"-n", clientNamespace(1), "link", "set", "eth0", state}) == 0;
}

bool changeAddress(const char *action, const char *address, const char *link)
{
    return QProcess::execute("ip", {"addr", action, QString(address) + "/24", "broadcast", "+",
                                    "dev", link}) == 0;
}

bool changeClientAddress(const char *action, const QString &addressWithPrefix,
                         const char *interface)
{
    return QProcess::execute("ip", {"-n", clientNamespace(1), "addr", action, addressWithPrefix,
                                    "dev", interface}) == 0;
}

bool holdAddress(const char *addressWithPrefix)
{
    return QProcess::execute("sh", {NETVANE_LAB_DIR "/links.sh", "hold", addressWithPrefix}) == 0;
}

bool removeHolder()
{
    return QProcess::execute("sh", {NETVANE_LAB_DIR "/links.sh", "unhold"}) == 0;
}

void pinToOneCpu()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0)
        qFatal("sched_getaffinity failed");
    int first = 0;
    while (!CPU_ISSET(first, &cpus))
        ++first;
    CPU_ZERO(&cpus);
    CPU_SET(first, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0)
        qFatal("sched_setaffinity failed");
}

QByteArray clientMessage(int type, const QByteArray &chaddr, const QByteArray &xid,
                         const QByteArray &options)
{
    QByteArray message(236, '\0');
    message[0] = 1; // op BOOTREQUEST
    message[1] = 1; // htype Ethernet
    message[2] = 6; // hlen
    message.replace(4, 4, xid);
    message.replace(28, chaddr.size(), chaddr);
    message += QByteArray::fromHex("63825363");
    message += QByteArray::fromHex("3501") + char(type);
    message += options;
    message += char(0xFF);
    return message;
}

QByteArray macAddress(int n)
{
    return QByteArray::fromHex("02000000AA").append(char(n));
}

Peer::Peer(int client, const QString &interface) : client(client), interface(interface)
{
    connect(&process, &QProcess::readyReadStandardOutput, this, &Peer::readLines);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

Peer::~Peer()
{
    if (process.state() != QProcess::NotRunning) {
        process.write("quit\n");
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }
}

bool Peer::start()
{
    process.start("ip", {"netns", "exec", clientNamespace(client), "python3",
                         QString(NETVANE_LAB_DIR "/peer.py"), interface, "--lifetime", "600"});
    return QTest::qWaitFor([this] { return ready; }, waitMs);
}

bool Peer::send(const QByteArray &datagram, quint16 port)
{
    const int before = sent;
    process.write("send " + datagram.toHex() + ' ' + QByteArray::number(port) + '\n');
    return QTest::qWaitFor([&] { return sent > before; }, waitMs);
}

bool Peer::sendAll(const QList<QByteArray> &each, quint16 port)
{
    const int before = sent;
    for (const QByteArray &datagram : each)
        process.write("send " + datagram.toHex() + ' ' + QByteArray::number(port) + '\n');
    return QTest::qWaitFor([&] { return sent >= before + each.size(); }, waitMs);
}

void Peer::readLines()
{
    pending += process.readAllStandardOutput();
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QList<QByteArray> words = pending.left(end).split(' ');
        pending.remove(0, end + 1);
        if (words.value(0) == "ready")
            ready = true;
        else if (words.value(0) == "sent")
            sent = words.value(1).toInt();
        else if (words.value(0) == "recv" && words.size() == 4)
            datagrams.append({QHostAddress(QString::fromLatin1(words[1])),
                              quint16(words[2].toUInt()), QByteArray::fromHex(words[3])});
        else
            qWarning("peer %d: %s", client, words.join(' ').constData());
    }
}

QList<Datagram> Peer::takeUntilMarker()
{
    const QByteArray marker =
        markerText + QByteArray::number(client) + '-' + QByteArray::number(++markers);
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::AnyIPv4, markerPort, QUdpSocket::ShareAddress))
        qFatal("marker socket: %s", qPrintable(socket.errorString()));
    const QByteArray link = client == 1 ? lab0 : lab1;
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, link.constData(),
                 socklen_t(link.size()));
    socket.writeDatagram(marker, QHostAddress::Broadcast, 68);

    auto markerAt = [&] {
        for (qsizetype i = taken; i < datagrams.size(); ++i) {
            if (datagrams.at(i).data == marker)
                return i;
        }
        return qsizetype(-1);
    };
    if (!QTest::qWaitFor([&] { return markerAt() >= 0; }, waitMs))
        qFatal("marker %s did not come back", marker.constData());
    const qsizetype at = markerAt();
    QList<Datagram> result = datagrams.mid(taken, at - taken);
    taken = at + 1;
    return result;
}

RealClient::RealClient(const QString &program, int client, const QStringList &options,
                       const QString &interface, const QByteArray &leases)
{
    const QString script = directory.filePath("event.sh");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(eventScript).replace("@EVENTS@", events().toLocal8Bit()));
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QStringList arguments = {"netns", "exec", clientNamespace(client)};
    if (program == "udhcpc") {
        arguments << program << "-f"
                  << "-q"
                  << "-i" << interface << "-s" << script << options;
    } else if (program == "dhcpcd") {
        const QDir own(directory.path());
        if (!own.mkdir("run") || !own.mkdir("db"))
            qFatal("cannot make dhcpcd's directories in %s", qPrintable(own.path()));
        QFile config(own.filePath("dhcpcd.conf"));
        config.open(QIODevice::WriteOnly);
        config.write(dhcpcdConfig);
        config.close();
        arguments << "sh"
                  << "-c" << dhcpcdStart << program << own.filePath("run") << own.filePath("db")
                  << "-B"
                  << "-4"
                  << "--nodev"
                  << "-f" << config.fileName() << "-c" << script << options << interface;
        configures = true;
    } else {
        QFile(directory.filePath("dhclient.conf")).open(QIODevice::WriteOnly);
        QFile leasesFile(directory.filePath("leases"));
        if (!leasesFile.open(QIODevice::WriteOnly) || leasesFile.write(leases) != leases.size())
            qFatal("cannot write dhclient's leases in %s", qPrintable(directory.path()));
        leasesFile.close();
        arguments << program << "-d"
                  << "-1"
                  << "-sf" << script << "-lf" << directory.filePath("leases") << "-pf"
                  << directory.filePath("pid") << "-cf" << directory.filePath("dhclient.conf")
                  << interface;
    }
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setChildProcessModifier([] { setpgid(0, 0); });
    process.start("ip", arguments);
    group = process.processId();
}

RealClient::~RealClient()
{
    if (configures)
        process.terminate();
    else
        process.kill();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    // dhcpcd's helpers are children of its privileged part, not of the
    // process started here, and end a moment after it.
    if (group > 0 && !QTest::qWaitFor([this] { return !groupRuns(group); }, 5000))
        ::kill(pid_t(-group), SIGKILL);
}

bool RealClient::started()
{
    return process.waitForStarted(10000);
}

QList<QMap<QString, QString>> RealClient::lines() const
{
    QFile file(events());
    QList<QMap<QString, QString>> result;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QStringList words = QString::fromLocal8Bit(line).split(' ', Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        QMap<QString, QString> fields{{"event", words.first()}};
        for (const QString &word : words.mid(1))
            fields.insert(word.section('=', 0, 0), word.section('=', 1));
        result.append(fields);
    }
    return result;
}

int RealClient::count(const QString &event) const
{
    int n = 0;
    for (const auto &line : lines())
        n += line.value("event").compare(event, Qt::CaseInsensitive) == 0;
    return n;
}

QMap<QString, QString> RealClient::last(const QString &event) const
{
    QMap<QString, QString> found;
    for (const auto &line : lines()) {
        if (line.value("event").compare(event, Qt::CaseInsensitive) == 0)
            found = line;
    }
    return found;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace lab
