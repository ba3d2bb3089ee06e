// netvane-bind, the one program that carries a capability, run as an
// ordinary user: what it refuses, what it says when the port cannot be had,
// and the socket it hands over, also with a hostile environment and amid a
// C library of the user's, and untied by whoever holds it.

#include "labsupport.h"

#include "bind/tiedsocket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// An ordinary user, as an operator is.
const QStringList asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
// The probe library ends any program that loads it with this status.
constexpr int probeLoaded = 97;

struct Outcome
{
    int exitCode = -1;
    QByteArray errors;          // what it wrote to standard error
    bool replied = false;       // a whole reply came
    netvane_bind_reply reply{}; // what it said
    int fd = -1;                // the socket that came with it
};

// Runs `program` as nobody in `folder` with `arguments` and only
// `environment`, its standard input a Unix socket of this test's (or
// /dev/null), and reads the reply once it has ended.
Outcome run(const QString &program, const QString &folder, const QStringList &arguments,
            const QStringList &environment, bool socketInput)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        qFatal("socketpair: %s", std::strerror(errno));
    QProcess process;
    process.setProgram("setpriv");
    process.setArguments(asNobody + QStringList{"env", "-i"} + environment + QStringList{program} +
                         arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setWorkingDirectory(folder);
    const int input = pair[1];
    if (socketInput)
        process.setChildProcessModifier([input] { ::dup2(input, STDIN_FILENO); });
    process.start();
    Outcome outcome;
    if (!process.waitForFinished(30000))
        qFatal("%s did not end", qPrintable(program));
    ::close(pair[1]);
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.errors = process.readAllStandardError();

    iovec data = {&outcome.reply, sizeof outcome.reply};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The helper has ended: what it sent is waiting, or nothing is.
    const ssize_t received = ::recvmsg(pair[0], &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    outcome.replied = received == ssize_t(sizeof outcome.reply);
    const cmsghdr *header = CMSG_FIRSTHDR(&message);
    if (received > 0 && header && header->cmsg_type == SCM_RIGHTS)
        std::memcpy(&outcome.fd, CMSG_DATA(header), sizeof outcome.fd);
    ::close(pair[0]);
    return outcome;
}

QByteArray tiedDevice(int fd)
{
    char device[32] = {};
    socklen_t length = sizeof device;
    if (::getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, &length) != 0)
        return "(none)";
    return device;
}

int option(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

// Port 67 or 69 held on lab0 by another server, tied to lab0 before it
// bound; or port 68 held on every link, unshared, by a program that wants it
// alone.
int holdPort(quint16 port)
{
    if (port != NETVANE_CLIENT_PORT) {
        enum netvane_step failed;
        return netvane_tied_socket(lab::lab0, port, &failed);
    }
    return lab::portHolder("0.0.0.0", QByteArray(), false, port);
}

} // namespace

class BindHelperTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helper_data();
    void helper();
    void tiedToNoInterface();
    void untiedKeepsToItsLink_data();
    void untiedKeepsToItsLink();

private:
    QTemporaryDir folder;
    QString capable; // a copy with cap_net_bind_service, as the package installs it
    QString plain;   // a copy without, as cmake --install leaves it
    QString probe;
    QString decoyFolder; // holds the probe as libc.so.6
};

void BindHelperTest::initTestCase()
{
    REQUIRE_LAB();
    QVERIFY(folder.isValid());
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    capable = folder.filePath("capable/netvane-bind");
    plain = folder.filePath("plain/netvane-bind");
    probe = folder.filePath("libprobe.so");
    for (const QString &copy : {capable, plain}) {
        QVERIFY(QDir().mkpath(QFileInfo(copy).path()));
        QVERIFY(QFile::copy(NETVANE_BIND_PROGRAM, copy));
    }
    QVERIFY(QFile::copy(NETVANE_PRELOAD_PROBE, probe));
    decoyFolder = folder.filePath("decoy");
    QVERIFY(QDir().mkpath(decoyFolder));
    QVERIFY(QFile::copy(NETVANE_PRELOAD_PROBE, decoyFolder + "/libc.so.6"));
    QCOMPARE(QProcess::execute("setcap", {"cap_net_bind_service=+ep", capable}), 0);
    // Datagrams this thread sends on two veth links arrive in the order sent.
    lab::pinToOneCpu();
}

