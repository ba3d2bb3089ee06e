// Real DHCP clients in the lab, served through the window as an operator
// would serve them: scan, connect, type the address into the row, press
// the set-address button. The clients' script only writes down what the
// client would configure; nothing is configured.

#include "labsupport.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

namespace {

constexpr int clientWaitMs = 45000;

// One line per script call: the event, then what the client was given.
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

// A real client on eth0 of a client namespace, and the events its script wrote.
class RealClient
{
public:
    RealClient(const QString &program, int client, const QStringList &timers)
    {
        const QString script = directory.filePath("event.sh");
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(eventScript).replace("@EVENTS@", events().toLocal8Bit()));
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);

        QStringList arguments = {"netns", "exec", lab::clientNamespace(client), program};
        if (program == "udhcpc") {
            arguments << "-f"
                      << "-q"
                      << "-i"
                      << "eth0"
                      << "-s" << script << timers;
        } else {
            QFile(directory.filePath("dhclient.conf")).open(QIODevice::WriteOnly);
            arguments << "-d"
                      << "-1"
                      << "-sf" << script << "-lf" << directory.filePath("leases") << "-pf"
                      << directory.filePath("pid") << "-cf" << directory.filePath("dhclient.conf")
                      << "eth0";
        }
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start("ip", arguments);
    }

    ~RealClient()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    bool started() { return process.waitForStarted(10000); }
    QString events() const { return directory.filePath("events"); }

    // Each event line as a map: "event" and the key=value pairs.
    QList<QMap<QString, QString>> lines() const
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

    int count(const QString &event) const
    {
        int n = 0;
        for (const auto &line : lines())
            n += line.value("event").compare(event, Qt::CaseInsensitive) == 0;
        return n;
    }

    QMap<QString, QString> last(const QString &event) const
    {
        QMap<QString, QString> found;
        for (const auto &line : lines()) {
            if (line.value("event").compare(event, Qt::CaseInsensitive) == 0)
                found = line;
        }
        return found;
    }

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

private:
    void checkBound(const RealClient &client, const QString &ip, const QString &netmask);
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

void ClientsTest::checkBound(const RealClient &client, const QString &ip, const QString &netmask)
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
    RealClient stranger("udhcpc", 2, {"-t", "100", "-T", "1"});
    RealClient client(program, 1, {"-t", "5", "-T", "2", "-A", "5"});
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
    RealClient client("udhcpc", 1, {"-t", "2", "-T", "1", "-A", "4"});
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
