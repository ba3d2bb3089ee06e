// The known devices through the window, listening on lab0: a device on the
// list found and served with its saved address, remembered once it is
// acknowledged and found again by the program started anew; only the known
// devices answered; a full table told and a row forgotten for the next
// device; one address never set for two devices; the address a device
// declined offered again; and the record exported.

#include "dhcp/dhcpmessage.h"
#include "labsupport.h"
#include "logcapture.h"
#include "server/knowndevices.h"
#include "window/knowndevicesdialog.h"
#include "windowfixture.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr int clientWaitMs = 45000;
const QByteArray xid1 = QByteArray::fromHex("11111111");
const QByteArray xid2 = QByteArray::fromHex("22222222");
const QByteArray xid3 = QByteArray::fromHex("33333333");
// Option 54 with this server's identifier, 192.168.1.10.
const QByteArray thisServer = QByteArray::fromHex("3604c0a8010a");

QByteArray requested(const QString &address)
{
    const quint32 ip = QHostAddress(address).toIPv4Address();
    QByteArray option = QByteArray::fromHex("3204");
    for (int shift = 24; shift >= 0; shift -= 8)
        option.append(char(ip >> shift));
    return option;
}

QByteArray discover(const QByteArray &mac, const QByteArray &xid = xid1)
{
    return lab::clientMessage(dhcp::dhcpDiscover, mac, xid);
}

// A made-up hardware address, 02:00:00:01:hi:lo, of many.
QByteArray madeUpMac(int n)
{
    QByteArray mac = QByteArray::fromHex("020000010000");
    mac[4] = char(n >> 8);
    mac[5] = char(n);
    return mac;
}

using lab::readFile;
using lab::writeFile;

// The offers among what a client received: their yiaddr, in order.
QStringList offeredAddresses(const QList<lab::Datagram> &datagrams)
{
    QStringList addresses;
    for (const lab::Datagram &datagram : datagrams) {
        if (dhcp::isMessageOfType(datagram.data, dhcp::dhcpOffer))
            addresses.append(
                QHostAddress(qFromBigEndian<quint32>(datagram.data.constData() + 16)).toString());
    }
    return addresses;
}

} // namespace

class KnownLabTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void knownDeviceServed();
    void rememberedAcrossRestart_data();
    void rememberedAcrossRestart();
    void onlyKnownDevices();
    void fullTableAndForget();
    void oneAddressOneDevice();
    void declinedOfferedAgain();
    void hostNameShownAsText();
    void fullTableToldPastStrangers();
    void rowMenuFromTheTable();
    void fileNoticeOutlastsFullTable();

private:
    // Files for the next window, as an operator copies them to a bench.
    void useFiles(const QByteArray &devices, const QByteArray &settings = {});
    // Opens the row's menu from the keyboard, in the row's address editor,
    // and chooses the action of that name there.
    bool chooseInRowMenu(int row, const char *action);
    bool listenWithPeer();
    QString editorText(int row, int column) { return editor(row, column)->text(); }
    QTableWidgetItem *statusCell(int row) const { return table->item(row, 3); }
    QList<DeviceEvent> eventsOf(DeviceEvent::Kind kind, const QByteArray &mac) const;

    std::unique_ptr<lab::Peer> client1;
};

void KnownLabTest::initTestCase()
{
    REQUIRE_LAB();
}

void KnownLabTest::cleanup()
{
    client1.reset();
    window.reset();
    config.reset(); // each test's files are its own
    // What one test taught the neighbour table, the next does not know.
    QProcess::execute("ip", {"neigh", "flush", "dev", lab::lab0});
}

void KnownLabTest::useFiles(const QByteArray &devices, const QByteArray &settings)
{
    window.reset();
    config = std::make_unique<ConfigFolder>();
    QVERIFY(QDir().mkpath(config->path()));
    QVERIFY(writeFile(config->filePath("devices.csv"), devices));
    if (!settings.isEmpty())
        QVERIFY(writeFile(config->filePath("netvane.conf"), settings));
}

bool KnownLabTest::chooseInRowMenu(int row, const char *action)
{
    const MenuSeen seen = useMenu(editor(row, 1), Qt::Key_F10, Qt::ShiftModifier, action);
    return seen.chosen ||
           notDone(seen.opened ? QByteArray(action) + " is not in the menu or disabled"
                               : QByteArray("no menu opened"));
}

