// The known devices' list as CSV, with no window: what spreadsheets write,
// what keeps a file from being read (every bad line named), the way back
// out; and the address for the next new device.

#include "knowndevicesfixture.h"

#include "server/knowndevices.h"
#include "server/nextaddress.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

// Each slot with a _data twin runs once for each row of that table, while list and tenThousand
// stand alone. Devices and bad lines are compared as the text that described() makes of them, so a
// mismatch prints as readable lines. The CSV tests check reading from fixed bytes first, then that
// writeCsv gives exact bytes which readCsv turns back into the same devices. Every input is built
// in memory, so no file or window is needed.
class KnownDevicesTest : public QObject
{
    Q_OBJECT

private slots:
    void hardwareAddress_data();
    void hardwareAddress();
    void readCsv_data();
    void readCsv();
    void roundTrip_data();
    void roundTrip();
    void list();
    void tenThousand();
    void nextAddress_data();
    void nextAddress();
};

void KnownDevicesTest::hardwareAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected"); // empty: not one

    // The six raw bytes that every accepted spelling must come to, since later comparisons go by
    // these bytes and not by the text.
    const QByteArray address = QByteArray::fromHex("000c29abcdef");
    QTest::newRow("colons") << "00:0C:29:AB:CD:EF" << address;
    QTest::newRow("dashes, lower case") << "00-0c-29-ab-cd-ef" << address;
    QTest::newRow("dots, Cisco's") << "000c.29ab.cdef" << address;
    QTest::newRow("digits alone") << "000C29ABCDEF" << address;
    QTest::newRow("spaces around") << " 00:0C:29:AB:CD:EF " << address;
    // One separator has to hold for the whole address, even though every byte here is complete.
    QTest::newRow("colons and dashes mixed") << "00:0C-29:AB:CD:EF" << QByteArray();
    QTest::newRow("five bytes") << "00:0C:29:AB:CD" << QByteArray();
    QTest::newRow("seven bytes") << "00:0C:29:AB:CD:EF:01" << QByteArray();
    QTest::newRow("not hexadecimal") << "00:0C:29:AB:CD:EG" << QByteArray();
    // A byte needs both of its digits: 0 is not taken for 00.
    QTest::newRow("one digit a byte") << "0:C:29:AB:CD:EF" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void KnownDevicesTest::hardwareAddress()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    const std::optional<QByteArray> read = knownDevices::hardwareAddress(text);
    // An empty expected value stands for a refusal, so this fails both when bad text is taken and
    // when good text is refused. QCOMPARE leaves the slot on failure, and the check on read below
    // keeps a refused row from dereferencing an empty optional.
    QCOMPARE(read.has_value(), !expected.isEmpty());
    if (read)
        QCOMPARE(*read, expected);
}

