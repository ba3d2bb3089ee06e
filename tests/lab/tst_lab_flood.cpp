// The window listening on lab0 while client 1's link is flooded with
// datagrams to port 67 and with other servers' replies to port 68
// (tests/lab/flood.cpp), and a real udhcpc on the same link asks for its
// address. Measures how late the window's event loop runs, how long a click
// waits and how the memory goes, and prints the figures.

#include "labsupport.h"
#include "windowfixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds up to 256 MB of freed memory back from reuse, which
// would look like growth here; a small quarantine still finds use after free.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=8";
}
#endif

namespace {

constexpr int floodSeconds = 10;
constexpr int floodMaxDatagrams = 20'000'000;
constexpr int floodHardwareAddresses = 1000;
// The other servers in the flood, by the source address of their replies,
// and the source of its datagrams to port 68 that are no server's reply.
const QStringList floodServers = {"198.18.0.2", "198.18.0.3", "198.18.0.4", "198.18.0.5"};
constexpr char notAServer[] = "198.18.0.9";
constexpr int clientWaitMs = 45000;
// The event loop may run this late at worst while the flood lasts; a
// receive loop that keeps reading while datagrams come runs the whole flood.
constexpr qint64 longestStallMs = 1000;
// Growth of the resident set allowed between the first and the last second
// of the flood; a leak of even a few bytes a datagram is far above it.
constexpr qint64 allowedGrowthKb = 16 * 1024;

qint64 statusKb(const char *field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The flood's report, "sent N junk N short N ...", as a count by name.
QMap<QByteArray, qint64> floodCounts(const QByteArray &report)
{
    QMap<QByteArray, qint64> counts;
    const QList<QByteArray> words = report.split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); i += 2)
        counts.insert(words[i], words[i + 1].toLongLong());
    return counts;
}

// The window's debug lines would be millions; they are counted, not kept.
qint64 datagramsRead = 0;
QtMessageHandler previousHandler = nullptr;
void countDatagrams(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg)
        previousHandler(type, context, message);
    else if (message == QLatin1String("Recieve data"))
        ++datagramsRead;
}

// Runs the event loop as the program does, until `done` or `ms` are up.
// (QTest::qWaitFor sleeps between its rounds of events, which a flood
// would fill with dropped datagrams and a watch would count as stalls.)
template <typename Predicate> bool runUntil(Predicate done, int ms)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || clock.hasExpired(ms))
            loop.quit();
    });
    clock.start();
    check.start(5);
    if (!done())
        loop.exec();
    return done();
}

// A timer that writes down how late it fired, and the resident set as it goes.
class LoopWatch : public QObject
{
public:
    static constexpr int periodMs = 10;

    LoopWatch()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(periodMs);
        connect(&timer, &QTimer::timeout, this, [this] {
            const qint64 now = clock.elapsed();
            longestStall = std::max(longestStall, now - last - periodMs);
            last = now;
            residentKb.append(statusKb("VmRSS:"));
        });
        clock.start();
        timer.start();
    }

    QElapsedTimer clock;
    QTimer timer;
    qint64 last = 0;
    qint64 longestStall = 0;
    QList<qint64> residentKb;
};

} // namespace

class FloodLabTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void floodWhileAClientIsServed();

private:
    bool serve(lab::RealClient &client, const QString &ip);
    qint64 postedClickMs(QPushButton *target);
};

void FloodLabTest::initTestCase()
{
    REQUIRE_LAB();
    if (QStandardPaths::findExecutable("udhcpc", {"/usr/sbin", "/sbin"}).isEmpty())
        QFAIL("udhcpc is not installed (tools/install-deps.sh test)");
    previousHandler = qInstallMessageHandler(countDatagrams);
}

