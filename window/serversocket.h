#ifndef WINDOW_SERVERSOCKET_H
#define WINDOW_SERVERSOCKET_H

#include <QAbstractSocket>
#include <QHostAddress>
#include <QString>

QT_BEGIN_NAMESPACE
class QUdpSocket;
QT_END_NAMESPACE

// Why a bind failed: the socket's own error where it was the socket that
// failed (UnknownSocketError otherwise), and a text that says it in full.
struct BindFailure
{
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString text;
};

// Binds the DHCP server socket so that it hears the clients of the chosen
// local address, and only those. On failure the socket is left unbound.
bool bindServerSocket(QUdpSocket *socket, const QHostAddress &address, quint16 port,
                      BindFailure &failure);

#endif // WINDOW_SERVERSOCKET_H
