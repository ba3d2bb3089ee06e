#ifndef SERVER_TFTP_H
#define SERVER_TFTP_H

// TFTP as plain rules with no socket: what a request to port 69 asks for
// (RFC 1350) and which of its options are taken (RFC 2347, 2348, 2349,
// 7440), where a file name may lead inside the boot folder, and one read
// transfer as a state machine that is told the time and hands its packets
// to a sink, so that a table can try every rule without a network.
// TftpServer (tftpserver.h) puts them on the link.

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QFile;
class QIODevice;
QT_END_NAMESPACE

namespace tftp {

constexpr quint16 serverPort = 69;

// The first two bytes of every packet (RFC 1350; the OACK from RFC 2347).
enum Opcode : quint16
{
    ReadRequest = 1,
    WriteRequest = 2,
    Data = 3,
    Acknowledgment = 4,
    Error = 5,
    OptionAcknowledgment = 6
};

// The codes of an ERROR (RFC 1350; 8 from RFC 2347).
enum ErrorCode : quint16
{
    NotDefined = 0,
    FileNotFound = 1,
    AccessViolation = 2,
    DiskFull = 3,
    IllegalOperation = 4,
    UnknownTransferId = 5,
    FileExists = 6,
    NoSuchUser = 7,
    OptionsRefused = 8
};

// Opcode and block number of a DATA or an ACK; opcode and code of an ERROR.
constexpr int headerLength = 4;
constexpr int defaultBlockSize = 512; // RFC 1350, and whenever blksize is not taken
// RFC 2348's range of blksize.
constexpr int minBlockSize = 8;
constexpr int maxBlockSize = 65464;
// What a DATA adds to its block on the link: the IPv4 header (20), the UDP
// header (8) and TFTP's own (4). A block larger than the MTU less these
// would be fragmented, and one lost fragment loses the block.
constexpr int packetOverhead = 20 + 8 + headerLength;
// RFC 2349's range of timeout, in seconds.
constexpr int minTimeoutSeconds = 1;
constexpr int maxTimeoutSeconds = 255;
// RFC 7440 allows 65535 blocks in a window. More than 64 gain nothing on a
// bench link, and a lost block costs the whole window again; the window is
// also kept within what the socket's send buffer takes at once.
constexpr int maxWindowSize = 64;
constexpr int maxWindowBytes = 128 * 1024;
// Without a timeout option a window is sent again after a second, and given
// up after as many sends without an answer.
constexpr int defaultTimeoutMs = 1000;
constexpr int maxTries = 5;
// Transfers at once, and of one client address; a request beyond them is
// answered busy. The one bound keeps a host on the link from taking every
// place with requests it never answers.
constexpr int maxTransfers = 64;
constexpr int maxTransfersPerClient = 8;

enum class Mode
{
    Octet,
    NetAscii
};

// One option of a request: the name in lower case, the value as sent.
struct Option
{
    QByteArray name;
    QByteArray value;
};

// A read or write request as the client sent it.
struct Request
{
    bool isWrite = false;
    QByteArray file; // the name up to its NUL, a trailing 0xFF dropped
    Mode mode = Mode::Octet;
    QList<Option> options; // in the order asked
};

// What a datagram to port 69 is: a request; one that cannot be read (it is
// answered with ERROR 4 and `problem`); or anything else (never answered,
// so that no packet of another server or a stray ERROR starts an exchange).
struct Incoming
{
    enum Kind
    {
        Ignored,
        Malformed,
        Valid
    } kind = Ignored;
    Request request;
    QByteArray problem;
};
Incoming readRequest(QByteArrayView datagram);

// What the server takes of the options asked: the values it goes by, and
// the OACK that says so, with only the options it took, in the order
// asked (empty when it took none: then the transfer starts as RFC 1350's).
struct Negotiated
{
    int blockSize = defaultBlockSize;
    int windowSize = 1;
    int timeoutMs = defaultTimeoutMs;
    QByteArray optionAck;
};
// `largestBlock`: the largest block the link carries whole (largestBlockFor);
// `fileSize`: the size tsize answers, -1 when it is not known (netascii).
Negotiated negotiate(const QList<Option> &asked, int largestBlock, qint64 fileSize);

// The largest blksize for a link of this MTU: MTU less packetOverhead,
// within RFC 2348's range; 0 or less, as an unknown MTU, is taken as 1500.
int largestBlockFor(int mtu);

QByteArray errorPacket(ErrorCode code, const QByteArray &message);

// The path inside the boot folder that a requested name stands for, or
// nothing when it may not be served: empty, on a drive or another machine
// ("C:\x", "\\server\x"), with a ".." among its parts or a NUL inside. A
// name from the root ("/x") is taken from the folder's root. A trailing
// NUL or 0xFF is not part of the name (clients send them); '\' separates
// parts as '/' does (PXE ROMs send them). The name is read as UTF-8.
std::optional<QString> pathInFolder(QByteArrayView name);

// The name as asked, as plain text to show: a trailing NUL or 0xFF dropped,
// controls replaced (dhcp::shownClientText).
QString shownName(QByteArrayView name);

// What a transfer is now, as the engine shows it in the device's row.
struct Transfer
{
    quint64 id = 0;      // one per request, from 1
    QHostAddress client; // the requester
    quint16 clientPort = 0;
    QString file;         // the name as asked (shownName)
    qint64 size = -1;     // bytes, when known
    qint64 sent = 0;      // bytes the client acknowledged
    qint64 elapsedMs = 0; // since the request
    enum State
    {
        Running,
        Done,
        Failed
    } state = Running;
    enum Failure
    {
        NoFailure,
        NoSuchFile,   // ERROR 1 to the client
        NotAllowed,   // outside the folder, not a regular file, unreadable: ERROR 2
        WriteRefused, // a write request: ERROR 2
        ClientError,  // the client's ERROR; detail holds its message
        TimedOut,     // no answer after maxTries sends
        ReadError,    // the file could not be read on: ERROR 0
        Busy,         // as many transfers as the server takes run already: ERROR 0
        Stopped       // the server stopped (TftpServer::stop)
    } failure = NoFailure;
    QString detail; // the client's own error message (as plain text), or the system's words
};

// The ERROR a refused request is answered with.
QByteArray refusal(Transfer::Failure failure);

// A file inside the boot folder, opened for reading, or why not.
struct OpenedFile
{
    std::unique_ptr<QFile> file;
    qint64 size = -1;
    Transfer::Failure failure = Transfer::NoFailure;
    QString detail; // the system's words, or why the name was refused
};
// Opens what `name` asks for inside `folder`: a regular file whose real
// path, symbolic links followed, lies inside the folder's own, checked
// again on what was opened, so that a file swapped after the check cannot
// be served in its place (tftpfile.h).
OpenedFile openInFolder(const QString &folder, QByteArrayView name);

// Where a transfer's bytes come from.
class Source
{
public:
    virtual ~Source() = default;
    // Up to `size` (at least 2) bytes of what is sent next into `into`:
    // their number, 0 at the end, -1 when it cannot be read (errorString).
    virtual qint64 read(char *into, qint64 size) = 0;
    virtual QString errorString() const = 0;
};

// A file as it is (octet), or as netascii: every LF sent as CR LF, every
// CR as CR NUL (RFC 764, which RFC 1350 refers to).
class FileSource : public Source
{
public:
    FileSource(QIODevice *device, Mode mode);
    qint64 read(char *into, qint64 size) override;
    QString errorString() const override;

private:
    QIODevice *device;
    Mode mode;
    std::vector<char> raw;
};

// Where a transfer's packets go.
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void send(const char *data, qsizetype size) = 0;
};