void KnownDevicesTest::readCsv_data()
{
    // Raw bytes rather than a QString, because the byte-order mark, the line ends and the encoding
    // are part of what is read.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("bad");

    const QString cam = "00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0 cam-01";
    // The space at the end stays: described() puts one before the name, and this name is empty.
    const QString plc = "00:0C:29:AB:CD:02 198.18.0.62 255.255.0.0 ";
    QTest::newRow("as written, with commas")
        << QByteArray("mac,ip,netmask,name\n00:0C:29:AB:CD:01,198.18.0.61,255.255.255.0,cam-01\n"
                      "00-0c-29-ab-cd-02,198.18.0.62,255.255.0.0,\n")
        << QStringList{cam, plc} << QStringList();
    // Columns are found by their header in either case, and unknown ones such as note are passed
    // over. Leading zeros are decimal: 061 is 61, not the octal 49. In the literal, a hex escape
    // runs on over every hex digit after it, so a header starting with a to f would need a split
    // string here.
    QTest::newRow("semicolons, CRLF, a byte-order mark, other columns and another order")
        << QByteArray("\xEF\xBB\xBFip;note;MAC;name\r\n198.018.000.061;x;000c.29ab.cd01;cam-01\r\n")
        << QStringList{cam} << QStringList();
    // The last record has no line end and still counts.
    QTest::newRow("no netmask column: 255.255.255.0")
        << QByteArray("mac,ip\n000C29ABCD01,198.18.0.61")
        << QStringList{"00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0 "} << QStringList();
    // Inside quotes a comma is text, a doubled quote is one quote, and CRLF comes back as a bare
    // \n. The second record shows that reading goes on correctly after the closing quote.
    QTest::newRow("quoted: a comma, a quote and a line break in a name")
        << QByteArray("mac,ip,name\n000C29ABCD01,198.18.0.61,\"bench 2, \"\"left\"\"\r\nshelf\"\n"
                      "000C29ABCD02,198.18.0.62,plc\n")
        << QStringList{"00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0 bench 2, \"left\"\nshelf",
                       "00:0C:29:AB:CD:02 198.18.0.62 255.255.255.0 plc"}
        << QStringList();
    QTest::newRow("Chinese names, blank lines")
        << QByteArray("mac,ip,name\n\n000C29ABCD01,198.18.0.61,一号相机\n\n")
        << QStringList{"00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0 一号相机"} << QStringList();
    // The ' before a formula character belongs to the file and not to the name, so it is dropped
    // on reading.
    QTest::newRow("a formula made safe, read back without its quote")
        << QByteArray("mac,ip,name\n000C29ABCD01,198.18.0.61,'=cmd\n")
        << QStringList{"00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0 =cmd"} << QStringList();
    QTest::newRow("boot files, one made safe from a formula")
        << QByteArray("mac,ip,bootfile\n000C29ABCD01,198.18.0.61,pxe\\undionly.kpxe\n"
                      "000C29ABCD02,198.18.0.62,'-boot.img\n")
        << QStringList{"00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0  boot:pxe\\undionly.kpxe",
                       "00:0C:29:AB:CD:02 198.18.0.62 255.255.255.0  boot:-boot.img"}
        << QStringList();
    // A header with no records is a valid, empty list. The last row of this table, with no header
    // at all, is an error.
    QTest::newRow("only the header")
        << QByteArray("mac,ip,netmask,name\r\n") << QStringList() << QStringList();

    // Every bad line is named, on the line its record starts on, and
    // nothing of the file is taken.
    QTest::newRow("bad addresses, a line after a quoted line break")
        << QByteArray("mac,ip,netmask,name\n000C29ABCD01,198.18.0.61,,\"two\nlines\"\n"
                      "000C29ABCD0,198.18.0.62,,\n000C29ABCD03,198.18.0.256,,\n"
                      "000C29ABCD04,198.18.0.64,255.0.255.0,\n000C29ABCD05,0.0.0.0,,\n")
        << QStringList()
        << QStringList{"4: 硬件地址无效：000C29ABCD0", "5: IP地址无效：198.18.0.256",
                       "6: 子网掩码无效：255.0.255.0", "7: IP地址无效：0.0.0.0"};
    // Duplicates are found by the parsed bytes, so another spelling does not hide one. The later
    // line is named and points back to the earlier one.
    QTest::newRow("a hardware address twice, in two ways")
        << QByteArray("mac,ip\n000C29ABCD01,198.18.0.61\n00:0c:29:ab:cd:01,198.18.0.62\n")
        << QStringList() << QStringList{"3: 硬件地址 00:0C:29:AB:CD:01 已在第 2 行"};
    QTest::newRow("an address for two devices")
        << QByteArray("mac,ip\n000C29ABCD01,198.18.0.61\n000C29ABCD02,198.018.0.061\n")
        << QStringList() << QStringList{"3: IP地址 198.18.0.61 已在第 2 行"};
    QTest::newRow("no mac column") << QByteArray("hw,ip\n000C29ABCD01,198.18.0.61\n")
                                   << QStringList() << QStringList{"1: 第一行没有mac列"};
    // The missing column is ip and not mac, which shows that the semicolon was recognised as the
    // separator before the columns were looked up.
    QTest::newRow("no ip column") << QByteArray("mac;address\n000C29ABCD01;198.18.0.61\n")
                                  << QStringList() << QStringList{"1: 第一行没有ip列"};
    // D2 BB would pass as a two-byte UTF-8 sequence, but BA cannot start one, so it is the third
    // byte that gives the line away.
    QTest::newRow("not UTF-8 (GBK)")
        << QByteArray("mac,ip,name\n000C29ABCD01,198.18.0.61,\xD2\xBB\xBA\xC5\n") << QStringList()
        << QStringList{"2: 不是UTF-8文本"};
    // A tab counts as a control character. The limit is 255 bytes, and the second name is one byte
    // past it.
    QTest::newRow("a boot file that no reply can carry")
        << QByteArray("mac,ip,bootfile\n000C29ABCD01,198.18.0.61,a\tb\n000C29ABCD02,198.18.0.62," +
                      QByteArray(256, 'x') + "\n")
        << QStringList()
        << QStringList{"2: 启动文件名不能含有控制字符", "3: 启动文件名最长255字节"};
    QTest::newRow("a quote that never closes")
        << QByteArray("mac,ip,name\n000C29ABCD01,198.18.0.61,ok\n000C29ABCD02,198.18.0.62,\"no "
                      "end\n000C29ABCD03,198.18.0.63,x\n")
        << QStringList() << QStringList{"3: 引号没有结束"};
    QTest::newRow("empty") << QByteArray() << QStringList() << QStringList{"1: 第一行没有mac列"};
}

