// The rules for the address and netmask texts typed into the device table.

#include "windowfixture.h"

#include "window/netvane.h"

#include <QTest>

#include <memory>

// Checks three text rules of the window against tables of typed texts: whether an address is
// usable, what a text becomes once its groups lose their leading zeros, and whether a mask is
// contiguous. Qt Test runs each slot ending in _data first, then calls the slot of the same name
// once per row, which fetches the row and makes one comparison. One window, built before the first
// test and destroyed after the last, serves them all. The last test computes its masks instead of
// listing them.
class AddressTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void isIpTextAvaliable_data();
    void isIpTextAvaliable();
    void removeLeadingZeros_data();
    void removeLeadingZeros();
    void isValidSubnetMask_data();
    void isValidSubnetMask();
    void everyPrefixLength();

private:
    // Declared before the window, so it is constructed first and destroyed last.
    ConfigFolder config; // what the window reads at its start
    std::unique_ptr<netVane> window;
};

void AddressTextTest::initTestCase()
{
    // A widget needs the application object, which QTEST_MAIN has created by the time this runs.
    window = std::make_unique<netVane>();
}

void AddressTextTest::cleanupTestCase()
{
    window.reset();
}

void AddressTextTest::isIpTextAvaliable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("usable");

    QTest::newRow("192.168.1.10") << "192.168.1.10" << true;
    QTest::newRow("255.255.255.255") << "255.255.255.255" << true;
    // Refused as an address, though isValidSubnetMask() accepts the same text as a mask.
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("000.000.000.000") << "000.000.000.000" << false;
    QTest::newRow("256.1.1.1") << "256.1.1.1" << false;
    QTest::newRow("empty group") << "192.168..10" << false;
    QTest::newRow("empty last group") << "192.168.1." << false;
    QTest::newRow("nothing typed") << "..." << false;
    // Groups with leading zeros, as the row editor's mask makes them, are
    // decimal: Qt 6.4's own parser reads them as octal or refuses them.
    QTest::newRow("192.168.001.010 (octal 8 to Qt 6.4)") << "192.168.001.010" << true;
    QTest::newRow("192.168.008.010 (refused by Qt 6.4)") << "192.168.008.010" << true;
    QTest::newRow("010.1.1.1") << "010.1.1.1" << true;
    QTest::newRow("08.1.1.1") << "08.1.1.1" << true;
    QTest::newRow("three groups") << "1.2.3" << false;
    QTest::newRow("one number") << "3232235786" << false;
    QTest::newRow("four-digit group") << "1922.168.1.10" << false;
    QTest::newRow("IPv6") << "::1" << false;
    QTest::newRow("empty") << "" << false;
}

void AddressTextTest::isIpTextAvaliable()
{
    QFETCH(QString, text);
    QFETCH(bool, usable);
    QCOMPARE(window->isIpTextAvaliable(text), usable);
}

void AddressTextTest::removeLeadingZeros_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("192.168.001.010") << "192.168.001.010"
                                     << "192.168.1.10";
    // Stripping ends at a group's first other digit: 010 gives 10, 100 stays, and 000 keeps one
    // zero.
    QTest::newRow("zeros inside a group stay") << "010.000.100.001"
                                               << "10.0.100.1";
    QTest::newRow("000.000.000.000") << "000.000.000.000"
                                     << "0.0.0.0";
    QTest::newRow("unchanged") << "192.168.1.10"
                               << "192.168.1.10";
    // An empty group becomes 0, so the result reads as a complete address although
    // isIpTextAvaliable() refuses the typed text. Judge the text before normalising it.
    QTest::newRow("empty group") << "192.168..10"
                                 << "192.168.0.10";
    QTest::newRow("nothing typed") << "..."
                                   << "0.0.0.0";
    // Without dots there is a single empty group, hence one 0 and not four.
    QTest::newRow("empty text") << ""
                                << "0";
    QTest::newRow("192.168.008.010") << "192.168.008.010"
                                     << "192.168.8.10";
}

void AddressTextTest::removeLeadingZeros()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(window->removeLeadingZeros(text), expected);
}

void AddressTextTest::isValidSubnetMask_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("255.255.255.0") << "255.255.255.0" << true;
    QTest::newRow("255.255.255.254") << "255.255.255.254" << true;
    QTest::newRow("255.255.255.255") << "255.255.255.255" << true;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << true;
    QTest::newRow("128.0.0.0") << "128.0.0.0" << true;
    QTest::newRow("group 00 is 0") << "255.255.255.00" << true;
    QTest::newRow("255.0.255.0") << "255.0.255.0" << false;
    QTest::newRow("255.255.255.1") << "255.255.255.1" << false;
    QTest::newRow("0.255.255.255") << "0.255.255.255" << false;
    // Ten is 00001010 in binary, so ones would follow zeros.
    QTest::newRow("group 010 is ten") << "255.255.255.010" << false;
    QTest::newRow("256.0.0.0") << "256.0.0.0" << false;
    QTest::newRow("999.999.999.999") << "999.999.999.999" << false;
    QTest::newRow("leading space") << " 255.255.255.0" << false;
    QTest::newRow("trailing space") << "255.255.255.0 " << false;
    QTest::newRow("three groups") << "255.255.255" << false;
    QTest::newRow("nothing typed") << "..." << false;
}

void AddressTextTest::isValidSubnetMask()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(window->isValidSubnetMask(text), valid);
}

void AddressTextTest::everyPrefixLength()
{
    // Each of the 33 contiguous masks passes; one stray bit below its ones fails it.
    auto text = [](quint32 mask) {
        // The shift binds tighter than &, so each group is shifted down first and then cut to 8
        // bits: 0xFFFFFF00 gives 255.255.255.0.
        return QString("%1.%2.%3.%4")
            .arg(mask >> 24)
            .arg(mask >> 16 & 0xFF)
            .arg(mask >> 8 & 0xFF)
            .arg(mask & 0xFF);
    };
    for (int prefix = 0; prefix <= 32; ++prefix) {
        // Shifting a 32-bit value by 32 is undefined, so prefix 0 is set apart. Prefix 24 shifts
        // by 8 and gives 0xFFFFFF00.
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        QVERIFY2(window->isValidSubnetMask(text(mask)), qPrintable(text(mask)));
        // For prefix 31 the extra bit would make the valid /32 mask, and /32 has it already.
        // Prefix 30 still leaves a gap: 252 becomes 253.
        if (prefix <= 30) {
            const quint32 stray = mask | 1;
            QVERIFY2(!window->isValidSubnetMask(text(stray)), qPrintable(text(stray)));
        }
    }
}

QTEST_MAIN(AddressTextTest)
#include "tst_addresstext.moc"
