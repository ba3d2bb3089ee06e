// The scan and the connect toggle against the lab's interfaces: what the scan
// lists, the states of connect and disconnect, and a port that cannot be had.

#include "labsupport.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUdpSocket>

#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

class PortsTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scan();
    void connectCycle_data();
    void connectCycle();
    void portHeld_data();
    void portHeld();
    void nothingToConnectTo();
    void unprivileged();

private:
    static void setLinks(const char *state);
};

void PortsTest::initTestCase()
{
    REQUIRE_LAB();
}

void PortsTest::init()
{
    QVERIFY(showNewWindow());
}

void PortsTest::cleanup()
{
    window.reset();
}

void PortsTest::scan()
{
    lab::LogCapture log;
    click("checkPort");

    // lab6 is up with IPv6 only, loopback has only loopback addresses, labdown is down.
    const QStringList expectedLines = {
        R"(Interface: "lo")",
        R"(Mac Address: "00:00:00:00:00:00")",
        R"(Interface: "lab0")",
        R"(Mac Address: "02:00:00:00:00:01")",
        R"(  IP Address: "198.18.0.1")",
        R"(  Netmask: "255.255.255.0")",
        R"(  Broadcast: "198.18.0.255")",
        R"(  IP Address: "198.18.10.1")",
        R"(  Netmask: "255.255.255.0")",
        R"(  Broadcast: "198.18.10.255")",
        R"(Interface: "lab1")",
        R"(Mac Address: "02:00:00:00:00:02")",
        R"(  IP Address: "198.19.0.1")",
        R"(  Netmask: "255.255.255.0")",
        R"(  Broadcast: "198.19.0.255")",
        R"(Interface: "lab6")",
        R"(Mac Address: "02:00:00:00:00:06")",
    };
    QCOMPARE(log.lines(), expectedLines);

    auto *combo = widget<QComboBox>("scanCombo");
    const QStringList expectedItems = {"198.18.0.1 (lab0)", "198.18.10.1 (lab0)",
                                       "198.19.0.1 (lab1)"};
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items.append(combo->itemText(i));
        QVERIFY(!combo->itemData(i).isValid());
    }
    QCOMPARE(items, expectedItems);
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(widget<QLabel>("displayLabel")->text(), QString("检测有效端口数量：3"));
    QVERIFY(widget<QPushButton>("selectPort")->isEnabled());

    // A second scan replaces the first one's items with the same list.
    log.clear();
    click("checkPort");
    QCOMPARE(log.lines(), expectedLines);
    QCOMPARE(combo->count(), expectedItems.size());
}

void PortsTest::connectCycle_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("toggleText");

    QTest::newRow("connect") << 1 << true << "断开端口";
    QTest::newRow("disconnect") << 2 << false << "连接设备";
    QTest::newRow("reconnect without a new scan") << 3 << true << "断开端口";
    QTest::newRow("second disconnect") << 4 << false << "连接设备";
}

