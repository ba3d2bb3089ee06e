#ifndef WINDOW_SERVERSOCKET_H
#define WINDOW_SERVERSOCKET_H

#include <QHostAddress>
#include <QString>

QT_BEGIN_NAMESPACE
class QUdpSocket;
QT_END_NAMESPACE

// Binds the DHCP server socket so that it hears the clients of the chosen
// local address, and only those. On failure the socket is left unbound and
// error says why.
bool bindServerSocket(QUdpSocket *socket, const QHostAddress &address, quint16 port,
                      QString &error);

#endif // WINDOW_SERVERSOCKET_H
