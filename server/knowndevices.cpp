/*
 * Turns CSV text into known devices and back, and keeps such devices in a list searchable by
 * hardware address and by IPv4 address. Reading goes from a UTF-8 check to records, then to
 * columns found by the header's names, and each row passes deviceOf, which yields a device or the
 * reason against it. The list holds its devices in one sequence, with two hashes of indexes into
 * it that put and remove must keep in step.
 */
#include "knowndevices.h"

#include "addresstext.h"
#include "bootsettings.h"
#include "problem.h"

#include "dhcp/dhcpmessage.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

namespace {

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

// A record of the file and the line it starts on.
struct Record
{
    int line = 0;
    QStringList fields;
};

// The records of the text, fields split at `separator`, with quoted fields
// as RFC 4180 has them. `unclosed` is the line of a quoted field that runs
// to the end of the text, or 0.
QList<Record> recordsOf(const QString &text, QChar separator, int &unclosed)
{
    QList<Record> records;
    Record record{1, {}};
    QString field;
    bool quoted = false;    // inside a quoted field
    bool fieldStart = true; // nothing of the field read yet
    int line = 1;
    unclosed = 0;
    // The next record takes its starting line from `line` as it is now, so a line break must be
    // counted before this is called.
    const auto endRecord = [&] {
        record.fields.append(field);
        records.append(record);
        record = {line, {}};
        field.clear();
        fieldStart = true;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside quotes, separators and line breaks are plain text. A doubled quote stands for
        // one, so "a""b" gives a"b; a single one ends the quoting, and what follows up to the
        // separator is still appended.
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text.at(i + 1) == '"') {
                    field.append('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n')
                    ++line;
                // A line break in a field is one '\n', whichever the file has.
                if (!(c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n'))
                    field.append(c);
            }
            continue;
        }
        // A quote counts as an opening one only as the field's first character: 5"x stays as
        // written. Its line is kept in case it never closes.
        if (c == '"' && fieldStart) {
            quoted = true;
            fieldStart = false;
            unclosed = line;
        } else if (c == separator) {
            record.fields.append(field);
            field.clear();
            fieldStart = true;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
            ++line;
            endRecord();
        } else {
            field.append(c);
            fieldStart = false;
        }
    }
    if (quoted)
        return records;
    unclosed = 0;
    // A last line without a line break still makes a record, while a text that ends in one gets no
    // extra empty record.
    if (!field.isEmpty() || !record.fields.isEmpty())
        endRecord();
    return records;
}

// An empty line comes out of recordsOf as a record with one empty field, a row of bare separators
// as several; both are blank.
bool isBlank(const Record &record)
{
    return std::all_of(record.fields.cbegin(), record.fields.cend(),
                       [](const QString &field) { return field.trimmed().isEmpty(); });
}

// A text of the file as it may be shown in the operator's message: on one
// line, without controls, and short.
QString shown(const QString &text)
{
    constexpr qsizetype limit = 40;
    QString plain;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        plain.append(category == QChar::Other_Control || category == QChar::Other_Format ||
                             category == QChar::Separator_Line ||
                             category == QChar::Separator_Paragraph
                         ? QChar::ReplacementCharacter
                         : c);
    }
    if (plain.size() > limit)
        plain = plain.left(limit - 1) + QChar(0x2026);
    return plain;
}

// The line of the first bytes that are not UTF-8, or 0.
int firstLineNotUtf8(QByteArrayView file)
{
    // The decoder works lazily: only the conversion to QString decodes, so without the otherwise
    // unread variable hasError() would have nothing to report.
    QStringDecoder whole(QStringDecoder::Utf8);
    const QString decoded = whole(file);
    if (!whole.hasError())
        return 0;
    int line = 1;
    for (qsizetype start = 0; start <= file.size(); ++line) {
        // The byte of '\n' is never part of a longer UTF-8 sequence, so cutting there splits no
        // character. A fresh decoder carries nothing over from the line before.
        qsizetype end = file.indexOf('\n', start);
        if (end < 0)
            end = file.size();
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder(file.sliced(start, end - start));
        if (decoder.hasError())
            return line;
        start = end + 1;
    }
    return 0;
}

bool isFormulaStart(QChar c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

} // namespace

std::optional<QByteArray> knownDevices::hardwareAddress(const QString &text)
{
    // Each form keeps to one separator throughout, so 00:11-22:33-44:55 is refused. What matches
    // has twelve hex digits once the separators are gone: 0011.2233.4455 becomes the six bytes 00
    // 11 22 33 44 55.
    static const QRegularExpression written(
        "^(?:[0-9A-Fa-f]{2}:){5}[0-9A-Fa-f]{2}$|^(?:[0-9A-Fa-f]{2}-){5}[0-9A-Fa-f]{2}$|"
        "^[0-9A-Fa-f]{4}\\.[0-9A-Fa-f]{4}\\.[0-9A-Fa-f]{4}$|^[0-9A-Fa-f]{12}$");
    const QString trimmed = text.trimmed();
    if (!written.match(trimmed).hasMatch())
        return std::nullopt;
    QString digits = trimmed;
    digits.remove(':').remove('-').remove('.');
    return QByteArray::fromHex(digits.toLatin1());
}