void BindHelperTest::helper_data()
{
    QTest::addColumn<bool>("withCapability");
    QTest::addColumn<bool>("amidDecoy"); // started in the folder with a libc.so.6 of the user's
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("socketInput");
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");  // on standard error
    QTest::addColumn<int>("failedStep");   // in the reply, when one came
    QTest::addColumn<int>("error");        // its errno
    QTest::addColumn<bool>("socketGiven"); // bound and handed over

    const QStringList none;
    const QByteArray badName = "an interface name is 1 to 15 bytes";
    const QByteArray badPort = "the port must be 67, 68 or 69";
    const QByteArray usage = "usage: netvane-bind INTERFACE PORT";
    const int refused = 2;
    auto refusal = [&](const char *tag, const QStringList &arguments, const QByteArray &said) {
        QTest::newRow(tag) << true << false << arguments << none << true << false << refused << said
                           << 0 << 0 << false;
    };
    refusal("port 80", {lab::lab0, "80"}, badPort);
    refusal("port 66", {lab::lab0, "66"}, badPort);
    refusal("port 70", {lab::lab0, "70"}, badPort);
    refusal("port 069", {lab::lab0, "069"}, badPort);
    refusal("port 067", {lab::lab0, "067"}, badPort);
    refusal("port 67 with a space", {lab::lab0, "67 "}, badPort);
    refusal("empty name", {"", "67"}, badName);
    refusal("name of 16 bytes", {"abcdefghijklmnop", "67"}, badName);
    refusal("name with /", {"lab0/x", "67"}, badName);
    refusal("name with a space", {"lab 0", "67"}, badName);
    refusal("name with a tab", {"lab0\t", "67"}, badName);
    refusal("name ..", {"..", "67"}, badName);
    refusal("no port", {lab::lab0}, usage);
    refusal("an argument more", {lab::lab0, "67", "67"}, usage);
    QTest::newRow("standard input no socket")
        << true << false << QStringList{lab::lab0, "67"} << none << false << false << refused
        << QByteArray("standard input is not a Unix socket") << 0 << 0 << false;

    QTest::newRow("no such interface")
        << true << false << QStringList{"nosuch0", "67"} << none << true << false << 0
        << QByteArray() << int(NETVANE_STEP_BINDTODEVICE) << ENODEV << false;
    QTest::newRow("port held on the link")
        << true << false << QStringList{lab::lab0, "67"} << none << true << true << 0
        << QByteArray() << int(NETVANE_STEP_BIND) << EADDRINUSE << false;
    QTest::newRow("port 69 held on the link")
        << true << false << QStringList{lab::lab0, "69"} << none << true << true << 0
        << QByteArray() << int(NETVANE_STEP_BIND) << EADDRINUSE << false;
    QTest::newRow("port 68 held on every link, unshared")
        << true << false << QStringList{lab::lab0, "68"} << none << true << true << 0
        << QByteArray() << int(NETVANE_STEP_BIND) << EADDRINUSE << false;
    QTest::newRow("without the capability")
        << false << false << QStringList{lab::lab0, "67"} << none << true << false << 0
        << QByteArray() << int(NETVANE_STEP_BIND) << EACCES << false;

    QTest::newRow("port 67 on lab0") << true << false << QStringList{lab::lab0, "67"} << none
                                     << true << false << 0 << QByteArray() << 0 << 0 << true;
    QTest::newRow("port 67 on lab1") << true << false << QStringList{lab::lab1, "67"} << none
                                     << true << false << 0 << QByteArray() << 0 << 0 << true;
    QTest::newRow("port 68 on lab0") << true << false << QStringList{lab::lab0, "68"} << none
                                     << true << false << 0 << QByteArray() << 0 << 0 << true;
    QTest::newRow("port 69 on lab0") << true << false << QStringList{lab::lab0, "69"} << none
                                     << true << false << 0 << QByteArray() << 0 << 0 << true;
    // A run path would find the user's libc.so.6 there (an empty entry is the
    // working directory).
    QTest::newRow("amid a libc of the user's")
        << true << true << QStringList{lab::lab0, "67"} << none << true << false << 0
        << QByteArray() << 0 << 0 << true;
    // The probe ends whatever loads it; the capability keeps it from being
    // loaded (the C library's secure mode), and Qt's variables mean nothing.
    const QStringList hostile = {"LD_PRELOAD={probe}", "LD_LIBRARY_PATH={folder}",
                                 "QT_PLUGIN_PATH={folder}", "QT_QPA_PLATFORM=vnc:port=80"};
    QTest::newRow("hostile environment") << true << false << QStringList{lab::lab0, "67"} << hostile
                                         << true << false << 0 << QByteArray() << 0 << 0 << true;
    QTest::newRow("the probe, where nothing keeps it out")
        << false << false << QStringList{lab::lab0, "67"} << hostile << true << false << probeLoaded
        << QByteArray() << 0 << 0 << false;
}

