#include "serversocket.h"

#include <QNetworkInterface>

QNetworkInterface interfaceNamed(const QString &name)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (networkInterface.humanReadableName() == name)
            return networkInterface;
    }
    return {};
}

Problem bindProblem(QAbstractSocket::SocketError error, const QString &detail)
{
    // The causes an operator meets most; the system's own words go into the
    // tool tip.
    switch (error) {
    case QAbstractSocket::AddressInUseError:
        return {Words::tr("端口已被占用"), detail}; // another DHCP server holds it
    case QAbstractSocket::SocketAccessError:
        // needs root, or cap_net_bind_service on netvane-bind
        return {Words::tr("没有权限"), detail};
    case QAbstractSocket::SocketAddressNotAvailableError:
        return {Words::tr("网卡已无此地址"), detail};
    default:
        return {Words::tr("系统错误"), detail};
    }
}
