// Real DHCP clients and a BOOTP client in the lab, served through the
// window as an operator would serve them: scan, connect, type the address
// into the row, press the set-address button. The clients' script only
// writes down what the client would configure; nothing is configured.

#include "labsupport.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {
constexpr int clientWaitMs = 45000;
// The DHCP client of Debian's initramfs.
constexpr char klibcIpconfig[] = "/usr/lib/klibc/bin/ipconfig";

// What the window says once it listens on lab0's first address.
const QString connectedToLab0 = "连接本机IP地址：" + QString(lab::lab0Address);

// How lab0 goes away and comes back.
enum LinkChange
{
    Adapter, // unplugged, then plugged back as a new interface
    Address, // its address removed, then added again
    Link,    // set down, then up
};

// Whether a socket of this namespace holds UDP port 67.
bool port67Held()
{
    QFile sockets("/proc/net/udp");
    return sockets.open(QIODevice::ReadOnly) && sockets.readAll().contains(":0043 ");
}

// dnsmasq as virtual-machine managers and routers run it, with port 67 tied
// to its own interface: on lab1, where client 2 gets a fixed address from
// it, or in another namespace.
class Dnsmasq
{
public:
    explicit Dnsmasq(const QString &space = QString(), const QString &interface = lab::lab1,
                     const QString &range = "198.19.0.100,198.19.0.200,255.255.255.0,infinite")
        : space(space), interface(interface)
    {
        QFile file(directory.filePath("dnsmasq.conf"));
        file.open(QIODevice::WriteOnly);
        file.write(QString("port=0\n"
                           "interface=%1\n"
                           "bind-interfaces\n"
                           "dhcp-range=%2\n"
                           "dhcp-host=%3,198.19.0.66,infinite\n"
                           "no-ping\n"
                           "leasefile-ro\n"
                           "log-facility=-\n"
                           "pid-file=\n")
                       .arg(interface, range, QString::fromLatin1(lab::client2Mac.toHex(':')))
                       .toLatin1());
        file.close();
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        const QStringList command = inSpace({"dnsmasq", "-k", "-C", file.fileName()});
        process.start(command.first(), command.mid(1));
    }
    ~Dnsmasq()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

    // dnsmasq binds port 67 on every link first and ties the socket to its
    // interface a moment later; until then no other server can bind the
    // port anywhere.
    bool listening() const
    {
        if (process.state() != QProcess::Running)
            return false;
        QProcess ss;
        const QStringList command = inSpace({"ss", "-Hulpn", "sport = :67"});
        ss.start(command.first(), command.mid(1));
        return ss.waitForFinished(5000) &&
               ss.readAllStandardOutput().contains("%" + interface.toLatin1() + ":67 ");
    }

private:
    // The command, run in the other namespace when there is one.
    QStringList inSpace(const QStringList &command) const
    {
        return space.isEmpty() ? command : QStringList{"ip", "netns", "exec", space} + command;
    }

    QString space;
    QString interface;

private:
    QTemporaryDir directory;
    QProcess process;
};

} // namespace

class ClientsTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void servedThroughTheWindow_data();
    void servedThroughTheWindow();
    void slowOperator();
    void besideAnotherServer();
    void describesItself();
    void linkAwayAndBack_data();
    void linkAwayAndBack();
    void declinedAndServedAgain();
    void rememberedAddressRefused();
    void anotherServerOnTheLink();
    void bootpDevice();
    void initramfsClient_data();
    void initramfsClient();

private:
    void checkBound(const lab::RealClient &client, const QString &ip, const QString &netmask,
                    int row = 0);
};

void ClientsTest::initTestCase()
{
    REQUIRE_LAB();
    if (!QFile::exists(klibcIpconfig))
        QFAIL("klibc's ipconfig is not installed (tools/install-deps.sh test)");
    for (const char *program : {"udhcpc", "dhclient", "dhcpcd", "bootpc"}) {
        if (QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}).isEmpty())
            QFAIL(qPrintable(
                QString("%1 is not installed (tools/install-deps.sh test)").arg(program)));
    }
}

void ClientsTest::init()
{
    DONE(showNewWindow());
    DONE(listenOn(lab::lab0Item));
}

