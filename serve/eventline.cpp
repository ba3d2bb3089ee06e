/*
 * Turns one recorded event into one line of output, as space-separated text or as a compact JSON
 * object. Both forms take their words from eventDetail and share the address helper; a missing
 * value is a dash in text and null in JSON. The line end is left to the caller.
 */
#include "eventline.h"

#include "dhcp/dhcpmessage.h"
#include "window/recordtexts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

// The words of a line: what came from the network or from a file keeps no
// line end or other control character that would split it or mislead a
// terminal.
QString oneLine(const QString &text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text)
        line += c.category() == QChar::Other_Control ? QChar(' ') : c;
    // The loop turns "a\r\nb" into "a" and "b" with two spaces between; this leaves one, and trims
    // the ends.
    return line.simplified();
}

// Without the dash an empty field would vanish between the spaces, and a script would read the
// next field in its place.
QString orDash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString addressOf(const DeviceEvent &event)
{
    return event.address.isNull() ? QString() : event.address.toString();
}

bool isTransfer(DeviceEvent::Kind kind)
{
    return kind == DeviceEvent::TransferStarted || kind == DeviceEvent::TransferDone ||
           kind == DeviceEvent::TransferFailed;
}

} // namespace

QByteArray eventText(const DeviceEvent &event)
{
    const Shown detail = eventDetail(event);
    QStringList fields = {isoTime(event.time), eventKey(event.kind),
                          orDash(dhcp::hardwareAddressText(event.chaddr)), orDash(addressOf(event)),
                          orDash(oneLine(event.name))};
    // The row's "Set IP:" and the address says no more than the address.
    const bool restates = event.kind == DeviceEvent::Offered ||
                          event.kind == DeviceEvent::Acknowledged ||
                          event.kind == DeviceEvent::InUse;
    // Text "A" and tool tip "B" give "(A: B)"; an Offered event gives "(B)", or no brackets when
    // the tip is blank too.
    QStringList said;
    for (const QString &words : {restates ? QString() : detail.text, detail.toolTip}) {
        if (!oneLine(words).isEmpty())
            said.append(oneLine(words));
    }
    if (!said.isEmpty())
        fields.append('(' + said.join(": ") + ')');
    return fields.join(' ').toUtf8();
}

QByteArray eventJson(const DeviceEvent &event)
{
    const Shown detail = eventDetail(event);
    const auto orNull = [](const QString &text) {
        return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
    };
    // Control characters may stay in these values: the JSON writer escapes them, so the object is
    // still one line.
    QJsonObject object{{"time", isoTime(event.time)},
                       {"event", eventKey(event.kind)},
                       {"mac", orNull(dhcp::hardwareAddressText(event.chaddr))},
                       {"address", orNull(addressOf(event))},
                       {"name", orNull(event.name)},
                       {"detail", orNull(detail.text.trimmed())},
                       {"why", orNull(detail.toolTip)}};
    if (isTransfer(event.kind)) {
        object.insert("file", event.status.transfer.file);
        object.insert("bytes", double(event.status.transfer.sent));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
