// Real DHCP clients in the lab, served through the window as an operator
// would serve them: scan, connect, type the address into the row, press
// the set-address button. The clients' script only writes down what the
// client would configure; nothing is configured.

#include "labsupport.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {
constexpr int clientWaitMs = 45000;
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

private:
    void checkBound(const lab::RealClient &client, const QString &ip, const QString &netmask);
};

void ClientsTest::initTestCase()
{
    REQUIRE_LAB();
    for (const char *program : {"udhcpc", "dhclient"}) {
        if (QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"}).isEmpty())
            QFAIL(qPrintable(
                QString("%1 is not installed (tools/install-deps.sh test)").arg(program)));
    }
}

void ClientsTest::init()
{
    QVERIFY(showNewWindow());
    QVERIFY(listenOn("198.18.0.1 (lab0)"));
}

void ClientsTest::cleanup()
{
    window.reset();
}

void ClientsTest::checkBound(const lab::RealClient &client, const QString &ip,
                             const QString &netmask)
{
    // What the client's own script was handed once bound.
    const QMap<QString, QString> bound = client.last("bound");
    QCOMPARE(bound.value("ip"), ip);
    QCOMPARE(bound.value("subnet"), netmask);
    QCOMPARE(bound.value("router"), QString("192.168.1.1"));
    QCOMPARE(bound.value("dns"), QString("192.168.1.10"));
    QCOMPARE(bound.value("serverid"), QString("192.168.1.10"));
    QCOMPARE(bound.value("lease"), QString("4294967295"));

    QTableWidgetItem *status = table()->item(0, 3);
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
    typeInto(editor(0, 1), ipKeys);
    typeInto(editor(0, 2), netmask);
    click("setAddress");

    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    checkBound(client, ip, netmask);
    QCOMPARE(window->devices().size(), 1);
    QVERIFY(table()->isRowHidden(1));
    QVERIFY(stranger.count("deconfig") > 0); // it ran, and
    QCOMPARE(stranger.count("bound"), 0);    // nothing answered it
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
    lab::LogCapture log;
    typeInto(editor(0, 1), "198.18.0.79");
    click("setAddress");

    // The offer went out to a deaf client; its next DISCOVER is answered again.
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    QVERIFY2(log.lines().contains(R"(offer again: "198.18.0.79")"),
             qPrintable(log.lines().join('\n')));
    checkBound(client, "198.18.0.79", "255.255.255.0");
}

QTEST_MAIN(ClientsTest)
#include "tst_lab_clients.moc"
