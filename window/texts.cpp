#include "texts.h"

#include "dhcp/dhcpmessage.h"

#include "server/problem.h"

#include <QStringList>

namespace {

// What a BOOTP device's row says of it while it is looked for, and after.
constexpr char useAwaited[] =
    QT_TRANSLATE_NOOP("netVane", "BOOTP没有确认：设备在网络上使用此地址后，此行变为绿色。");
constexpr char useNotSeen[] = QT_TRANSLATE_NOOP(
    "netVane", "BOOTP没有确认：10秒内未见设备使用此地址。设备再次请求时会再次得到此地址。");

QString offered(const RowStatus &status)
{
    return Words::tr("Set IP:") + status.address.toString();
}

// The address another server gave or offered, or the one the device chose.
QString addressOrUnknown(const QHostAddress &address)
{
    return address.isNull() ? "?" : address.toString();
}

// Another server's answer: the address the device took fits the cell; which
// server, and what to do, the tool tip says.
Shown takenElsewhere(const RowStatus &status, const QString &what)
{
    return {
        status.address.isNull() ? Words::tr("另一服务器")
                                : Words::tr("他处：%1").arg(status.address.toString()),
        //: %1 is a sentence of what the other server did; this one follows it.
        Words::tr("%1请关闭那台服务器的DHCP服务，或把它移出这个网络，再让设备重新请求。").arg(what),
        Qt::red};
}

// A size in bytes as the operator reads it: 812 B, 40.2 KB, 31.5 MB.
QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QString("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
    return QString("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
}

// Why a transfer failed, in a few words for the cell.
QString failureText(const tftp::Transfer &transfer)
{
    switch (transfer.failure) {
    case tftp::Transfer::NoSuchFile:
        return Words::tr("没有此文件");
    case tftp::Transfer::NotAllowed:
        return Words::tr("不在文件夹中");
    case tftp::Transfer::WriteRefused:
        return Words::tr("不接受写入");
    case tftp::Transfer::ClientError:
        //: %1 is the device's own error message, as it sent it.
        return Words::tr("设备报错：%1").arg(transfer.detail);
    case tftp::Transfer::TimedOut:
        return Words::tr("设备不再应答");
    case tftp::Transfer::ReadError:
        return Words::tr("无法读取文件");
    case tftp::Transfer::Busy:
        return Words::tr("服务器正忙");
    default:
        return Words::tr("已中止");
    }
}

// A transfer of a boot file by TFTP: what, how far, how it ended.
Shown transferCell(const RowStatus &status)
{
    const tftp::Transfer &transfer = status.transfer;
    const QString seconds = QString::number(double(transfer.elapsedMs) / 1000, 'f', 1);
    switch (status.kind) {
    case RowStatus::Fetching: {
        const QString part = transfer.size > 0
                                 ? QString("%1%").arg(transfer.sent * 100 / transfer.size)
                                 : sizeText(transfer.sent);
        return {Words::tr("TFTP：%1 %2").arg(transfer.file, part),

                Words::tr("%1 正在获取 %2：已传 %3")
                    .arg(status.address.toString(), transfer.file, sizeText(transfer.sent)),
                Qt::black};
    }
    case RowStatus::Fetched:
        return {Words::tr("%1 %2 %3秒").arg(transfer.file, sizeText(transfer.sent), seconds),
                // One arg() for all: the name came from the network, and a "%3" in
                // it must stay as it is.
                Words::tr("%1 已获取 %2（%3 字节，%4 秒）")
                    .arg(status.address.toString(), transfer.file, QString::number(transfer.sent),
                         seconds),
                Qt::darkGreen};
    default: {
        // The operator's words first; the system's, when they say more, after.
        const QString why = failureText(transfer);
        const bool more =
            !transfer.detail.isEmpty() && transfer.failure != tftp::Transfer::ClientError;
        return {
            Words::tr("TFTP失败：%1").arg(why),
            Words::tr("%1 获取 %2 失败：%3").arg(status.address.toString(), transfer.file, why) +
                (more ? '\n' + transfer.detail : QString()),
            Qt::red};
    }
    }
}

} // namespace

Shown statusCell(const RowStatus &status)
{
    // The colour and the text say it together; the tool tip says more.
    const QString address = status.address.toString();
    const QString mac = dhcp::hardwareAddressText(status.hardwareAddress);
    const QString server = status.server.toString();
    switch (status.kind) {
    case RowStatus::Blank:
        return {};
    case RowStatus::Offered: {
        QStringList notes;
        if (!status.words.isEmpty())
            notes.append(Words::tr("未能检测此地址：%1").arg(status.words));
        // Nothing acknowledges a BOOTREPLY.
        if (status.note != RowStatus::NoNote)
            notes.append(Words::tr(status.note == RowStatus::Awaited ? useAwaited : useNotSeen));
        return {offered(status), notes.join('\n'), Qt::black};
    }
    case RowStatus::Acknowledged:
        return {offered(status), {}, Qt::darkGreen};
    case RowStatus::SeenInUse:
        return {offered(status), Words::tr("设备 %1 已在网络上使用 %2").arg(mac, address),
                Qt::darkGreen};
    case RowStatus::Checking:
        return {Words::tr("检测地址..."),
                Words::tr("正在查看网络上是否已有设备使用 %1").arg(address), Qt::black};
    case RowStatus::BadAddressText:
        return {Words::tr("请输入正确IP"), {}, Qt::red};
    case RowStatus::BadNetmaskText:
        return {Words::tr("请输入正确netmask"), {}, Qt::red};
    case RowStatus::Taken:
        return {Words::tr("地址已被占用"), Words::tr("%1 已被网络上的 %2 使用").arg(address, mac),
                Qt::red};
    case RowStatus::OwnAddress:
        return {Words::tr("地址已被本机占用"),
                Words::tr("%1 是本机 %2 上的地址").arg(address, status.words), Qt::red};
    case RowStatus::HeldByRow: {
        // The other device by its name, when it has one.
        const QString name = dhcp::shownClientText(status.words.toUtf8());
        const QString holder = name.isEmpty() ? mac : QString("%1 (%2)").arg(name, mac);
        // The cell has no room for a hardware address beside the words.
        // A remembered device is named by the host name it sent.
        return {Words::tr("地址已分配给其他设备"),

                Words::tr("%1 已分配给设备 %2：两台设备不能使用同一地址。请输入另一个地址。")
                    .arg(address, holder),
                Qt::red};
    }
    case RowStatus::LinkAway:
        // What the window said of the link when the row was set.
        return {Words::tr("网卡不可用"), status.words + '\n' + Words::tr("网卡恢复后请再设置此行"),
                Qt::red};
    case RowStatus::Declined:
        return {Words::tr("地址冲突"),
                Words::tr("设备 %1 发现 %2 已被网络上的其他设备使用，拒绝了它。请输入另一个地址。")
                    .arg(mac, address),
                Qt::red};
    case RowStatus::Released:
        return {Words::tr("设备已释放地址"),
                Words::tr("设备交还了 %1；它再次请求时仍会得到此地址。").arg(address), Qt::black};
    case RowStatus::NotSent:
        return {Words::tr("回复未能发出"), status.words, Qt::red};
    case RowStatus::AskedOther:
        return {Words::tr("已拒绝另一地址"),
                Words::tr("设备 %1 请求的是 %2，不是此行的地址，本工具已拒绝（DHCPNAK）。"
                          "设备重新请求时会得到此行的地址。")
                    .arg(mac, address),
                Qt::black};
    case RowStatus::AskedInOurName:
        return takenElsewhere(
            status,
            Words::tr("设备 %1 以本工具的服务器标识 %2 请求地址 %3，而本工具并未提供此地址："
                      "可能有另一DHCP服务器在以本工具的名义应答。本工具已拒绝这次请求（DHCPNAK）。")
                .arg(mac, server, address));
    case RowStatus::ChoseOtherServer:
        return takenElsewhere(
            status, Words::tr("设备选择了另一DHCP服务器 %1 提供的地址 %2，本工具不应答这次请求。")
                        .arg(server, addressOrUnknown(status.address)));
    case RowStatus::OfferedElsewhere:
        return takenElsewhere(status, Words::tr("另一DHCP服务器 %1 向设备 %2 提供了地址 %3。")
                                          .arg(server, mac, addressOrUnknown(status.address)));
    case RowStatus::GivenElsewhere:
        return takenElsewhere(status, Words::tr("设备 %1 从另一DHCP服务器 %2 得到了地址 %3。")
                                          .arg(mac, server, addressOrUnknown(status.address)));
    case RowStatus::RefusedElsewhere:
        return {Words::tr("另一服务器拒绝"),
                Words::tr("另一DHCP服务器 %1 拒绝了设备 %2 的请求（DHCPNAK），设备会重新请求地址。")
                    .arg(server, mac),
                Qt::red};
    case RowStatus::Fetching:
    case RowStatus::Fetched:
    case RowStatus::FetchFailed:
        return transferCell(status);
    }
    return {};
}

QString addressToolTip(const Device::Record &record)
{
    QStringList lines;
    // The operator's name for it first, then what it says of itself.
    if (!record.name.isEmpty())
        lines.append(Words::tr("已知设备：%1").arg(dhcp::shownClientText(record.name.toUtf8())));
    if (record.bootp)
        lines.append("BOOTP");
    if (!record.description.isEmpty())
        lines.append(record.description);
    return lines.join('\n');
}

Shown otherServersLabel(const QList<OtherServers::Server> &servers)
{
    if (servers.isEmpty())
        return {" ", {}, std::nullopt};
    const QString first = servers.first().source.toString();
    const QString text =
        servers.size() == 1
            ? Words::tr("另一DHCP服务器：%1").arg(first)
            : Words::tr("另一DHCP服务器：%1 等%2个").arg(first, QString::number(servers.size()));
    // The newest first, each with what it last said.
    QStringList lines;
    for (const OtherServers::Server &server : servers) {
        const dhcp::ServerReply &reply = server.reply;
        const QString kind = reply.type == dhcp::dhcpOffer ? "DHCPOFFER"
                             : reply.type == dhcp::dhcpAck ? "DHCPACK"
                             : reply.type == dhcp::dhcpNak ? "DHCPNAK"
                                                           : "BOOTREPLY";
        QString line = server.source.toString();
        if (!reply.server.isNull() && reply.server != server.source)
            //: After a server's address in the tool tip: the identifier it named.
            line += Words::tr("（服务器标识 %1）").arg(reply.server.toString());
        //: After a server's address: the kind of its reply, to a hardware address.
        line += Words::tr("：%1 给 %2").arg(kind, dhcp::hardwareAddressText(reply.chaddr));
        if (!reply.yiaddr.isNull())
            //: At the end of that line: the address the reply gave.
            line += Words::tr("，地址 %1").arg(reply.yiaddr.toString());
        lines.append(line);
    }
    lines.append(Words::tr(
        "设备可能接受它的地址而不是这里设置的地址。请关闭它的DHCP服务，或把它移出这个网络。"));
    return {text, lines.join('\n'), std::nullopt};
}
