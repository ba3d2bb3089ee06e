/*
 * Turns recorded device events into text, as labels and details for display and as one CSV for
 * export. The functions keep no state, and each works from its arguments alone. The CSV path runs
 * each event through the time, key and detail functions, passes every resulting cell through the
 * same escaping, then joins the rows and encodes them once at the end.
 */
#include "recordtexts.h"

#include "dhcp/dhcpmessage.h"
#include "server/knowndevices.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdlib>

namespace {

// The record's words, in the translation context of the window that shows it.
class DialogWords
{
    // This name is the lookup context: if it changes, tr no longer finds the translations filed
    // under it and returns the source text.
    Q_DECLARE_TR_FUNCTIONS(KnownDevicesDialog)
};

// The known devices' list starts with it too, so that a spreadsheet takes
// the names for UTF-8.
constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

QString cell(const QString &text)
{
    // The order matters: csvField must get the text as forSpreadsheet leaves it, since it shapes
    // the final field.
    return knownDevices::csvField(knownDevices::forSpreadsheet(text));
}

} // namespace

QString eventName(DeviceEvent::Kind kind)
{
    switch (kind) {
    case DeviceEvent::Seen:
        return DialogWords::tr("已发现");
    case DeviceEvent::Offered:
        return DialogWords::tr("已提供");
    case DeviceEvent::Acknowledged:
        return DialogWords::tr("已确认");
    case DeviceEvent::InUse:
        return DialogWords::tr("正在使用");
    case DeviceEvent::Declined:
        //: The device declined the address it was given.
        return DialogWords::tr("设备拒绝");
    case DeviceEvent::Released:
        return DialogWords::tr("已释放");
    case DeviceEvent::Refused:
        //: The row's address was not sent, or the device's request was refused.
        return DialogWords::tr("未能提供");
    case DeviceEvent::OtherServer:
        return DialogWords::tr("另一服务器");
    case DeviceEvent::TableFull:
        return DialogWords::tr("设备表已满");
    case DeviceEvent::NotKnown:
        return DialogWords::tr("不在列表中");
    case DeviceEvent::TransferStarted:
        return DialogWords::tr("开始传输");
    case DeviceEvent::TransferDone:
        return DialogWords::tr("传输完成");
    case DeviceEvent::TransferFailed:
        return DialogWords::tr("传输失败");
    }
    // Reached only by a value outside the cases above; with no default, compilers can warn of a
    // kind left out.
    return {};
}

Shown eventDetail(const DeviceEvent &event)
{
    switch (event.kind) {
    case DeviceEvent::Seen:
        return {event.bootp ? "BOOTP" : "DHCP", {}, std::nullopt};
    case DeviceEvent::TableFull:
        return {DialogWords::tr("十行都已占用，未应答"), {}, Qt::red};
    case DeviceEvent::NotKnown:
        return {DialogWords::tr("只应答已知设备，未应答"), {}, std::nullopt};
    default:
        // The other kinds take their words from the status stored in the event, which the cases
        // above ignore.
        return statusCell(event.status);
    }
}

QString isoTime(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const int offset = time.offsetFromUtc();
    // For -03:30 the offset is -12600 seconds, so minutes is 210, written as 03 and 30. The sign
    // comes from the offset itself, so -00:30 keeps its minus.
    const int minutes = std::abs(offset) / 60;
    return time.toString("yyyy-MM-dd'T'HH:mm:ss") + (offset < 0 ? '-' : '+') +
           QString("%1:%2")
               .arg(minutes / 60, 2, 10, QChar('0'))
               .arg(minutes % 60, 2, 10, QChar('0'));
}

QByteArray recordCsv(const QList<DeviceEvent> &events)
{
    QString text = "time,mac,name,event,address,detail\r\n";
    for (const DeviceEvent &event : events) {
        // The order must match the header above. The key is used here, not eventName, whose words
        // change with the translation.
        const QStringList cells = {isoTime(event.time),
                                   dhcp::hardwareAddressText(event.chaddr),
                                   event.name,
                                   eventKey(event.kind),
                                   event.address.isNull() ? QString() : event.address.toString(),
                                   eventDetail(event).text};
        QStringList written;
        for (const QString &each : cells)
            written.append(cell(each));
        text += written.join(',') + "\r\n";
    }
    return byteOrderMark + text.toUtf8();
}