void PortsTest::connectCycle()
{
    QFETCH(int, clicks);
    QFETCH(bool, listening);
    QFETCH(QString, toggleText);

    click("checkPort");
    widget<QComboBox>("scanCombo")->setCurrentIndex(1); // the second address of lab0
    QTableWidget *table = this->table();
    lab::LogCapture log;
    for (int i = 0; i < clicks; ++i) {
        // What a listening window may have in its rows, for the disconnect to clear.
        if (i % 2 == 1) {
            table->setRowHidden(2, false);
            QTest::keyClicks(table->cellWidget(2, 1), "198.18.0.50");
            qobject_cast<QLineEdit *>(table->cellWidget(2, 2))->setText("255.255.0.0");
            table->item(2, 3)->setText("Set IP:198.18.0.50");
        }
        click("selectPort");
    }

    auto *toggle = widget<QPushButton>("selectPort");
    QCOMPARE(toggle->text(), toggleText);
    QCOMPARE(toggle->isChecked(), listening);
    QVERIFY(toggle->isEnabled());
    QCOMPARE(widget<QPushButton>("checkPort")->isEnabled(), !listening);
    QCOMPARE(widget<QComboBox>("scanCombo")->isEnabled(), !listening);
    QCOMPARE(widget<QPushButton>("setAddress")->isEnabled(), listening);
    QCOMPARE(widget<QComboBox>("scanCombo")->currentText(), QString("198.18.10.1 (lab0)"));
    QCOMPARE(widget<QLabel>("displayLabel")->text(),
             listening ? QString("连接本机IP地址：198.18.10.1") : QString(" "));
    QCOMPARE(widget<QLabel>("listenLabel")->text(),
             listening ? QString("监听设备...") : QString(" "));
    QVERIFY(window->devices().isEmpty());

    QStringList disconnectLines;
    for (int i = 0; i < clicks / 2; ++i)
        disconnectLines.append("clear deviceitem size : 0");
    QCOMPARE(log.lines(), disconnectLines);

    QUdpSocket *udp = socket();
    if (listening) {
        QCOMPARE(udp->state(), QAbstractSocket::BoundState);
        QCOMPARE(udp->localPort(), quint16(67));
        // Tied to the link that carries the chosen address.
        char device[32] = {};
        socklen_t length = sizeof device;
        QCOMPARE(::getsockopt(int(udp->socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, device,
                              &length),
                 0);
        QCOMPARE(QByteArray(device), QByteArray("lab0"));
    } else {
        QCOMPARE(udp->state(), QAbstractSocket::UnconnectedState);
        for (int row = 0; row < netVane::deviceRows; ++row) {
            QVERIFY(table->isRowHidden(row));
            QCOMPARE(qobject_cast<QLineEdit *>(table->cellWidget(row, 1))->text(), QString("..."));
            QCOMPARE(qobject_cast<QLineEdit *>(table->cellWidget(row, 2))->text(),
                     QString("255.255.255.0"));
            QCOMPARE(table->item(row, 3)->text(), QString());
        }
    }
}

void PortsTest::portHeld_data()
{
    QTest::addColumn<QString>("heldAddress");
    QTest::newRow("held on every address") << "0.0.0.0";
    QTest::newRow("held on the chosen address") << "198.18.0.1";
}

void PortsTest::portHeld()
{
    QFETCH(QString, heldAddress);

    // Another server's socket on port 67, without address sharing.
    const int held = ::socket(AF_INET, SOCK_DGRAM, 0);
    QVERIFY(held >= 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(67);
    address.sin_addr.s_addr = htonl(QHostAddress(heldAddress).toIPv4Address());
    QCOMPARE(::bind(held, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    click("checkPort");
    lab::LogCapture log;
    click("selectPort");

    const QString message = widget<QLabel>("displayLabel")->text();
    QCOMPARE(message, QString("无法打开端口67：端口已被占用"));
    QVERIFY(!widget<QLabel>("displayLabel")->toolTip().isEmpty()); // the socket's own words
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines().first().startsWith("bind failed: "), qPrintable(log.lines().first()));
    auto *toggle = widget<QPushButton>("selectPort");
    QVERIFY(!toggle->isChecked());
    QCOMPARE(toggle->text(), QString("连接端口"));
    QVERIFY(widget<QPushButton>("checkPort")->isEnabled());
    QVERIFY(widget<QComboBox>("scanCombo")->isEnabled());
    QVERIFY(!widget<QPushButton>("setAddress")->isEnabled());
    QCOMPARE(widget<QLabel>("listenLabel")->text(), QString(" "));
    QCOMPARE(socket()->state(), QAbstractSocket::UnconnectedState);

    // Once the other server lets go, the same press connects.
    ::close(held);
    click("selectPort");
    QVERIFY(toggle->isChecked());
    QCOMPARE(socket()->state(), QAbstractSocket::BoundState);
    QCOMPARE(widget<QLabel>("displayLabel")->text(), QString("连接本机IP地址：198.18.0.1"));
    QCOMPARE(widget<QLabel>("displayLabel")->toolTip(), QString());
}

void PortsTest::setLinks(const char *state)
{
    for (const char *link : {"lab0", "lab1"})
        QCOMPARE(QProcess::execute("ip", {"link", "set", link, state}), 0);
}

void PortsTest::nothingToConnectTo()
{
    click("checkPort");
    QVERIFY(widget<QPushButton>("selectPort")->isEnabled());

    // With the lab's IPv4 links down, a scan finds nothing, and the toggle
    // stays as the first scan left it.
    setLinks("down");
    lab::LogCapture log;
    click("checkPort");
    const QStringList expectedLines = {
        R"(Interface: "lo")",
        R"(Mac Address: "00:00:00:00:00:00")",
        R"(Interface: "lab6")",
        R"(Mac Address: "02:00:00:00:00:06")",
    };
    const QStringList scanLines = log.lines();
    setLinks("up");
    QCOMPARE(scanLines, expectedLines);
    QCOMPARE(widget<QComboBox>("scanCombo")->count(), 0);
    QCOMPARE(widget<QLabel>("displayLabel")->text(), QString("检测有效端口数量：0"));
    QVERIFY(widget<QPushButton>("selectPort")->isEnabled());

    // Connecting then binds nothing and asks for a scan.
    click("selectPort");
    QCOMPARE(widget<QLabel>("displayLabel")->text(), QString("请先检测可用端口"));
    QVERIFY(!widget<QPushButton>("selectPort")->isChecked());
    QVERIFY(widget<QPushButton>("checkPort")->isEnabled());
    QVERIFY(!widget<QPushButton>("setAddress")->isEnabled());
    QCOMPARE(socket()->state(), QAbstractSocket::UnconnectedState);
}

void PortsTest::unprivileged()
{
    if (::geteuid() == 0)
        QSKIP("for an ordinary user: tests/lab/unprivileged.sh runs it so");

    // CAP_NET_BIND_SERVICE is bit 10 of the effective set.
    QFile status("/proc/self/status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    bool mayBind = false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("CapEff:"))
            mayBind = line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << 10);
    }

    // unprivileged.sh says whether it gave the copy the capability.
    QCOMPARE(mayBind, qEnvironmentVariable("NETVANE_GIVEN_CAPABILITY") == "1");

    click("checkPort");
    click("selectPort");
    if (mayBind) {
        QVERIFY(widget<QPushButton>("selectPort")->isChecked());
        QCOMPARE(socket()->state(), QAbstractSocket::BoundState);
        QCOMPARE(widget<QLabel>("displayLabel")->text(), QString("连接本机IP地址：198.18.0.1"));
    } else {
        QVERIFY(!widget<QPushButton>("selectPort")->isChecked());
        QCOMPARE(widget<QLabel>("displayLabel")->text(), QString("无法打开端口67：没有权限"));
    }
}

QTEST_MAIN(PortsTest)
#include "tst_lab_ports.moc"