void ClientsTest::cleanup()
{
    window.reset();
}

void ClientsTest::checkBound(const lab::RealClient &client, const QString &ip,
                             const QString &netmask, int row)
{
    // What the client's own script was handed once bound.
    const QMap<QString, QString> bound = client.last("bound");
    QCOMPARE(bound.value("ip"), ip);
    QCOMPARE(bound.value("subnet"), netmask);
    QCOMPARE(bound.value("router"), QString("192.168.1.1"));
    QCOMPARE(bound.value("dns"), QString("192.168.1.10"));
    QCOMPARE(bound.value("serverid"), QString("192.168.1.10"));
    QCOMPARE(bound.value("lease"), QString("4294967295"));

    QTableWidgetItem *status = table->item(row, 3);
    QTRY_COMPARE_WITH_TIMEOUT(status->foreground(), QBrush(Qt::darkGreen, Qt::SolidPattern), 20000);
    QCOMPARE(status->text(), "Set IP:" + ip);
}

void ClientsTest::servedThroughTheWindow_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("ipKeys");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");

    QTest::newRow("udhcpc") << "udhcpc"
                            << "198.18.0.77"
                            << "198.18.0.77"
                            << "255.255.254.0";
    QTest::newRow("dhclient, three digits a group") << "dhclient"
                                                    << "198018000078"
                                                    << "198.18.0.78"
                                                    << "255.255.255.128";
}

void ClientsTest::servedThroughTheWindow()
{
    QFETCH(QString, program);
    QFETCH(QString, ipKeys);
    QFETCH(QString, ip);
    QFETCH(QString, netmask);

    // A client on lab1 asks too; the window listens on lab0 only.
    lab::RealClient stranger("udhcpc", 2, {"-t", "100", "-T", "1"});
    lab::RealClient client(program, 1, {"-t", "5", "-T", "2", "-A", "5"});
    QVERIFY(stranger.started());
    QVERIFY(client.started());

    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    QCOMPARE(window->devices().first().chaddr, lab::client1Mac);
    DONE(typeInto(editor(0, 1), ipKeys));
    DONE(typeInto(editor(0, 2), netmask));
    DONE(pressSetAddress());

    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    checkBound(client, ip, netmask);
    QCOMPARE(window->devices().size(), 1);
    QVERIFY(table->isRowHidden(1));
    QVERIFY(stranger.count("deconfig") > 0); // it ran, and
    QCOMPARE(stranger.count("bound"), 0);    // nothing answered it
}

void ClientsTest::rememberedAddressRefused()
{
    // The device got the operator's address here once.
    const QString address = "198.18.0.81";
    {
        lab::RealClient first("udhcpc", 1, {"-t", "5", "-T", "2", "-A", "5"});
        QVERIFY(first.started());
        QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
        DONE(typeInto(editor(0, 1), address));
        DONE(pressSetAddress());
        QTRY_COMPARE_WITH_TIMEOUT(first.count("bound"), 1, clientWaitMs);
    }
    // Now it comes back from another network, with a lease it still holds
    // there: it asks for that address at once (INIT-REBOOT). Told no, it
    // starts over with a DISCOVER and is given the operator's.
    const QByteArray lease = "lease {\n"
                             "  interface \"eth0\";\n"
                             "  fixed-address 10.99.99.99;\n"
                             "  option subnet-mask 255.255.255.0;\n"
                             "  option dhcp-server-identifier 10.99.99.1;\n"
                             "  renew never;\n  rebind never;\n  expire never;\n"
                             "}\n";
    LogCapture log;
    lab::RealClient client("dhclient", 1, {}, "eth0", lease);
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    checkBound(client, address, "255.255.255.0");
    const QString refused = "request for another address, refused: \"" +
                            dhcp::hardwareAddressText(lab::client1Mac) + " 10.99.99.99\"";
    QVERIFY2(log.lines().contains(refused), qPrintable(log.lines().join('\n')));
    QCOMPARE(window->devices().size(), 1);
}