// A window on the files useFiles() wrote, if a test wrote any.
bool KnownLabTest::listenWithPeer()
{
    if (!showNewWindow(true) || !listenOn(lab::lab0Item))
        return false;
    client1 = std::make_unique<lab::Peer>(1);
    return client1->start() || notDone("client 1 did not start");
}

QList<DeviceEvent> KnownLabTest::eventsOf(DeviceEvent::Kind kind, const QByteArray &mac) const
{
    QList<DeviceEvent> found;
    for (const DeviceEvent &event : engine->record().events()) {
        if (event.kind == kind && event.chaddr == mac)
            found.append(event);
    }
    return found;
}

void KnownLabTest::knownDeviceServed()
{
    // As a German spreadsheet saves it: ';', the columns in its own order.
    useFiles("\xEF\xBB\xBFname;ip;mac\r\ncam-07;198.18.0.91;02-00-00-00-01-01\r\n");
    DONE(showNewWindow(true));
    DONE(listenOn(lab::lab0Item));
    lab::RealClient client("udhcpc", 1, {"-t", "5", "-T", "2", "-A", "5"});
    QVERIFY(client.started());

    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    QCOMPARE(editorText(0, 1), QString("198.18.0.91"));
    QCOMPARE(editorText(0, 2), QString("255.255.255.0"));
    QCOMPARE(shownToolTip(table->item(0, 0)->toolTip()).section('\n', 0, 0),
             QString("已知设备：cam-07"));
    // Filled in, not sent.
    QCOMPARE(client.count("bound"), 0);
    QCOMPARE(window->devices().first().ip, QHostAddress(quint32(0)));

    DONE(pressSetAddress());
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    QCOMPARE(client.last("bound").value("ip"), QString("198.18.0.91"));
}

void KnownLabTest::rememberedAcrossRestart_data()
{
    QTest::addColumn<bool>("offerAtOnce");
    QTest::newRow("found again, bound after a press") << false;
    QTest::newRow("found again, offered at once with no press") << true;
}

void KnownLabTest::rememberedAcrossRestart()
{
    QFETCH(bool, offerAtOnce);

    const QString address = "198.18.0.92";
    DONE(showNewWindow());
    DONE(listenOn(lab::lab0Item));
    {
        lab::RealClient first("udhcpc", 1, {"-t", "5", "-T", "2", "-A", "5"});
        QVERIFY(first.started());
        QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
        QCOMPARE(editorText(0, 1), QString("..."));
        DONE(typeInto(editor(0, 1), address));
        DONE(pressSetAddress());
        QTRY_COMPARE_WITH_TIMEOUT(first.count("bound"), 1, clientWaitMs);
    }
    // Acknowledged, and so remembered, in the file a restart reads.
    const knownDevices::Read saved =
        knownDevices::readCsv(readFile(config->filePath("devices.csv")));
    QCOMPARE(saved.bad.size(), 0);
    QCOMPARE(saved.devices.size(), 1);
    QCOMPARE(saved.devices.first().chaddr, lab::client1Mac);
    QCOMPARE(saved.devices.first().ip, QHostAddress(address));

    // The program again, as the operator left it; no typing this time.
    window.reset();
    if (offerAtOnce)
        QVERIFY(writeFile(config->filePath("netvane.conf"), "[knownDevices]\nofferAtOnce=true\n"));
    DONE(showNewWindow(true));
    DONE(listenOn(lab::lab0Item));
    lab::RealClient client("udhcpc", 1, {"-t", "5", "-T", "2", "-A", "5"});
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, clientWaitMs);
    QCOMPARE(editorText(0, 1), address);
    if (!offerAtOnce)
        DONE(pressSetAddress());
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    QCOMPARE(client.last("bound").value("ip"), address);

    // What became of it, exported from the record and read back.
    DONE(chooseInRowMenu(0, "knownDevicesAction"));
    auto *dialog = window->findChild<KnownDevicesDialog *>();
    QVERIFY(dialog && dialog->isVisible());
    QTemporaryDir folder;
    const QString path = folder.filePath("record.csv");
    QVERIFY(dialog->exportRecordTo(path));
    QStringList lines = QString::fromUtf8(readFile(path)).remove(QChar(0xFEFF)).split("\r\n");
    QCOMPARE(lines.takeFirst(), QString("time,mac,name,event,address,detail"));
    QStringList events;
    for (const QString &line : std::as_const(lines)) {
        const QStringList cells = line.split(',');
        if (cells.size() < 6 || cells.at(1) != "02:00:00:00:01:01")
            continue;
        const QDateTime time = QDateTime::fromString(cells.at(0), Qt::ISODate);
        QVERIFY2(time.isValid() && cells.at(0).contains(QRegularExpression("[+-]\\d\\d:\\d\\d$")),
                 qPrintable(cells.at(0)));
        events.append(cells.at(3) + ' ' + cells.at(4));
    }
    QCOMPARE(events.mid(0, 3),
             QStringList({"seen ", "offered " + address, "acknowledged " + address}));
}