void BindHelperTest::helper()
{
    QFETCH(bool, withCapability);
    QFETCH(bool, amidDecoy);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(bool, socketInput);
    QFETCH(bool, portHeld);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(int, failedStep);
    QFETCH(int, error);
    QFETCH(bool, socketGiven);

    for (QString &variable : environment)
        variable.replace("{probe}", probe).replace("{folder}", folder.path());
    const quint16 port = arguments.value(1).toUShort();
    const int held = portHeld ? holdPort(port) : -1;
    QCOMPARE(held >= 0, portHeld);
    const Outcome outcome =
        run(withCapability ? capable : plain, amidDecoy ? decoyFolder : folder.path(), arguments,
            environment, socketInput);
    if (held >= 0)
        ::close(held);

    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY2(outcome.errors.contains(said), outcome.errors.constData());
    const bool replies = exitCode == 0;
    QCOMPARE(outcome.replied, replies);
    QCOMPARE(outcome.fd >= 0, socketGiven);
    if (replies) {
        QCOMPARE(outcome.reply.step, failedStep);
        QCOMPARE(outcome.reply.error, error);
    }
    if (!socketGiven)
        return;

    // The helper is gone; the socket is this test's, bound as the window's is.
    sockaddr_in local = {};
    socklen_t length = sizeof local;
    QCOMPARE(::getsockname(outcome.fd, reinterpret_cast<sockaddr *>(&local), &length), 0);
    const bool serverPort = port != NETVANE_CLIENT_PORT;
    // The client port's socket hears broadcasts alone, and so no unicast is
    // taken from a DHCP client of this machine.
    QCOMPARE(ntohl(local.sin_addr.s_addr), quint32(serverPort ? INADDR_ANY : INADDR_BROADCAST));
    QCOMPARE(ntohs(local.sin_port), port);
    QCOMPARE(tiedDevice(outcome.fd), arguments.at(0).toLatin1());
    QCOMPARE(option(outcome.fd, SOL_SOCKET, SO_TYPE), SOCK_DGRAM);
    // DHCP's server port broadcasts its replies; TFTP's never does.
    QCOMPARE(option(outcome.fd, SOL_SOCKET, SO_BROADCAST), int(port == NETVANE_SERVER_PORT));
    // The server ports are not shared; the client port is, and only hears:
    // nobody can speak for a DHCP client of this machine from it.
    QCOMPARE(option(outcome.fd, SOL_SOCKET, SO_REUSEADDR), int(!serverPort));
    QCOMPARE(option(outcome.fd, SOL_SOCKET, SO_LOCK_FILTER), 1);
    if (!serverPort) {
        sockaddr_in peer = {};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(67);
        peer.sin_addr.s_addr = htonl(0xC6120002); // 198.18.0.2, on lab0
        const ssize_t sent = ::sendto(outcome.fd, "x", 1, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr *>(&peer), sizeof peer);
        QCOMPARE(sent, ssize_t(-1));
        QCOMPARE(errno, EPIPE);
    }
    ::close(outcome.fd);
}