void ClientsTest::slowOperator()
{
    // Rounds of two DISCOVERs a second apart, then four seconds of not
    // listening ("leasefail"), then a new round with a new xid.
    lab::RealClient client("udhcpc", 1, {"-t", "2", "-T", "1", "-A", "4"});
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    const QByteArray firstXid = window->devices().first().xid;

    // The operator is slow: the client gave up twice and now does not listen.
    QTRY_VERIFY_WITH_TIMEOUT(client.count("leasefail") >= 2, clientWaitMs);
    QVERIFY(window->devices().first().xid != firstXid);
    LogCapture log;
    DONE(typeInto(editor(0, 1), "198.18.0.79"));
    DONE(pressSetAddress());

    // The offer went out to a deaf client; its next DISCOVER is answered again.
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    QVERIFY2(log.lines().contains(R"(offer again: "198.18.0.79")"),
             qPrintable(log.lines().join('\n')));
    checkBound(client, "198.18.0.79", "255.255.255.0");
}

void ClientsTest::besideAnotherServer()
{
    // The other server is there before the window connects, as on a laptop.
    DONE(click(selectPort));
    QVERIFY(!port67Held());
    Dnsmasq other;
    QTRY_VERIFY_WITH_TIMEOUT(other.listening(), 20000);
    DONE(click(selectPort));
    QVERIFY(selectPort->isChecked());
    QCOMPARE(displayLabel->text(), connectedToLab0);

    lab::RealClient theirs("udhcpc", 2, {"-t", "5", "-T", "2"});
    lab::RealClient ours("udhcpc", 1, {"-t", "5", "-T", "2", "-A", "5"});
    QVERIFY(theirs.started());
    QVERIFY(ours.started());
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    DONE(typeInto(editor(0, 1), "198.18.0.80"));
    DONE(pressSetAddress());

    QTRY_COMPARE_WITH_TIMEOUT(ours.count("bound"), 1, clientWaitMs);
    checkBound(ours, "198.18.0.80", "255.255.255.0");
    QTRY_COMPARE_WITH_TIMEOUT(theirs.count("bound"), 1, clientWaitMs);
    QCOMPARE(theirs.last("bound").value("ip"), QString("198.19.0.66"));
    QCOMPARE(theirs.last("bound").value("serverid"), QString(lab::lab1Address));
    QCOMPARE(window->devices().size(), 1);
    // It serves another link, which the window does not hear.
    QCOMPARE(otherServerLabel->text(), QString(" "));
}

void ClientsTest::describesItself()
{
    // udhcpc names itself in its vendor class, and sends a host name when told.
    lab::RealClient client("udhcpc", 1, {"-t", "5", "-T", "2", "-x", "hostname:bench-1"});
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    const QString shown = shownToolTip(table->item(0, 0)->toolTip());
    QVERIFY2(QRegularExpression("^主机名：bench-1\n厂商类别：udhcp \\d+\\.\\d+\\.\\d+$")
                 .match(shown)
                 .hasMatch(),
             qPrintable(shown));
}

void ClientsTest::linkAwayAndBack_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("awayText");

    QTest::newRow("adapter unplugged and plugged back")
        << int(Adapter) << "网卡已断开：" + QString(lab::lab0);
    QTest::newRow("address removed and added again")
        << int(Address) << "网卡已无此地址：" + QString(lab::lab0Address);
    QTest::newRow("link down and up again") << int(Link) << "网卡已停用：" + QString(lab::lab0);
}