// The first check that fails gives the reason, and no device comes with it. An empty netmask is
// allowed and leaves the device's unset.
knownDevices::DeviceText knownDevices::deviceOf(const QString &mac, const QString &ip,
                                                const QString &netmask, const QString &name,
                                                const QString &bootFile)
{
    KnownDevice device;
    const std::optional<QByteArray> chaddr = hardwareAddress(mac);
    if (!chaddr)
        return {std::nullopt, Words::tr("硬件地址无效：%1").arg(shown(mac))};
    device.chaddr = *chaddr;
    if (!addressText::isUsable(ip))
        return {std::nullopt, Words::tr("IP地址无效：%1").arg(shown(ip))};
    device.ip = QHostAddress(addressText::withoutLeadingZeros(ip));
    if (!netmask.isEmpty()) {
        if (!addressText::isNetmask(netmask))
            return {std::nullopt, Words::tr("子网掩码无效：%1").arg(shown(netmask))};
        device.netmask = QHostAddress(addressText::withoutLeadingZeros(netmask));
    }
    device.name = name;
    if (const QString why = boot::whyNotFileName(bootFile); !why.isEmpty())
        return {std::nullopt, why};
    device.bootFile = bootFile;
    return {device, {}};
}

knownDevices::Read knownDevices::readCsv(const QByteArray &file)
{
    Read read;
    QByteArrayView bytes(file);
    if (bytes.startsWith(byteOrderMark))
        bytes = bytes.sliced(3);
    if (const int line = firstLineNotUtf8(bytes)) {
        read.bad.append({line, Words::tr("不是UTF-8文本")});
        return read;
    }
    const QString text = QString::fromUtf8(bytes);

    // The header tells the separator: the one that gives it a mac column.
    int unclosed = 0;
    QList<Record> records;
    QStringList names; // the header's, as compared
    // With a header mac;ip the comma yields the single name "mac;ip", so the text is split again
    // at semicolons. If neither yields a mac column, the check below refuses the file.
    for (const QChar separator : {QChar(','), QChar(';')}) {
        records = recordsOf(text, separator, unclosed);
        if (records.isEmpty())
            break;
        names.clear();
        for (const QString &name : records.first().fields)
            names.append(name.trimmed().toLower());
        if (names.contains("mac"))
            break;
    }
    const qsizetype macColumn = names.indexOf("mac");
    // Asked before the mac column: an open quote in the header leaves no complete record, and the
    // quote is then the reason worth telling.
    if (unclosed) {
        read.bad.append({unclosed, Words::tr("引号没有结束")});
        return read;
    }
    if (records.isEmpty() || macColumn < 0) {
        read.bad.append({1, Words::tr("第一行没有mac列")});
        return read;
    }
    const qsizetype ipColumn = names.indexOf("ip");
    const qsizetype netmaskColumn = names.indexOf("netmask");
    const qsizetype nameColumn = names.indexOf("name");
    const qsizetype bootFileColumn = names.indexOf("bootfile");
    if (ipColumn < 0) {
        read.bad.append({1, Words::tr("第一行没有ip列")});
        return read;
    }

    // Lines count from 1, so the 0 that value() gives for an absent key means not seen yet. Only
    // accepted rows are entered, so a refused one makes no later row a duplicate.
    QHash<QByteArray, int> lineOfAddress;
    QHash<quint32, int> lineOfIp;
    for (const Record &record : records.mid(1)) {
        if (isBlank(record))
            continue;
        // A column the header lacks and a row too short to reach it both read as empty text, which
        // deviceOf accepts for the netmask.
        const auto field = [&](qsizetype column) {
            return column >= 0 && column < record.fields.size() ? record.fields.at(column).trimmed()
                                                                : QString();
        };
        const auto bad = [&](const QString &why) { read.bad.append({record.line, why}); };
        const DeviceText text =
            deviceOf(field(macColumn), field(ipColumn), field(netmaskColumn),
                     fromSpreadsheet(field(nameColumn)), fromSpreadsheet(field(bootFileColumn)));
        if (!text.device) {
            bad(text.why);
            continue;
        }
        const KnownDevice &device = *text.device;
        if (const int earlier = lineOfAddress.value(device.chaddr)) {
            bad(Words::tr("硬件地址 %1 已在第 %2 行")
                    .arg(dhcp::hardwareAddressText(device.chaddr))
                    .arg(earlier));
            continue;
        }
        if (const int earlier = lineOfIp.value(device.ip.toIPv4Address())) {
            bad(Words::tr("IP地址 %1 已在第 %2 行").arg(device.ip.toString()).arg(earlier));
            continue;
        }
        lineOfAddress.insert(device.chaddr, record.line);
        lineOfIp.insert(device.ip.toIPv4Address(), record.line);
        read.devices.append(device);
    }
    // The loop goes on past a bad row so that all of them are told at once; one is enough to drop
    // the good rows too.
    if (!read.bad.isEmpty())
        read.devices.clear();
    return read;
}