void KnownDevicesTest::readCsv()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, devices);
    QFETCH(QStringList, bad);
    const knownDevices::Read read = knownDevices::readCsv(file);
    // Both lists are checked for every row: a file with a bad line must give no devices, and a
    // good file no complaints.
    QCOMPARE(described(read.devices), devices);
    QCOMPARE(described(read.bad), bad);
}

void KnownDevicesTest::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("written"); // the name's cell as the file has it

    QTest::newRow("plain") << "cam-07" << QByteArray("cam-07");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("Chinese") << "一号相机" << QByteArray("一号相机");
    QTest::newRow("a comma and a quote") << "a, \"b\"" << QByteArray("\"a, \"\"b\"\"\"");
    // The writer separates with commas, but the reader also knows semicolons as separators, so a
    // semicolon in a name is quoted too.
    QTest::newRow("a semicolon") << "a;b" << QByteArray("\"a;b\"");
    QTest::newRow("a line break") << "a\nb" << QByteArray("\"a\nb\"");
    // The first character alone decides. The added ' needs no quotes around the cell.
    for (const char *formula : {"=1+1", "+1", "-1", "@SUM(A1)", "\tx"})
        QTest::newRow(formula) << formula << "'" + QByteArray(formula);
    // Both rules at once: the ' goes before the carriage return, and the line break puts the whole
    // cell, ' included, in quotes.
    QTest::newRow("a carriage return first") << "\rx" << QByteArray("\"'\rx\"");
    // No formula character follows the ', so it is part of the name: nothing is added on writing
    // and nothing may be dropped on reading.
    QTest::newRow("a quote first, no formula") << "'x" << QByteArray("'x");
}

void KnownDevicesTest::roundTrip()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, written);
    // The second device shows that the record after the tested cell still starts where it should,
    // and that an empty name leaves an empty cell.
    QList<KnownDevice> devices = {device("00:0C:29:AB:CD:01", "198.18.0.61", name),
                                  device("00:0C:29:AB:CD:02", "10.1.2.3")};
    // The boot file's cell is made safe as the name's is.
    devices[1].bootFile = "=a,b";
    const QByteArray file = knownDevices::writeCsv(devices);
    // The whole file is compared, which fixes the column order, the commas, the CRLF ends and the
    // byte-order mark by which spreadsheets recognise UTF-8.
    QCOMPARE(file, "\xEF\xBB\xBFmac,ip,netmask,name,bootfile\r\n00:0C:29:AB:CD:01,198.18.0.61,"
                   "255.255.255.0," +
                       written + ",\r\n00:0C:29:AB:CD:02,10.1.2.3,255.255.255.0,,\"'=a,b\"\r\n");
    const knownDevices::Read read = knownDevices::readCsv(file);
    QCOMPARE(described(read.bad), QStringList());
    QCOMPARE(described(read.devices), described(devices));
}

void KnownDevicesTest::list()
{
    KnownDeviceList list({device("00:00:00:00:00:01", "198.18.0.1"),
                          device("00:00:00:00:00:02", "198.18.0.2"),
                          device("00:00:00:00:00:03", "198.18.0.3")});
    QVERIFY(!list.find(QByteArray::fromHex("000000000004")));
    // A change keeps the entry's place.
    list.put(device("00:00:00:00:00:02", "198.18.0.22", "changed"));
    QCOMPARE(list.find(QByteArray::fromHex("000000000002"))->ip, QHostAddress("198.18.0.22"));
    // The ones after a removed entry are still found.
    QVERIFY(list.remove(QByteArray::fromHex("000000000001")));
    QVERIFY(!list.remove(QByteArray::fromHex("000000000001")));
    // Removing the first entry moved this one from place 2 to place 1. A look-up still holding 2
    // would point past the end of the two entries left.
    QCOMPARE(list.find(QByteArray::fromHex("000000000003"))->ip, QHostAddress("198.18.0.3"));
    list.put(device("00:00:00:00:00:04", "198.18.0.4"));
    QCOMPARE(described(list.devices()),
             (QStringList{"00:00:00:00:00:02 198.18.0.22 255.255.255.0 changed",
                          "00:00:00:00:00:03 198.18.0.3 255.255.255.0 ",
                          "00:00:00:00:00:04 198.18.0.4 255.255.255.0 "}));
    QCOMPARE(list.find(QByteArray::fromHex("000000000004"))->ip, QHostAddress("198.18.0.4"));
}

