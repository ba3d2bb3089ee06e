#ifndef SERVER_KNOWNDEVICES_H
#define SERVER_KNOWNDEVICES_H

// The devices a bench knows from before: each one's hardware address, the
// address and netmask it is to be given and a name of the operator's. The
// list is read and written as CSV the way spreadsheets write it (RFC 4180):
// a header line naming the columns mac, ip, netmask and name, in any order
// and among others, which are not read; comma or semicolon between the
// fields (a Chinese or German spreadsheet writes ';'); quoted fields that
// hold commas, quotes and line breaks; CRLF or LF; UTF-8, with or without a
// byte-order mark.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct KnownDevice
{
    QByteArray chaddr; // 6 bytes
    QHostAddress ip;
    QHostAddress netmask = QHostAddress(quint32(0xFFFFFF00)); // 255.255.255.0 when none is given
    QString name;
    // The file it boots from the network, which wins over the boot
    // settings' defaults; none when empty.
    QString bootFile;
};

namespace knownDevices {

// A hardware address as operators and their tools write it:
// 00:0C:29:AB:CD:EF, 00-0c-29-ab-cd-ef, 000c.29ab.cdef or 000C29ABCDEF.
std::optional<QByteArray> hardwareAddress(const QString &text);

// A device from its texts as the list writes them (an empty netmask is the
// usual 255.255.255.0), or why not, in the operator's words.
struct DeviceText
{
    std::optional<KnownDevice> device;
    QString why;
};
DeviceText deviceOf(const QString &mac, const QString &ip, const QString &netmask,
                    const QString &name, const QString &bootFile = QString());

// A line the list could not take, counted from 1 (the header's), and why,
// in the operator's words.
struct BadLine
{
    int line = 0;
    QString why;
};

// The devices of a CSV file, or the lines that keep it from being read: a
// file with any bad line gives no device at all, so that nothing of it is
// taken half. A device's line is the one its record starts on.
struct Read
{
    QList<KnownDevice> devices;
    QList<BadLine> bad; // in the order of the file
};
Read readCsv(const QByteArray &file);
// The first few bad lines as the operator is told them ("第 3 行：…"), a
// text each, and then how many more there are.
QStringList badLinesText(const QList<BadLine> &bad);

// The list as CSV, as readCsv reads it back: the header mac,ip,netmask,name,bootfile,
// the addresses in their usual text, CRLF, UTF-8 with a byte-order mark (so
// that a spreadsheet takes the names for UTF-8).
QByteArray writeCsv(const QList<KnownDevice> &devices);

// A field as RFC 4180 writes it: quoted, its quotes doubled, when it holds a
// comma, a semicolon (for a spreadsheet that reads either), a quote or a
// line break; as it is otherwise.
QString csvField(const QString &text);

// A cell as a spreadsheet may be given it: text that starts with =, +, -,
// @, a tab or a carriage return would be run as a formula there, so it
// gets a leading '. fromSpreadsheet takes that ' off again.
QString forSpreadsheet(const QString &cell);
QString fromSpreadsheet(const QString &cell);

} // namespace knownDevices

// What the operator chose to do with the known devices, as netvane.conf
// keeps it.
struct KnownDeviceOptions
{
    bool offerAtOnce = false; // knownDevices/offerAtOnce: offered its address as it asks
    bool rememberAcknowledged =
        true;               // knownDevices/rememberAcknowledged: its entry made or updated
    bool onlyKnown = false; // knownDevices/onlyKnown: other devices get no row, no answer
};

// The known devices in the order the operator keeps them, found by their
// hardware address at the cost of a hash look-up.
class KnownDeviceList
{
public:
    KnownDeviceList() = default;
    explicit KnownDeviceList(const QList<KnownDevice> &devices);

    const QList<KnownDevice> &devices() const { return entries; }
    // The entry of the hardware address, if there is one.
    const KnownDevice *find(const QByteArray &chaddr) const;
    // The entry that keeps this address, if one does.
    const KnownDevice *holding(const QHostAddress &ip) const;
    // Adds the device, or changes the entry of its hardware address.
    void put(const KnownDevice &device);
    // Whether there was an entry to take away.
    bool remove(const QByteArray &chaddr);

private:
    QList<KnownDevice> entries;
    // Indexes in entries, by hardware address and by IP address; two
    // entries that keep one address (which the list's readers refuse) are
    // found by the later one.
    QHash<QByteArray, qsizetype> byAddress;
    QHash<quint32, qsizetype> byIp;
};

#endif // SERVER_KNOWNDEVICES_H