// One read transfer, from the request on: the OACK first when options were
// taken, and nothing more until the client's ACK 0; else DATA 1 alone. Then
// a window of blocks at a time (one without windowsize), the next only
// after an ACK inside the window, which moves the window to the block after
// it. A duplicate or older ACK is ignored: sending again on one would make
// every later block go twice (RFC 1123's Sorcerer's Apprentice). Block
// numbers wrap from 65535 to 0. The last block is shorter than the block
// size, of 0 bytes when the size is a multiple of it; its ACK ends the
// transfer. Without an answer within the timeout, what is unacknowledged
// goes again, up to maxTries sends; then it fails, timed out. An ERROR from
// the client ends it with the client's message. Times in milliseconds of
// any clock that only goes forward.
class Sender
{
public:
    Sender(const Negotiated &negotiated, Source &source, int tries = maxTries);

    void start(qint64 now, Sink &sink);
    // A datagram from the client.
    void receive(QByteArrayView datagram, qint64 now, Sink &sink);
    // Sends again, or gives up, once the deadline has passed.
    void tick(qint64 now, Sink &sink);

    // Until the client answered, the request may be anyone's, from any
    // address: the long timeout it asked for waits only once it has.
    qint64 deadline() const
    {
        return sentAt +
               (heard ? settings.timeoutMs : std::min(settings.timeoutMs, defaultTimeoutMs));
    }
    Transfer::State state() const { return stateNow; }
    Transfer::Failure failure() const { return failed; }
    const QString &detail() const { return why; }
    qint64 acknowledgedBytes() const { return acknowledged; }

private:
    bool fillTo(qint64 end); // the bytes of the stream up to `end` in the buffer, or the end
    void sendWindow(qint64 now, Sink &sink);
    void fail(Transfer::Failure failure, const QString &detail);

    Negotiated settings;
    Source &source;
    int tries;

    Transfer::State stateNow = Transfer::Running;
    Transfer::Failure failed = Transfer::NoFailure;
    QString why;
    bool awaitingOptionAck = false;
    bool heard = false; // an ACK of what was sent came

    // Blocks are counted from 1 without wrapping; the wire carries the
    // count modulo 65536.
    qint64 windowStart = 1; // the first block not acknowledged
    qint64 sentUpTo = 0;    // the last block sent
    qint64 lastBlock = -1;  // the final block, once it is known
    qint64 streamEnd = -1;  // and the byte after it
    qint64 acknowledged = 0;
    qint64 sentAt = 0;
    int sends = 0; // of what is unacknowledged now

    // The stream from byte `bufferStart` on: buffer[head, tail) holds it.
    std::vector<char> buffer;
    qint64 bufferStart = 0;
    qsizetype head = 0;
    qsizetype tail = 0;
    bool atEnd = false;
    std::vector<char> packet;
};

} // namespace tftp

#endif // SERVER_TFTP_H