void KnownLabTest::onlyKnownDevices()
{
    // Made-up hardware addresses would fill the table; with the setting
    // only the list's devices get rows and answers.
    const QByteArray known = lab::macAddress(1), stranger = lab::macAddress(2);
    useFiles("mac,ip\n02:00:00:00:AA:01,198.18.0.93\n", "[knownDevices]\nonlyKnown=true\n");
    DONE(listenWithPeer());
    QVERIFY(client1->send(discover(stranger)));
    QVERIFY(client1->send(discover(stranger, xid2)));
    QVERIFY(client1->send(discover(known)));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
    QCOMPARE(window->devices().first().chaddr, known);
    QCOMPARE(engine->notKnownHeard(), 2);
    QCOMPARE(eventsOf(DeviceEvent::NotKnown, stranger).size(), 1);
    QCOMPARE(eventsOf(DeviceEvent::Seen, stranger).size(), 0);

    DONE(pressSetAddress());
    QVERIFY(client1->send(discover(stranger, xid3)));
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()), QStringList{"198.18.0.93"});
    QCOMPARE(window->devices().size(), 1);
}

void KnownLabTest::fullTableAndForget()
{
    // The third device is known: forgotten to make room, it stays on the list.
    useFiles("mac,ip,name\n02:00:00:00:AA:03,198.18.0.63,cam-03\n");
    DONE(listenWithPeer());
    QLabel *notice = nullptr;
    DONE(findWidget(notice, window.get(), "noticeLabel"));
    for (int n = 1; n <= netVane::deviceRows; ++n)
        QVERIFY(client1->send(discover(lab::macAddress(n))));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), netVane::deviceRows, 20000);
    // Typed but not set: it moves up with its row.
    DONE(typeInto(editor(4, 1), "198.18.0.60"));

    const QByteArray eleventh = lab::macAddress(11);
    LogCapture log;
    QVERIFY(client1->send(discover(eleventh)));
    QVERIFY(client1->send(discover(eleventh, xid2)));
    QTRY_COMPARE_WITH_TIMEOUT(log.lines().count("no list space"), 2, 20000);
    QCOMPARE(notice->text(), QString("设备表已满：忘记一台设备即可腾出位置"));
    QCOMPARE(eventsOf(DeviceEvent::TableFull, eleventh).size(), 1);

    DONE(chooseInRowMenu(2, "forgetAction"));
    QCOMPARE(window->devices().size(), netVane::deviceRows - 1);
    QCOMPARE(window->devices().at(2).chaddr, lab::macAddress(4));
    QCOMPARE(window->devices().at(2).row, 2);
    QCOMPARE(editorText(3, 1), QString("198.18.0.60"));
    QCOMPARE(table->item(3, 0)->text(), QString("02:00:00:00:AA:05"));
    QVERIFY(table->isRowHidden(netVane::deviceRows - 1));
    QCOMPARE(notice->text(), QString(" "));
    QVERIFY(engine->knownDevices().find(lab::macAddress(3)));
    QVERIFY(readFile(config->filePath("devices.csv")).contains("cam-03"));

    QVERIFY(client1->send(discover(eleventh, xid3)));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), netVane::deviceRows, 20000);
    QCOMPARE(window->devices().last().chaddr, eleventh);
}