// Types the address into row 0, where the client must be recorded, presses
// set-address, and waits until the client is bound.
bool FloodLabTest::serve(lab::RealClient &client, const QString &ip)
{
    if (!QTest::qWaitFor([&] { return !window->devices().isEmpty(); }, clientWaitMs) ||
        window->devices().first().chaddr != lab::client1Mac)
        return notDone("the client is not recorded in row 0");
    if (!typeInto(editor(0, 1), ip) || !click(setAddress))
        return false;
    return (QTest::qWaitFor([&] { return client.count("bound") > 0; }, clientWaitMs) &&
            client.last("bound").value("ip") == ip) ||
           notDone("the client was not bound to " + ip.toUtf8());
}

// A click that goes through the event queue, as the operator's would: how
// long until the button reports it, or -1.
qint64 FloodLabTest::postedClickMs(QPushButton *target)
{
    QElapsedTimer clock;
    qint64 answered = -1;
    const QMetaObject::Connection connection =
        connect(target, &QPushButton::clicked, this, [&] { answered = clock.elapsed(); });
    const QPointF centre = target->rect().center();
    const QPointF global = target->mapToGlobal(centre);
    clock.start();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QCoreApplication::postEvent(
            target,
            new QMouseEvent(type, centre, global, Qt::LeftButton,
                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
    }
    runUntil([&] { return answered >= 0; }, clientWaitMs);
    disconnect(connection);
    return answered;
}

void FloodLabTest::floodWhileAClientIsServed()
{
    DONE(showNewWindow());
    DONE(listenOn(lab::lab0Item));

    // The real client is recorded first, so that the flood cannot take its row.
    auto client = std::make_unique<lab::RealClient>(
        "udhcpc", 1, QStringList{"-t", "1000", "-T", "1", "-A", "1"});
    QVERIFY(client->started());
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);

    const qint64 residentBefore = statusKb("VmRSS:");
    LoopWatch watch;
    QProcess flood;
    flood.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    flood.start("ip", QStringList{"netns", "exec", lab::clientNamespace(1), NETVANE_FLOOD_PROGRAM,
                                  QString::number(floodSeconds), QString::number(floodMaxDatagrams),
                                  QString::number(floodHardwareAddresses), notAServer} +
                          floodServers);
    QVERIFY(flood.waitForStarted(10000));

    // While the flood goes on: new addresses fill the table, the operator's
    // typing and click reach the window, and the client may get its address.
    QVERIFY(
        runUntil([&] { return window->devices().size() == netVane::deviceRows; }, clientWaitMs));
    DONE(typeInto(editor(0, 1), "198.18.0.80"));
    const qint64 clickMs = postedClickMs(setAddress);
    QVERIFY2(clickMs >= 0, "the click was not answered during the flood");
    // The address is looked for on the link first, also during the flood.
    QVERIFY(
        runUntil([&] { return table->item(0, 3)->text() == "Set IP:198.18.0.80"; }, clientWaitMs));
    const bool floodRunning = flood.state() == QProcess::Running;
    // What each row tells once the click is handled (the rows without an
    // address ask for one). No reply in the flood is for a recorded device,
    // so none of the replies still to come may change it.
    QStringList told;
    for (int row = 0; row < netVane::deviceRows; ++row)
        told.append(table->item(row, netVane::statusColumn)->text());

    // Waited for with the event loop running, so that the watch sees it all.
    QVERIFY(runUntil([&] { return flood.state() == QProcess::NotRunning; },
                     (floodSeconds + 30) * 1000));
    QCOMPARE(flood.exitCode(), 0);
    const QByteArray floodReport = flood.readAllStandardOutput().trimmed();
    const qint64 stall = watch.longestStall;
    watch.timer.stop();
    const bool boundDuringFlood = client->count("bound") > 0;

    // Exactly ten records, one a row, no hardware address twice, the client
    // first, each row telling what it told after the click.
    QCOMPARE(window->devices().size(), netVane::deviceRows);
    QSet<QByteArray> seen;
    for (int row = 0; row < netVane::deviceRows; ++row) {
        const netVane::deviceList &record = window->devices().at(row);
        QCOMPARE(record.row, row);
        QVERIFY(!table->isRowHidden(row));
        QCOMPARE(table->item(row, 0)->text(), window->macAddressToString(record.chaddr));
        QCOMPARE(table->item(row, netVane::statusColumn)->text(), told.at(row));
        seen.insert(record.chaddr);
    }
    QCOMPARE(seen.size(), netVane::deviceRows);
    QCOMPARE(window->devices().first().chaddr, lab::client1Mac);
    const qsizetype bootpRows =
        std::count_if(window->devices().cbegin(), window->devices().cend(),
                      [](const netVane::deviceList &record) { return record.bootp; });

    // The first second's samples are the base; the rest may not grow past it.
    const QList<qint64> &resident = watch.residentKb;
    const qsizetype firstSecond = std::min<qsizetype>(1000 / LoopWatch::periodMs, resident.size());
    const qint64 base = *std::max_element(resident.begin(), resident.begin() + firstSecond);
    const qint64 top = *std::max_element(resident.begin(), resident.end());
    qInfo("flood: %s", floodReport.constData());
    qInfo("flood: %s", qPrintable(otherServerLabel->text()));
    qInfo("flood: the window read %lld datagrams; longest event-loop stall %lld ms; "
          "a posted click answered in %lld ms%s; %lld of the rows BOOTP devices",
          datagramsRead, stall, clickMs, floodRunning ? " (during the flood)" : "",
          qint64(bootpRows));
    qInfo("flood: resident set %lld kB before, %lld kB after the first second, %lld kB at "
          "most; peak %lld kB; client bound during the flood: %s",
          residentBefore, base, top, statusKb("VmHWM:"), boundDuringFlood ? "yes" : "no");
    QVERIFY2(floodRunning, "the flood ended before the click was answered");
    QVERIFY2(stall <= longestStallMs, qPrintable(QString("stall of %1 ms").arg(stall)));
    QVERIFY2(top - base <= allowedGrowthKb, qPrintable(QString("grew %1 kB").arg(top - base)));

    // Each server sent replies, and the not-a-server datagrams to port 68.
    const QMap<QByteArray, qint64> sent = floodCounts(floodReport);
    QVERIFY2(sent.value("offer") + sent.value("ack") + sent.value("nak") >= floodServers.size() &&
                 sent.value("not-a-reply") > 0 && sent.value("bootp") > 0,
             floodReport.constData());
    // The label names the newest of them and counts them all; the tool tip
    // lists them, newest first, and no other.
    const QString prefix = "另一DHCP服务器：";
    const QString suffix = QString(" 等%1个").arg(floodServers.size());
    const QString shown = otherServerLabel->text();
    QVERIFY2(shown.startsWith(prefix) && shown.endsWith(suffix), qPrintable(shown));
    const QString newest = shown.mid(prefix.size(), shown.size() - prefix.size() - suffix.size());
    QVERIFY2(floodServers.contains(newest), qPrintable(shown));
    QStringList listed = shownToolTip(otherServerLabel->toolTip()).split('\n');
    listed.removeLast(); // what the operator should do
    for (QString &line : listed)
        line = line.section(QChar(0xFF1A), 0, 0); // the full-width colon after the address
    QCOMPARE(listed.value(0), newest);
    QStringList servers = floodServers;
    servers.sort();
    listed.sort();
    QCOMPARE(listed, servers);

    // Released and bound again, the window serves the real client as before.
    client.reset();
    DONE(click(selectPort));
    DONE(click(selectPort));
    QCOMPARE(socket->state(), QAbstractSocket::BoundState);
    lab::RealClient again("udhcpc", 1, {"-t", "100", "-T", "1", "-A", "1"});
    QVERIFY(again.started());
    DONE(serve(again, "198.18.0.81"));
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 3)->foreground(),
                              QBrush(Qt::darkGreen, Qt::SolidPattern), clientWaitMs);
    // Connected anew, the window forgot the servers, and none has answered since.
    QCOMPARE(otherServerLabel->text(), QString(" "));
}

QTEST_MAIN(FloodLabTest)
#include "tst_lab_flood.moc"