void KnownDevicesTest::tenThousand()
{
    // A production line's list loads at once, and each device is found by
    // a hash look-up.
    QList<KnownDevice> devices;
    for (quint32 i = 0; i < 10000; ++i) {
        QByteArray chaddr = QByteArray::fromHex("020000000000");
        // The counter fills the last two bytes, high byte first: 9999 is 0x270F, giving 27 and 0F.
        // This keeps the addresses distinct up to 65,536 devices, and readCsv refuses a file with
        // duplicates.
        chaddr[4] = char(i >> 8);
        chaddr[5] = char(i);
        devices.append({chaddr, QHostAddress(0x0A000000 + i), QHostAddress("255.0.0.0"),
                        QString("cam-%1").arg(i)});
    }
    const QByteArray file = knownDevices::writeCsv(devices);
    QElapsedTimer clock;
    // The clock covers reading the file and building the look-up, not writing the file.
    clock.start();
    const knownDevices::Read read = knownDevices::readCsv(file);
    const KnownDeviceList list(read.devices);
    const qint64 took = clock.elapsed();
    // Checked before the time, since a file that was refused would also be quick.
    QCOMPARE(read.devices.size(), 10000);
    QCOMPARE(list.find(devices.at(9999).chaddr)->name, QString("cam-9999"));
    QVERIFY2(took < 1000 * slowdown, qPrintable(QString("%1 ms").arg(took)));
    qDebug() << "10,000 entries read in" << took << "ms";
}

void KnownDevicesTest::nextAddress_data()
{
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected"); // empty: none

    const QString mask = "255.255.255.0";
    QTest::newRow("the next") << "198.18.0.61" << mask << QStringList() << "198.18.0.62";
    QTest::newRow("taken ones skipped")
        << "198.18.0.61" << mask << QStringList{"198.18.0.62", "198.18.0.63"} << "198.18.0.64";
    QTest::newRow("not the broadcast: none") << "198.18.0.254" << mask << QStringList() << "";
    QTest::newRow("the last free taken: none")
        << "198.18.0.252" << mask << QStringList{"198.18.0.253", "198.18.0.254"} << "";
    QTest::newRow("over a byte") << "198.18.0.255"
                                 << "255.255.0.0" << QStringList() << "198.18.1.0";
    QTest::newRow("/30: the second host") << "198.18.0.1"
                                          << "255.255.255.252" << QStringList() << "198.18.0.2";
    QTest::newRow("/30: then none") << "198.18.0.2"
                                    << "255.255.255.252" << QStringList() << "";
    // Two addresses leave no room for a network and a broadcast address, so the upper one may be
    // given out here.
    QTest::newRow("/31: both ends are hosts") << "198.18.0.0"
                                              << "255.255.255.254" << QStringList() << "198.18.0.1";
    QTest::newRow("/32: none") << "198.18.0.7"
                               << "255.255.255.255" << QStringList() << "";
    // The result is the largest 32-bit value, and counting on from it would wrap round to 0.
    QTest::newRow("the end of the address space")
        << "255.255.255.254"
        << "255.255.255.254" << QStringList() << "255.255.255.255";
}

void KnownDevicesTest::nextAddress()
{
    QFETCH(QString, last);
    QFETCH(QString, netmask);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    // Kept as host-order numbers, the form in which the search asks about an address.
    QSet<quint32> held;
    for (const QString &address : taken)
        held.insert(QHostAddress(address).toIPv4Address());
    // The :: is needed because inside this class the plain name means the test slot.
    const std::optional<QHostAddress> next =
        ::nextAddress(QHostAddress(last), QHostAddress(netmask),
                      [&](quint32 address) { return held.contains(address); });
    // No address becomes a null QString, which compares equal to the empty one in the table.
    QCOMPARE(next ? next->toString() : QString(), expected);
}

// A core application is enough, as nothing here draws. The moc file below is included because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(KnownDevicesTest)
#include "tst_knowndevices.moc"