void ClientsTest::linkAwayAndBack()
{
    QFETCH(int, change);
    QFETCH(QString, awayText);

    auto run = [change](bool away) {
        switch (change) {
        case Adapter:
            return lab::replug(away ? "unplug" : "plug", lab::lab0);
        case Address:
            return lab::changeAddress(away ? "del" : "add", lab::lab0Address, lab::lab0);
        default:
            return QProcess::execute("ip", {"link", "set", lab::lab0, away ? "down" : "up"}) == 0;
        }
    };
    // The operator has given the device its address.
    {
        lab::RealClient client("udhcpc", 1, {"-t", "5", "-T", "2", "-A", "5"});
        QVERIFY(client.started());
        QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
        DONE(typeInto(editor(0, 1), "198.18.0.81"));
        DONE(pressSetAddress());
        QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    }

    QVERIFY(run(true));
    bool isBack = false;
    const auto mendOnFailure = qScopeGuard([&] {
        if (!isBack)
            run(false);
    });
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), awayText, 20000);
    QVERIFY(selectPort->isChecked());
    QVERIFY(isBack = run(false));
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), connectedToLab0, 20000);
    QCOMPARE(displayLabel->toolTip(), QString());

    // Asked again, it is answered as before, without a click.
    QCOMPARE(window->devices().size(), 1);
    QCOMPARE(editor(0, 1)->text(), QString("198.18.0.81"));
    lab::RealClient again("udhcpc", 1, {"-t", "5", "-T", "2", "-A", "5"});
    QVERIFY(again.started());
    QTRY_COMPARE_WITH_TIMEOUT(again.count("bound"), 1, clientWaitMs);
    checkBound(again, "198.18.0.81", "255.255.255.0");
    QCOMPARE(window->devices().size(), 1);
}

void ClientsTest::declinedAndServedAgain()
{
    // A third host on the segment holds an address outside lab0's subnets,
    // which the window offers without looking for it; dhcpcd, which probes
    // what it is given, finds it taken and declines it.
    const QString taken = "198.18.30.5", free = "198.18.0.82";
    QVERIFY(lab::holdAddress("198.18.30.5/24"));
    const auto removeHolder = qScopeGuard([] { lab::removeHolder(); });
    LogCapture log;
    lab::RealClient client("dhcpcd", 1, {}, lab::clientBridge);
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    QCOMPARE(window->devices().first().chaddr, lab::client1Mac);
    DONE(typeInto(editor(0, 1), taken));
    DONE(pressSetAddress());

    QTableWidgetItem *status = table->item(0, 3);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("地址冲突"), clientWaitMs);
    QCOMPARE(status->foreground(), QBrush(Qt::red, Qt::SolidPattern));
    QVERIFY(status->toolTip().contains(taken));
    QCOMPARE(window->devices().first().ip, QHostAddress("0.0.0.0"));
    const QString declined = "address declined: \"02:00:00:00:01:01 " + taken + '"';
    QCOMPARE(log.lines().count(declined), 1);

    // It starts over, and its DISCOVERs are not answered with that address.
    auto afterDecline = [&] { return log.lines().mid(log.lines().indexOf(declined)); };
    QTRY_VERIFY_WITH_TIMEOUT(afterDecline().count("Recieve data") >= 2, clientWaitMs);
    QCOMPARE(afterDecline().filter("offer again:"), QStringList());
    QCOMPARE(client.count("bound"), 0);

    // Given a free one, it ends bound with it.
    DONE(typeInto(editor(0, 1), free));
    DONE(pressSetAddress());
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    checkBound(client, free, "255.255.255.0");
    QCOMPARE(log.lines().count(declined), 1);
}