void KnownLabTest::oneAddressOneDevice()
{
    // The list keeps .72 for a device that is not here.
    useFiles("mac,ip,name\n02:00:00:00:AA:09,198.18.0.72,spare\n");
    DONE(listenWithPeer());
    const QByteArray a = lab::macAddress(1), b = lab::macAddress(2), c = lab::macAddress(3);
    QVERIFY(client1->send(discover(a)));
    QVERIFY(client1->send(discover(b)));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 2, 20000);
    DONE(typeInto(editor(0, 1), "198.18.0.70"));
    DONE(typeInto(editor(1, 1), "198.18.0.70"));
    DONE(pressSetAddress());
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()), QStringList{"198.18.0.70"});
    QCOMPARE(statusCell(0)->text(), QString("Set IP:198.18.0.70"));
    QCOMPARE(statusCell(1)->text(), QString("地址已分配给其他设备"));
    QVERIFY(statusCell(1)->toolTip().contains("02:00:00:00:AA:01"));
    QCOMPARE(statusCell(1)->foreground(), QBrush(Qt::red, Qt::SolidPattern));

    // The next device's editor is filled with the next address free: .71.
    QVERIFY(client1->send(discover(c)));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 3, 20000);
    QCOMPARE(editorText(2, 1), QString("198.18.0.71"));
    // The one the list keeps for another device is refused by its name, and
    // passed over by the next.
    DONE(typeInto(editor(1, 1), "198.18.0.72"));
    DONE(typeInto(editor(2, 1), "198.18.0.73"));
    DONE(pressSetAddress());
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()),
             QStringList({"198.18.0.70", "198.18.0.73"}));
    QVERIFY(statusCell(1)->toolTip().contains("spare (02:00:00:00:AA:09)"));
    QVERIFY(client1->send(discover(lab::macAddress(4))));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 4, 20000);
    QCOMPARE(editorText(3, 1), QString("198.18.0.74"));
    QCOMPARE(eventsOf(DeviceEvent::Refused, b).size(), 2);
}

void KnownLabTest::declinedOfferedAgain()
{
    DONE(listenWithPeer());
    const QByteArray a = lab::macAddress(1);
    const QString address = "198.18.0.75";
    QVERIFY(client1->send(discover(a)));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
    DONE(typeInto(editor(0, 1), address));
    DONE(pressSetAddress());
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()), QStringList{address});

    QVERIFY(client1->send(
        lab::clientMessage(dhcp::dhcpDecline, a, xid1, requested(address) + thisServer)));
    QTRY_COMPARE_WITH_TIMEOUT(statusCell(0)->text(), QString("地址冲突"), 20000);
    QVERIFY(client1->send(discover(a, xid2)));
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()), QStringList());

    // The operator knows better than the device's probe: once more, then
    // not again unasked.
    DONE(chooseInRowMenu(0, "offerAgainAction"));
    QTRY_VERIFY_WITH_TIMEOUT(!engine->checkingAddresses(), 20000);
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()), QStringList{address});
    QVERIFY(client1->send(discover(a, xid3)));
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()), QStringList());
    QVERIFY(client1->send(
        lab::clientMessage(dhcp::dhcpRequest, a, xid3, requested(address) + thisServer)));
    QTRY_COMPARE_WITH_TIMEOUT(statusCell(0)->foreground(), QBrush(Qt::darkGreen, Qt::SolidPattern),
                              20000);
    // Taken, it is declined no more: a device that starts over gets it.
    QVERIFY(client1->send(discover(a, xid1)));
    QCOMPARE(offeredAddresses(client1->takeUntilMarker()), QStringList{address});
}

void KnownLabTest::hostNameShownAsText()
{
    // A device names itself in HTML; acknowledged, it is remembered by that name.
    DONE(listenWithPeer());
    const QByteArray a = lab::macAddress(1), b = lab::macAddress(2);
    const QByteArray markup = "<h1>BIG</h1><img src=x>";
    const QByteArray hostName = QByteArray(1, char(12)) + char(markup.size()) + markup;
    const QString address = "198.18.0.76";
    QVERIFY(client1->send(lab::clientMessage(dhcp::dhcpDiscover, a, xid1, hostName)));
    QVERIFY(client1->send(discover(b)));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 2, 20000);
    DONE(typeInto(editor(0, 1), address));
    DONE(pressSetAddress());
    QVERIFY(client1->send(
        lab::clientMessage(dhcp::dhcpRequest, a, xid1, requested(address) + thisServer)));
    QTRY_VERIFY_WITH_TIMEOUT(engine->knownDevices().find(a), 20000);
    QCOMPARE(engine->knownDevices().find(a)->name, QString(markup));

    // Its name where another row's address is refused, and where the
    // operator's remember is: as text.
    DONE(typeInto(editor(1, 1), address));
    DONE(pressSetAddress());
    QVERIFY2(shownToolTip(statusCell(1)->toolTip()).contains(QString(markup)),
             qPrintable(statusCell(1)->toolTip()));
    DONE(chooseInRowMenu(1, "rememberAction"));
    QLabel *notice = nullptr;
    DONE(findWidget(notice, window.get(), "noticeLabel"));
    QVERIFY2(notice->text().contains(QString(markup)), qPrintable(notice->text()));
    QCOMPARE(notice->textFormat(), Qt::PlainText);
}

