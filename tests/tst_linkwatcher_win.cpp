// What in Windows' announcements counts as the chosen link going: made-up
// rows as the system hands them to the watch's callbacks, which Wine never
// calls.

#include "server/linkwatcher_win.h"

#include <QHostAddress>
#include <QTest>

#include <cstring>

// Lets QTest::addColumn and QFETCH carry the Windows enum, since test data travels through Qt's
// meta-type system.
Q_DECLARE_METATYPE(MIB_NOTIFICATION_TYPE)

namespace {

// Host byte order, 0xC6120001, while a row holds the address in network order, so the two cannot
// be compared without a conversion.
const quint32 chosenAddress = QHostAddress("198.18.0.1").toIPv4Address();
constexpr ULONG chosenIndex = 7;

} // namespace

class LinkWatcherWinTest : public QObject
{
    Q_OBJECT

private slots:
    void addressLoss_data();
    void addressLoss();
    void interfaceLoss_data();
    void interfaceLoss();
};

void LinkWatcherWinTest::addressLoss_data()
{
    QTest::addColumn<MIB_NOTIFICATION_TYPE>("type");
    QTest::addColumn<int>("family");
    QTest::addColumn<QByteArray>("wireAddress"); // as it stands in the row
    QTest::addColumn<bool>("isLoss");

    // The length is given because the third byte is zero; read as a C string, the literal would
    // stop after two bytes.
    const QByteArray chosen("\xc6\x12\x00\x01", 4); // 198.18.0.1
    QTest::newRow("the chosen address deleted") << MibDeleteInstance << AF_INET << chosen << true;
    QTest::newRow("the chosen address added") << MibAddInstance << AF_INET << chosen << false;
    QTest::newRow("a parameter of the chosen address changed")
        << MibParameterNotification << AF_INET << chosen << false;
    QTest::newRow("another address deleted")
        << MibDeleteInstance << AF_INET << QByteArray("\xc6\x12\x0a\x01", 4) << false;
    // Read as a little-endian number, 01 00 12 C6 is 0xC6120001, just what chosenAddress holds. A
    // comparison that skipped the conversion would take this row for the loss.
    QTest::newRow("the chosen address's bytes the other way round deleted")
        << MibDeleteInstance << AF_INET << QByteArray("\x01\x00\x12\xc6", 4) << false;
    // The bytes are those of the chosen address, so the family alone has to rule the row out.
    QTest::newRow("an IPv6 address deleted") << MibDeleteInstance << AF_INET6 << chosen << false;
}

void LinkWatcherWinTest::addressLoss()
{
    QFETCH(MIB_NOTIFICATION_TYPE, type);
    QFETCH(int, family);
    QFETCH(QByteArray, wireAddress);
    QFETCH(bool, isLoss);

    MIB_UNICASTIPADDRESS_ROW row = {};
    row.Address.si_family = ADDRESS_FAMILY(family);
    // The bytes are copied as they stand, already in network order; converting them here would
    // hide a byte-order mistake in isAddressLoss.
    std::memcpy(&row.Address.Ipv4.sin_addr, wireAddress.constData(), 4);
    QCOMPARE(isAddressLoss(type, &row, chosenAddress), isLoss);
    // The first announcement of all comes without a row.
    QCOMPARE(isAddressLoss(type, nullptr, chosenAddress), false);
}

void LinkWatcherWinTest::interfaceLoss_data()
{
    QTest::addColumn<MIB_NOTIFICATION_TYPE>("type");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("isLoss");

    QTest::newRow("the chosen interface deleted") << MibDeleteInstance << 7 << true;
    QTest::newRow("the chosen interface added again") << MibAddInstance << 7 << false;
    QTest::newRow("a parameter of the chosen interface changed")
        << MibParameterNotification << 7 << false;
    // Differs from the first row in the index alone: 8 against chosenIndex, 7.
    QTest::newRow("another interface deleted") << MibDeleteInstance << 8 << false;
}

void LinkWatcherWinTest::interfaceLoss()
{
    QFETCH(MIB_NOTIFICATION_TYPE, type);
    QFETCH(int, index);
    QFETCH(bool, isLoss);

    MIB_IPINTERFACE_ROW row = {};
    row.Family = AF_INET;
    row.InterfaceIndex = ULONG(index);
    QCOMPARE(isInterfaceLoss(type, &row, chosenIndex), isLoss);
    // A null row is no loss even when the type is MibDeleteInstance, so the row has to be tested
    // before it is read.
    QCOMPARE(isInterfaceLoss(type, nullptr, chosenIndex), false);
}

QTEST_GUILESS_MAIN(LinkWatcherWinTest)
#include "tst_linkwatcher_win.moc"