void BindHelperTest::tiedToNoInterface()
{
    // An empty name unties a socket; the window, which passes the name of
    // the interface it found, must not get one on every link instead.
    for (const quint16 port : {67, 68, 69}) {
        enum netvane_step failed = NETVANE_STEP_NONE;
        errno = 0;
        QCOMPARE(netvane_tied_socket("", port, &failed), -1);
        QCOMPARE(errno, ENODEV);
        QCOMPARE(failed, NETVANE_STEP_BINDTODEVICE);
    }
}

void BindHelperTest::untiedKeepsToItsLink_data()
{
    QTest::addColumn<quint16>("port");
    QTest::newRow("server port") << quint16(NETVANE_SERVER_PORT);
    QTest::newRow("client port") << quint16(NETVANE_CLIENT_PORT);
    QTest::newRow("TFTP port") << quint16(NETVANE_TFTP_PORT);
}

// Whoever holds the socket can untie it (connect with AF_UNSPEC clears
// SO_BINDTODEVICE); the filter locked onto it still keeps it to its link.
void BindHelperTest::untiedKeepsToItsLink()
{
    QFETCH(quint16, port);
    const Outcome outcome =
        run(capable, folder.path(), {lab::lab0, QString::number(port)}, {}, true);
    QVERIFY(outcome.fd >= 0);
    const int fd = outcome.fd;

    // The filter can be neither taken off, nor unlocked, nor replaced by one
    // that lets everything in.
    const int off = 0;
    sock_filter everything = BPF_STMT(BPF_RET | BPF_K, UINT32_MAX);
    const sock_fprog open = {1, &everything};
    QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_DETACH_FILTER, &off, sizeof off), -1);
    QCOMPARE(errno, EPERM);
    QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_LOCK_FILTER, &off, sizeof off), -1);
    QCOMPARE(errno, EPERM);
    QCOMPARE(::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &open, sizeof open), -1);
    QCOMPARE(errno, EPERM);

    sockaddr unspecified = {};
    unspecified.sa_family = AF_UNSPEC;
    QCOMPARE(::connect(fd, &unspecified, sizeof unspecified), 0);
    // Untied: from here on only the filter keeps the other link out.
    QCOMPARE(option(fd, SOL_SOCKET, SO_BINDTOIFINDEX), 0);
    QCOMPARE(tiedDevice(fd), QByteArray());

    // The other link's broadcast goes first: had it passed the filter, it
    // would be read before the others. This machine's own broadcast out of
    // lab0 comes back to it on lab0, as the window's replies come back to
    // its client-port socket, and passes.
    const quint16 from = port == NETVANE_SERVER_PORT ? NETVANE_CLIENT_PORT : NETVANE_SERVER_PORT;
    const int otherLink = lab::clientSocket(2, from);
    const int chosenLink = lab::clientSocket(1, from);
    QVERIFY(otherLink >= 0);
    QVERIFY(chosenLink >= 0);
    QUdpSocket own;
    QVERIFY(own.bind(lab::serverAddress, 0));
    QCOMPARE(::setsockopt(int(own.socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, lab::lab0,
                          socklen_t(qstrlen(lab::lab0))),
             0);
    QVERIFY(lab::broadcast(otherLink, "from lab1", port));
    QCOMPARE(own.writeDatagram("from this machine", QHostAddress::Broadcast, port), 17);
    QVERIFY(lab::broadcast(chosenLink, "from lab0", port));
    ::close(otherLink);
    ::close(chosenLink);

    QList<QByteArray> heard;
    const QDeadlineTimer deadline(10000);
    while (!heard.contains("from lab0") && !deadline.hasExpired()) {
        pollfd waiting = {fd, POLLIN, 0};
        if (::poll(&waiting, 1, int(deadline.remainingTime())) != 1)
            continue;
        char datagram[64];
        const ssize_t size = ::recv(fd, datagram, sizeof datagram, MSG_DONTWAIT);
        if (size >= 0)
            heard.append(QByteArray(datagram, size));
    }
    ::close(fd);
    QCOMPARE(heard, (QList<QByteArray>{"from this machine", "from lab0"}));
}

QTEST_GUILESS_MAIN(BindHelperTest)
#include "tst_lab_bind.moc"