void KnownLabTest::fullTableToldPastStrangers()
{
    // Eleven known devices, and only they are answered; strangers came first,
    // more of them than the record keeps once each.
    QByteArray list = "mac,ip\n";
    for (int n = 1; n <= netVane::deviceRows + 1; ++n)
        list += dhcp::hardwareAddressText(lab::macAddress(n)).toLatin1() + ",198.18.0." +
                QByteArray::number(100 + n) + '\n';
    useFiles(list, "[knownDevices]\nonlyKnown=true\n");
    DONE(listenWithPeer());
    constexpr int strangers = 1025; // one past the bound of those recorded once
    // A few dozen at a time, each lot read before the next: the socket's
    // buffer would drop a thousand at once.
    constexpr int lot = 50;
    for (int first = 0; first < strangers; first += lot) {
        QList<QByteArray> fromStrangers;
        for (int n = first; n < qMin(first + lot, strangers); ++n)
            fromStrangers.append(discover(madeUpMac(n)));
        QVERIFY(client1->sendAll(fromStrangers));
        QTRY_COMPARE_WITH_TIMEOUT(engine->notKnownHeard(), qMin(first + lot, strangers), 20000);
    }
    for (int n = 1; n <= netVane::deviceRows; ++n)
        QVERIFY(client1->send(discover(lab::macAddress(n))));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), netVane::deviceRows, 20000);
    QCOMPARE(engine->notKnownHeard(), strangers);

    QLabel *notice = nullptr;
    DONE(findWidget(notice, window.get(), "noticeLabel"));
    QVERIFY(client1->send(discover(lab::macAddress(netVane::deviceRows + 1))));
    QTRY_COMPARE_WITH_TIMEOUT(notice->text(), QString("设备表已满：忘记一台设备即可腾出位置"),
                              20000);
}

void KnownLabTest::rowMenuFromTheTable()
{
    DONE(listenWithPeer());
    QVERIFY(client1->send(discover(lab::macAddress(1))));
    QVERIFY(client1->send(discover(lab::macAddress(2))));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 2, 20000);
    // A click on row 1's hardware address, then the menu key: the table has
    // no current cell, and the menu names no row, not row 0.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(1, 0)).center());
    const MenuSeen seen = useMenu(table, Qt::Key_Menu, Qt::NoModifier);
    QVERIFY(!table->currentIndex().isValid());
    QCOMPARE(seen.actions, QStringList{"knownDevicesAction"});
}

void KnownLabTest::fileNoticeOutlastsFullTable()
{
    // The list cannot be read; a full table is told meanwhile, and over.
    useFiles("mac,ip\n02:00:00:00:01:01,1.2.3\n");
    DONE(listenWithPeer());
    QLabel *notice = nullptr;
    DONE(findWidget(notice, window.get(), "noticeLabel"));
    const QString unread = notice->text();
    QVERIFY2(unread.contains("devices.csv"), qPrintable(unread));
    for (int n = 1; n <= netVane::deviceRows + 1; ++n)
        QVERIFY(client1->send(discover(lab::macAddress(n))));
    QTRY_COMPARE_WITH_TIMEOUT(notice->text(), QString("设备表已满：忘记一台设备即可腾出位置"),
                              20000);
    DONE(chooseInRowMenu(netVane::deviceRows - 1, "forgetAction"));
    QCOMPARE(window->devices().size(), netVane::deviceRows - 1);
    QCOMPARE(notice->text(), unread);
}

QTEST_MAIN(KnownLabTest)
#include "tst_lab_known.moc"