QString knownDevices::csvField(const QString &text)
{
    // Both separators call for quotes, since readCsv may split at either. A text a"b is written as
    // "a""b".
    if (!text.contains(',') && !text.contains(';') && !text.contains('"') && !text.contains('\n') &&
        !text.contains('\r'))
        return text;
    return '"' + QString(text).replace('"', "\"\"") + '"';
}

QStringList knownDevices::badLinesText(const QList<BadLine> &bad)
{
    constexpr qsizetype shown = 5;
    QStringList lines;
    // Both values go into one arg() call, so that a %1 or %2 within the reason is not itself
    // filled in.
    for (const BadLine &line : bad.mid(0, shown))
        lines.append(Words::tr("第 %1 行：%2").arg(QString::number(line.line), line.why));
    if (const qsizetype more = bad.size() - shown; more > 0)
        lines.append(Words::tr("……还有 %n 行有误", nullptr, int(more)));
    return lines;
}

QByteArray knownDevices::writeCsv(const QList<KnownDevice> &devices)
{
    QString text = "mac,ip,netmask,name,bootfile\r\n";
    for (const KnownDevice &device : devices) {
        // The apostrophe goes on before the quotes, the reverse of reading, where recordsOf takes
        // the quotes off first. A null netmask gives an empty cell, which reads back as none.
        text += dhcp::hardwareAddressText(device.chaddr) + ',' + device.ip.toString() + ',' +
                device.netmask.toString() + ',' + csvField(forSpreadsheet(device.name)) + ',' +
                csvField(forSpreadsheet(device.bootFile)) + "\r\n";
    }
    return byteOrderMark + text.toUtf8();
}

QString knownDevices::forSpreadsheet(const QString &cell)
{
    return !cell.isEmpty() && isFormulaStart(cell.front()) ? '\'' + cell : cell;
}

QString knownDevices::fromSpreadsheet(const QString &cell)
{
    // Only an apostrophe in front of a formula character is taken off: '=1+1 becomes =1+1, while
    // 'abc stays whole.
    return cell.size() > 1 && cell.front() == '\'' && isFormulaStart(cell.at(1)) ? cell.mid(1)
                                                                                 : cell;
}

KnownDeviceList::KnownDeviceList(const QList<KnownDevice> &devices)
{
    for (const KnownDevice &device : devices)
        put(device);
}

const KnownDevice *KnownDeviceList::find(const QByteArray &chaddr) const
{
    const auto found = byAddress.constFind(chaddr);
    // The pointer leads into entries, so it must not be kept across a put or a remove.
    return found == byAddress.cend() ? nullptr : &entries.at(*found);
}

const KnownDevice *KnownDeviceList::holding(const QHostAddress &ip) const
{
    const auto found = byIp.constFind(ip.toIPv4Address());
    return found == byIp.cend() ? nullptr : &entries.at(*found);
}

void KnownDeviceList::put(const KnownDevice &device)
{
    if (const auto found = byAddress.constFind(device.chaddr); found != byAddress.cend()) {
        const quint32 was = entries.at(*found).ip.toIPv4Address();
        if (byIp.value(was, -1) == *found)
            byIp.remove(was);
        entries[*found] = device;
        byIp.insert(device.ip.toIPv4Address(), *found);
        return;
    }
    byAddress.insert(device.chaddr, entries.size());
    byIp.insert(device.ip.toIPv4Address(), entries.size());
    entries.append(device);
}

bool KnownDeviceList::remove(const QByteArray &chaddr)
{
    const auto found = byAddress.constFind(chaddr);
    if (found == byAddress.cend())
        return false;
    const qsizetype index = *found;
    const quint32 ip = entries.at(index).ip.toIPv4Address();
    if (byIp.value(ip, -1) == index)
        byIp.remove(ip);
    entries.removeAt(index);
    byAddress.remove(chaddr);
    // The entries after it moved up by one.
    for (auto i = byAddress.begin(); i != byAddress.end(); ++i) {
        // Removing index 1 of four turns 2 into 1 and 3 into 2, while 0 stays. The removed
        // device's own key is already gone.
        if (*i > index)
            --*i;
    }
    // byIp holds the same indexes: left as they were, they would make holding() return the wrong
    // device or read past the end.
    for (auto i = byIp.begin(); i != byIp.end(); ++i) {
        if (*i > index)
            --*i;
    }
    return true;
}
