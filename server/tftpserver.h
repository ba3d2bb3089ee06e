#ifndef SERVER_TFTPSERVER_H
#define SERVER_TFTPSERVER_H

// The TFTP server of the boot folder: port 69 on the chosen link, each
// transfer on a socket of its own, read-only, what is decided by the rules
// of tftp.h.

#include "problem.h"
#include "serversocket.h"
#include "tftp.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QTimer;
class QUdpSocket;
QT_END_NAMESPACE

class TftpServer : public QObject
{
    Q_OBJECT

public:
    explicit TftpServer(QObject *parent = nullptr);
    ~TftpServer() override;

    // Opens port 69 on the link (as the engine opens port 67) and serves
    // `folder` read-only: nothing, or why not (the port stays closed). While
    // it listens already, the transfers it had end first (Stopped).
    Problem listen(const ServerLink &link, const QString &folder);
    void setFolder(const QString &folder); // later requests use it
    void stop();                           // closes the port and ends every transfer
    bool isListening() const;

signals:
    // A transfer started, went on (at most a few times a second, and at each
    // whole percent at most once), ended or failed.
    void transferChanged(const tftp::Transfer &transfer);

private:
    struct Running;
    class SocketSink;

    void readRequests();
    void answer(const QHostAddress &client, quint16 clientPort, QByteArrayView datagram);
    void sendOnce(const QHostAddress &client, quint16 clientPort, const QByteArray &packet);
    void refuse(tftp::Transfer transfer, tftp::Transfer::Failure failure, const QString &detail);
    void serve(Running *running);
    void lookAtDeadlines();
    // Tells what became of the transfer when that is news: always when it
    // ends, while it goes on only as transferChanged promises. True when it
    // has ended.
    bool tell(Running &running, qint64 now);
    void forgetEnded();

    qint64 now() const { return clock.elapsed(); }

    QUdpSocket *socket = nullptr;
    QTimer *deadlines = nullptr;
    QElapsedTimer clock;
    ServerLink link;
    QString folder;
    int largestBlock = tftp::defaultBlockSize;
    quint64 lastId = 0;
    std::vector<std::unique_ptr<Running>> transfers;
    std::vector<char> datagram; // what one receive reads into
};

#endif // SERVER_TFTPSERVER_H