void ClientsTest::anotherServerOnTheLink()
{
    // A router on the bench segment, there before the window connects.
    DONE(click(selectPort));
    QVERIFY(lab::holdAddress("198.18.0.2/24"));
    const auto removeHolder = qScopeGuard([] { lab::removeHolder(); });
    auto router = std::make_unique<Dnsmasq>(lab::clientNamespace(lab::holderHost), "eth0",
                                            "198.18.0.150,198.18.0.199,255.255.255.0,infinite");
    QTRY_VERIFY_WITH_TIMEOUT(router->listening(), 20000);
    LogCapture log;
    DONE(click(selectPort));

    // The window asks once, and names the server that answers.
    QTRY_COMPARE_WITH_TIMEOUT(otherServerLabel->text(), QString("另一DHCP服务器：198.18.0.2"),
                              20000);
    const QString toolTip = shownToolTip(otherServerLabel->toolTip());
    QVERIFY2(toolTip.contains("198.18.0.2：DHCPOFFER 给 02:00:00:00:00:01，地址 198.18.0.1"),
             qPrintable(toolTip));
    QVERIFY(window->devices().isEmpty()); // its question is no device
    QCOMPARE(log.lines().count(R"(other DHCP server: "198.18.0.2")"), 1);

    // A device takes the router's offer while the operator has typed nothing.
    lab::RealClient device("udhcpc", 1, {"-t", "5", "-T", "2"}, lab::clientBridge);
    QVERIFY(device.started());
    QTRY_COMPARE_WITH_TIMEOUT(device.count("bound"), 1, clientWaitMs);
    QCOMPARE(device.last("bound").value("serverid"), QString("198.18.0.2"));
    const QString taken = device.last("bound").value("ip");
    const quint32 address = QHostAddress(taken).toIPv4Address();
    QVERIFY2(address >= QHostAddress("198.18.0.150").toIPv4Address() &&
                 address <= QHostAddress("198.18.0.199").toIPv4Address(),
             qPrintable(taken)); // the router's range
    QTableWidgetItem *status = table->item(0, 3);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), "他处：" + taken, 20000);
    QCOMPARE(status->foreground(), QBrush(Qt::red, Qt::SolidPattern));
    QVERIFY(status->toolTip().contains("198.18.0.2"));
    QCOMPARE(window->devices().first().chaddr, lab::client1Mac);
    // Its REQUEST named the router, and was not answered here.
    QVERIFY(log.lines().contains(
        R"(request for another server, not answered: "02:00:00:00:01:01 198.18.0.2")"));
    QCOMPARE(otherServerLabel->text(), QString("另一DHCP服务器：198.18.0.2"));

    // The adapter is unplugged and plugged back: the window listens on it
    // again, asks again, and hears the router again.
    QVERIFY(lab::replug("unplug", lab::lab0));
    QVERIFY(lab::replug("plug", lab::lab0));
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().count(R"(other DHCP server: "198.18.0.2")"), 2, 20000);
    QCOMPARE(otherServerLabel->text(), QString("另一DHCP服务器：198.18.0.2"));

    // The router goes; the operator connects again, and nothing is named.
    router.reset();
    DONE(click(selectPort));
    QCOMPARE(otherServerLabel->text(), QString(" "));
    QCOMPARE(otherServerLabel->toolTip(), QString());
    DONE(click(selectPort));
    QCOMPARE(otherServerLabel->text(), QString(" "));
}

void ClientsTest::bootpDevice()
{
    // A BOOTP device, as a PLC's or a boot ROM's: bootpc, which prints what
    // it was given as shell variables; beside it on lab0's segment, the
    // holder's udhcpc.
    QVERIFY(lab::holdAddress("198.18.30.9/24"));
    // The bridge goes with its route and address.
    const auto removeHolder = qScopeGuard([] { lab::removeHolder(); });
    const QString device = lab::clientNamespace(1);
    // Without an address it has no route for its broadcast.
    QCOMPARE(QProcess::execute(
                 "ip", {"-n", device, "route", "add", "255.255.255.255", "dev", lab::clientBridge}),
             0);
    QProcess bootpc;
    bootpc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bootpc.start("ip",
                 {"netns", "exec", device, "bootpc", "--dev", lab::clientBridge, "--returniffail"});
    const auto stopBootpc = qScopeGuard([&] {
        bootpc.kill();
        bootpc.waitForFinished(5000);
    });
    lab::RealClient beside("udhcpc", lab::holderHost, {"-t", "5", "-T", "2", "-A", "5"});
    QVERIFY(bootpc.waitForStarted(5000));
    QVERIFY(beside.started());

    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 2, clientWaitMs);
    const int bootpRow = window->devices().at(0).chaddr == lab::client1Mac ? 0 : 1;
    const int dhcpRow = 1 - bootpRow;
    QCOMPARE(window->devices().at(bootpRow).chaddr, lab::client1Mac);
    QCOMPARE(window->devices().at(dhcpRow).chaddr, lab::holderMac);
    QCOMPARE(shownToolTip(table->item(bootpRow, 0)->toolTip()), QString("BOOTP"));
    QVERIFY(!table->item(dhcpRow, 0)->toolTip().contains("BOOTP"));
    DONE(typeInto(editor(bootpRow, 1), "198.18.0.83"));
    DONE(typeInto(editor(bootpRow, 2), "255.255.255.128"));
    DONE(typeInto(editor(dhcpRow, 1), "198.18.0.84"));
    DONE(pressSetAddress());

    QTRY_COMPARE_WITH_TIMEOUT(bootpc.state(), QProcess::NotRunning, clientWaitMs);
    QCOMPARE(bootpc.exitCode(), 0);
    QMap<QString, QString> given;
    static const QRegularExpression assignment(R"(^(\w+)='?([^']*)'?$)");
    for (const QString &line : QString::fromLocal8Bit(bootpc.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch match = assignment.match(line.trimmed());
        if (match.hasMatch())
            given.insert(match.captured(1), match.captured(2));
    }
    QCOMPARE(given.value("IPADDR"), QString("198.18.0.83"));
    QCOMPARE(given.value("NETMASK"), QString("255.255.255.128"));
    QCOMPARE(given.value("GATEWAYS"), QString("192.168.1.1"));

    // Nothing acknowledges a BOOTREPLY: black, until the device is seen at
    // its address, as when its boot script has put it on the interface.
    QTableWidgetItem *status = table->item(bootpRow, 3);
    QCOMPARE(status->text(), QString("Set IP:198.18.0.83"));
    QCOMPARE(status->foreground(), QBrush(Qt::black, Qt::SolidPattern));
    QVERIFY(lab::changeClientAddress("add", "198.18.0.83/25", lab::clientBridge));
    QTRY_COMPARE_WITH_TIMEOUT(status->foreground(), QBrush(Qt::darkGreen, Qt::SolidPattern), 20000);
    QCOMPARE(status->text(), QString("Set IP:198.18.0.83"));

    QTRY_COMPARE_WITH_TIMEOUT(beside.count("bound"), 1, clientWaitMs);
    checkBound(beside, "198.18.0.84", "255.255.255.0", dhcpRow);
}

