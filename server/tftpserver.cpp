#include "tftpserver.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {

// How often the transfers' deadlines are looked at: a packet is sent again
// at most this much later than its timeout.
constexpr int deadlineLookMs = 50;
// A transfer that goes on is told at most this often.
constexpr qint64 progressIntervalMs = 250;
// Datagrams one look at a transfer's socket takes before the event loop
// goes on to the other sockets and the window.
constexpr int datagramsPerLook = 64;
// How long one look at a transfer may wait for its client's next answer.
constexpr qint64 sliceMs = 10;
// Room for any request (RFC 2347 keeps one within 512 bytes) and any ACK
// or ERROR; what is longer is cut.
constexpr qsizetype datagramRoom = 2048;

Problem cannotOpen(const QString &reason, const QString &detail)
{
    return {Words::tr("无法打开端口69：%1").arg(reason), detail};
}

} // namespace

// Packets of one transfer go out of its own socket, to its client alone.
class TftpServer::SocketSink : public tftp::Sink
{
public:
    explicit SocketSink(qintptr socket) : socket(socket) {}
    void send(const char *data, qsizetype size) override
    {
        sendOnTransferSocket(socket, data, size);
    }

private:
    qintptr socket;
};

struct TftpServer::Running
{
    Running(qintptr socket, tftp::OpenedFile &opened, tftp::Mode mode,
            const tftp::Negotiated &negotiated)
        : socket(socket), file(std::move(opened.file)), source(file.get(), mode),
          sender(negotiated, source), sink(socket)
    {}
    // The notifier may be the one whose signal runs now, or a slot of
    // transferChanged may have ended the server in it: it goes later.
    ~Running()
    {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        closeTransferSocket(socket);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    qintptr socket;
    std::unique_ptr<QFile> file;
    tftp::FileSource source;
    tftp::Sender sender;
    SocketSink sink;
    QSocketNotifier *notifier = nullptr;
    tftp::Transfer shown;
    qint64 startedAt = 0;
    qint64 toldAt = 0;
    qint64 toldSent = -1;
    int toldPercent = -1;
    bool heard = false; // the client has sent to the transfer's port
    bool ended = false;
};

TftpServer::TftpServer(QObject *parent) : QObject(parent), datagram(datagramRoom)
{
    clock.start();
    socket = new QUdpSocket(this);
    connect(socket, &QIODevice::readyRead, this, &TftpServer::readRequests);
    deadlines = new QTimer(this);
    deadlines->setInterval(deadlineLookMs);
    connect(deadlines, &QTimer::timeout, this, &TftpServer::lookAtDeadlines);
}

TftpServer::~TftpServer()
{
    // Nothing is told any more; the sockets and files close.
    transfers.clear();
}

Problem TftpServer::listen(const ServerLink &chosenLink, const QString &bootFolder)
{
    if (isListening() || !transfers.empty())
        stop();
    const QFileInfo root(bootFolder);
    if (!root.isDir() || !root.isReadable())
        return {Words::tr("无法读取启动文件夹"),
                QString("%1 is not a folder that can be read").arg(bootFolder)};
    const QNetworkInterface chosen = interfaceNamed(chosenLink.interfaceName);
    if (!chosen.isValid())
        return cannotOpen(Words::tr("网卡已断开"),
                          QString("there is no interface %1").arg(chosenLink.interfaceName));
    if (const Problem problem =
            bindServerSocket(socket, chosen, chosenLink.address, tftp::serverPort))
        return cannotOpen(problem.message, problem.detail);
    link = chosenLink;
    link.interfaceIndex = chosen.index();
    folder = bootFolder;
    largestBlock = tftp::largestBlockFor(chosen.maximumTransmissionUnit());
    qDebug() << "tftp: serving" << folder << "on" << link.address.toString() << "blocks up to"
             << largestBlock;
    return {};
}

void TftpServer::setFolder(const QString &bootFolder)
{
    folder = bootFolder;
}

void TftpServer::stop()
{
    socket->abort();
    deadlines->stop();
    const qint64 time = now();
    // Taken out first: a slot of transferChanged may call in again.
    const std::vector<std::unique_ptr<Running>> ending = std::move(transfers);
    transfers.clear();
    for (const std::unique_ptr<Running> &running : ending) {
        if (running->ended)
            continue;
        const QByteArray packet = tftp::refusal(tftp::Transfer::Stopped);
        running->sink.send(packet.constData(), packet.size());
        running->ended = true;
        running->shown.state = tftp::Transfer::Failed;
        running->shown.failure = tftp::Transfer::Stopped;
        running->shown.sent = running->sender.acknowledgedBytes();
        running->shown.elapsedMs = time - running->startedAt;
        emit transferChanged(running->shown);
    }
}

bool TftpServer::isListening() const
{
    return socket->state() == QAbstractSocket::BoundState;
}

void TftpServer::readRequests()
{
    for (int i = 0; i < maxDatagramsPerCall && socket->hasPendingDatagrams(); ++i) {
        QHostAddress client;
        quint16 clientPort = 0;
        const qint64 size =
            socket->readDatagram(datagram.data(), qint64(datagram.size()), &client, &clientPort);
        if (size < 0)
            break;
        // Nobody could be answered there.
        if (clientPort == 0 || client.protocol() != QAbstractSocket::IPv4Protocol ||
            client.isBroadcast() || client.isMulticast() || client.isNull())
            continue;
        answer(client, clientPort, QByteArrayView(datagram.data(), size));
    }
}

void TftpServer::answer(const QHostAddress &client, quint16 clientPort, QByteArrayView asked)
{
    const tftp::Incoming incoming = tftp::readRequest(asked);
    if (incoming.kind == tftp::Incoming::Ignored)
        return;
    if (incoming.kind == tftp::Incoming::Malformed) {
        qDebug() << "tftp: malformed request from" << client.toString() << incoming.problem;
        sendOnce(client, clientPort, tftp::errorPacket(tftp::IllegalOperation, incoming.problem));
        return;
    }
    const tftp::Request &request = incoming.request;
    // A request sent again before the client heard the answer belongs to the
    // transfer that answers it already.
    const bool again =
        std::any_of(transfers.cbegin(), transfers.cend(), [&](const std::unique_ptr<Running> &r) {
            return !r->heard && !r->ended && r->shown.clientPort == clientPort &&
                   r->shown.client == client;
        });
    if (again)
        return;

    tftp::Transfer transfer;
    transfer.id = ++lastId;
    transfer.client = client;
    transfer.clientPort = clientPort;
    transfer.file = tftp::shownName(request.file);
    qDebug() << "tftp: request" << transfer.id << "from" << client.toString() << transfer.file;
    if (request.isWrite)
        return refuse(transfer, tftp::Transfer::WriteRefused, "write requests are refused");
    const auto fromClient =
        std::count_if(transfers.cbegin(), transfers.cend(), [&](const std::unique_ptr<Running> &r) {
            return !r->ended && r->shown.client == client;
        });
    if (fromClient >= tftp::maxTransfersPerClient)
        return refuse(
            transfer, tftp::Transfer::Busy,
            QString("%1 transfers of %2 run already").arg(fromClient).arg(client.toString()));
    if (transfers.size() >= size_t(tftp::maxTransfers))
        return refuse(transfer, tftp::Transfer::Busy,
                      QString("%1 transfers run already").arg(transfers.size()));
    tftp::OpenedFile opened = tftp::openInFolder(folder, request.file);
    if (opened.failure != tftp::Transfer::NoFailure)
        return refuse(transfer, opened.failure, opened.detail);

    Problem problem;
    const qintptr fd = openTransferSocket(link, client, clientPort, problem);
    if (fd < 0) {
        qWarning() << "tftp: no socket for a transfer:" << problem.detail;
        return;
    }
    // What netascii sends is longer than the file, by as much as it holds
    // line ends: not known before it is sent.
    const bool octet = request.mode == tftp::Mode::Octet;
    transfer.size = octet ? opened.size : -1;
    const tftp::Negotiated negotiated =
        tftp::negotiate(request.options, largestBlock, transfer.size);
    auto running = std::make_unique<Running>(fd, opened, request.mode, negotiated);
    Running *started = running.get();
    started->shown = transfer;
    started->startedAt = now();
    started->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(started->notifier, &QSocketNotifier::activated, this,
            [this, started] { serve(started); });
    transfers.push_back(std::move(running));
    started->sender.start(started->startedAt, started->sink);
    if (tell(*started, started->startedAt))
        forgetEnded();
    if (!deadlines->isActive())
        deadlines->start();
}

void TftpServer::sendOnce(const QHostAddress &client, quint16 clientPort, const QByteArray &packet)
{
    // From a port of its own, as a transfer would answer.
    Problem problem;
    const qintptr fd = openTransferSocket(link, client, clientPort, problem);
    if (fd < 0) {
        qWarning() << "tftp: no socket to answer from:" << problem.detail;
        return;
    }
    sendOnTransferSocket(fd, packet.constData(), packet.size());
    closeTransferSocket(fd);
}

void TftpServer::refuse(tftp::Transfer transfer, tftp::Transfer::Failure failure,
                        const QString &detail)
{
    qDebug() << "tftp: refused" << transfer.id << detail;
    sendOnce(transfer.client, transfer.clientPort, tftp::refusal(failure));
    transfer.state = tftp::Transfer::Failed;
    transfer.failure = failure;
    transfer.detail = detail;
    emit transferChanged(transfer);
}

void TftpServer::serve(Running *running)
{
    if (running->ended)
        return;
    // A client on the bench answers within a fraction of a millisecond: its
    // next ACK is waited for here, for a slice at most, rather than through
    // a round of the event loop for every block, which costs a client that
    // asks for one block at a time (iPXE) a tenth of its speed. Nothing is
    // told meanwhile, so nothing can end the transfer under this loop; the
    // window and the other sockets wait a slice at most.
    QElapsedTimer slice;
    slice.start();
    qint64 time = now();
    for (;;) {
        for (int i = 0; i < datagramsPerLook; ++i) {
            const qint64 size =
                receiveOnTransferSocket(running->socket, datagram.data(), qint64(datagram.size()));
            if (size < 0)
                break;
            running->heard = true;
            running->sender.receive(QByteArrayView(datagram.data(), size), time, running->sink);
            if (running->sender.state() != tftp::Transfer::Running)
                break;
        }
        const qint64 left = sliceMs - slice.elapsed();
        if (running->sender.state() != tftp::Transfer::Running || left <= 0 ||
            !waitOnTransferSocket(running->socket, int(left)))
            break;
        time = now();
    }
    if (tell(*running, time))
        forgetEnded();
}

void TftpServer::lookAtDeadlines()
{
    const qint64 time = now();
    // By index: a slot of transferChanged may stop the server meanwhile.
    for (size_t i = 0; i < transfers.size(); ++i) {
        Running &running = *transfers[i];
        if (running.ended)
            continue;
        running.sender.tick(time, running.sink);
        tell(running, time);
    }
    forgetEnded();
}

bool TftpServer::tell(Running &running, qint64 time)
{
    tftp::Transfer &shown = running.shown;
    const tftp::Sender &sender = running.sender;
    shown.sent = sender.acknowledgedBytes();
    shown.elapsedMs = time - running.startedAt;
    shown.state = sender.state();
    if (shown.state != tftp::Transfer::Running) {
        running.ended = true;
        shown.failure = sender.failure();
        shown.detail = sender.detail();
        if (shown.state == tftp::Transfer::Done)
            shown.size = shown.sent;
        qDebug() << "tftp: transfer" << shown.id
                 << (shown.state == tftp::Transfer::Done ? "done" : "failed") << shown.sent
                 << "bytes in" << shown.elapsedMs << "ms" << shown.detail;
        emit transferChanged(shown);
        return true;
    }
    const int percent = shown.size > 0 ? int(shown.sent * 100 / shown.size) : -1;
    const bool first = running.toldSent < 0;
    const bool news = shown.sent != running.toldSent &&
                      time - running.toldAt >= progressIntervalMs &&
                      (percent < 0 || percent != running.toldPercent);
    if (first || news) {
        running.toldAt = time;
        running.toldSent = shown.sent;
        running.toldPercent = percent;
        emit transferChanged(shown);
    }
    return false;
}

void TftpServer::forgetEnded()
{
    transfers.erase(std::remove_if(transfers.begin(), transfers.end(),
                                   [](const std::unique_ptr<Running> &r) { return r->ended; }),
                    transfers.end());
    if (transfers.empty())
        deadlines->stop();
}