void ClientsTest::initramfsClient_data()
{
    QTest::addColumn<bool>("thisMachine");
    QTest::addColumn<QString>("rootServer");
    QTest::addColumn<bool>("routed");

    // The fixed router is off the device's subnet: klibc's ipconfig cannot
    // set its route, and takes the fixed identifier for its root server.
    QTest::newRow("the fixed addresses") << false << "192.168.1.10" << false;
    QTest::newRow("this machine's") << true << QString(lab::lab0Address) << true;
}

void ClientsTest::initramfsClient()
{
    QFETCH(bool, thisMachine);
    BootSettings boot = engine->bootSettings();
    boot.servers = thisMachine ? dhcp::ServerAddresses::ThisMachine : dhcp::ServerAddresses::Fixed;
    engine->setBootSettings(boot);

    // ipconfig writes what it configured under /run, which is the
    // machine's: it gets a /run of its own.
    QProcess ipconfig;
    ipconfig.setProcessChannelMode(QProcess::MergedChannels);
    ipconfig.start("ip", {"netns", "exec", lab::clientNamespace(1), "unshare", "-m", "sh", "-c",
                          QString("mount -t tmpfs none /run && %1 -t 40 eth0; "
                                  "echo '--- conf'; cat /run/net-eth0.conf")
                              .arg(klibcIpconfig)});
    const auto stop = qScopeGuard([&] {
        ipconfig.kill();
        ipconfig.waitForFinished(5000);
    });
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    DONE(typeInto(editor(0, 1), "198.18.0.79"));
    DONE(pressSetAddress());
    // The engine answers in this process: the wait runs its event loop.
    QTRY_COMPARE_WITH_TIMEOUT(ipconfig.state(), QProcess::NotRunning, clientWaitMs);
    const QString said = QString::fromLocal8Bit(ipconfig.readAll());
    const QString conf = said.section("--- conf\n", 1);
    QVERIFY2(conf.contains("IPV4ADDR='198.18.0.79'"), qPrintable(said));
    QFETCH(QString, rootServer);
    QVERIFY2(conf.contains("ROOTSERVER='" + rootServer + "'"), qPrintable(said));
    QFETCH(bool, routed);
    QCOMPARE(!said.contains("SIOCADDRT: Network is unreachable"), routed);
}

QTEST_MAIN(ClientsTest)
#include "tst_lab_clients.moc"
