#include "tftp.h"

#include "tftpfile.h"

#include "dhcp/dhcpmessage.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

// What is read from the file at a time, whatever the window: a window of
// one block is still read in chunks.
constexpr qsizetype readChunk = 64 * 1024;
// A number in a request holds at most this many digits, so that none
// overflows (the largest meaningful, 65535 or a file's size, holds fewer).
constexpr qsizetype maxDigits = 18;

quint16 wordAt(QByteArrayView data, qsizetype at)
{
    return quint16((quint8(data[at]) << 8) | quint8(data[at + 1]));
}

void appendWord(QByteArray &to, quint16 value)
{
    to.append(char(value >> 8));
    to.append(char(value & 0xff));
}

// A decimal option value as RFC 2347 writes it: digits only, no sign.
std::optional<qint64> decimal(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The name less one trailing NUL or 0xFF, which some clients send after it.
QByteArrayView withoutTrailer(QByteArrayView name)
{
    if (!name.isEmpty() && (name.back() == '\0' || quint8(name.back()) == 0xff))
        name.chop(1);
    return name;
}

} // namespace

tftp::OpenedFile tftp::refusedFile(Transfer::Failure failure, const QString &detail)
{
    OpenedFile opened;
    opened.failure = failure;
    opened.detail = detail;
    return opened;
}

tftp::Incoming tftp::readRequest(QByteArrayView datagram)
{
    Incoming incoming;
    if (datagram.size() < 2)
        return incoming;
    const quint16 opcode = wordAt(datagram, 0);
    if (opcode != ReadRequest && opcode != WriteRequest)
        return incoming;

    // The fields that end in a NUL: the name, the mode, then the options'
    // names and values. Whatever follows the last NUL is no field.
    QList<QByteArrayView> fields;
    for (qsizetype at = 2; at < datagram.size();) {
        const qsizetype end = datagram.indexOf('\0', at);
        if (end < 0)
            break;
        fields.append(datagram.sliced(at, end - at));
        at = end + 1;
    }
    // A name with a trailing NUL ("name\0\0octet\0") leaves an empty field
    // before the mode.
    if (fields.size() >= 3 && fields.at(1).isEmpty())
        fields.removeAt(1);
    incoming.kind = Incoming::Malformed;
    if (fields.size() < 2) {
        incoming.problem = "A request names a file and a mode";
        return incoming;
    }
    Request &request = incoming.request;
    request.isWrite = opcode == WriteRequest;
    request.file = fields.at(0).toByteArray();
    if (!request.file.isEmpty() && quint8(request.file.back()) == 0xff)
        request.file.chop(1);
    const QByteArray mode = fields.at(1).toByteArray().toLower();
    if (mode == "octet") {
        request.mode = Mode::Octet;
    } else if (mode == "netascii") {
        request.mode = Mode::NetAscii;
    } else {
        incoming.problem = "Unknown transfer mode";
        return incoming;
    }
    // An option asked twice counts once, as first asked; a name without its
    // value is no option.
    for (qsizetype i = 2; i + 1 < fields.size(); i += 2) {
        const QByteArray name = fields.at(i).toByteArray().toLower();
        const bool seen = std::any_of(request.options.cbegin(), request.options.cend(),
                                      [&](const Option &option) { return option.name == name; });
        if (!seen)
            request.options.append({name, fields.at(i + 1).toByteArray()});
    }
    incoming.kind = Incoming::Valid;
    return incoming;
}

int tftp::largestBlockFor(int mtu)
{
    if (mtu <= 0)
        mtu = 1500;
    return std::clamp(mtu - packetOverhead, minBlockSize, maxBlockSize);
}

tftp::Negotiated tftp::negotiate(const QList<Option> &asked, int largestBlock, qint64 fileSize)
{
    // A value out of its RFC's range, or no number, leaves the option out of
    // the OACK, and the transfer goes by its default (RFC 2347: the server
    // acknowledges only what it takes). A block size larger than the link
    // carries whole is lowered to that, as RFC 2348 lets the server answer
    // less than asked; so is a window larger than the server sends.
    Negotiated taken;
    QList<Option> answered;
    for (const Option &option : asked) {
        const std::optional<qint64> number = decimal(option.value);
        if (!number)
            continue;
        if (option.name == "blksize" && *number >= minBlockSize) {
            taken.blockSize = int(std::min<qint64>({*number, largestBlock, maxBlockSize}));
            answered.append({option.name, {}});
        } else if (option.name == "timeout" && *number >= minTimeoutSeconds &&
                   *number <= maxTimeoutSeconds) {
            taken.timeoutMs = int(*number) * 1000;
            answered.append({option.name, QByteArray::number(*number)});
        } else if (option.name == "tsize" && fileSize >= 0) {
            answered.append({option.name, QByteArray::number(fileSize)});
        } else if (option.name == "windowsize" && *number >= 1 && *number <= 65535) {
            taken.windowSize = int(std::min<qint64>(*number, maxWindowSize));
            answered.append({option.name, {}});
        }
    }
    taken.windowSize = std::max(1, std::min(taken.windowSize, maxWindowBytes / taken.blockSize));
    if (answered.isEmpty())
        return taken;
    appendWord(taken.optionAck, OptionAcknowledgment);
    for (Option &option : answered) {
        if (option.name == "blksize")
            option.value = QByteArray::number(taken.blockSize);
        else if (option.name == "windowsize")
            option.value = QByteArray::number(taken.windowSize);
        taken.optionAck += option.name + '\0' + option.value + '\0';
    }
    return taken;
}

QByteArray tftp::errorPacket(ErrorCode code, const QByteArray &message)
{
    QByteArray packet;
    appendWord(packet, Error);
    appendWord(packet, code);
    return packet + message + '\0';
}

QByteArray tftp::refusal(Transfer::Failure failure)
{
    switch (failure) {
    case Transfer::NoSuchFile:
        return errorPacket(FileNotFound, "File not found");
    case Transfer::NotAllowed:
    case Transfer::WriteRefused:
        return errorPacket(AccessViolation, "Access violation");
    case Transfer::ReadError:
        return errorPacket(NotDefined, "Read error");
    case Transfer::Busy:
        return errorPacket(NotDefined, "Server busy, try again later");
    case Transfer::Stopped:
        return errorPacket(NotDefined, "Server stopped");
    default:
        return errorPacket(NotDefined, {});
    }
}

#ifdef Q_OS_WIN
namespace {

// Whether Windows takes the part of a path for something else than a file
// of the folder: a device in every folder (CON, NUL, COM1, ...), whatever
// follows a dot and with trailing dots and spaces, where opening a serial
// port would raise its lines and may reset a board on the bench; or a
// file's stream, after a colon.
bool notAFileName(const QByteArray &part)
{
    if (part.contains(':'))
        return true;
    QByteArray base = part.left(part.indexOf('.') < 0 ? part.size() : part.indexOf('.'));
    while (base.endsWith(' '))
        base.chop(1);
    base = base.toUpper();
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
        return true;
    return base.size() == 4 && (base.startsWith("COM") || base.startsWith("LPT")) &&
           base.at(3) >= '1' && base.at(3) <= '9';
}

} // namespace
#endif

std::optional<QString> tftp::pathInFolder(QByteArrayView name)
{
    const QByteArrayView asked = withoutTrailer(name);
    if (asked.isEmpty() || asked.contains('\0'))
        return std::nullopt;
    QByteArray path = asked.toByteArray();
    path.replace('\\', '/');
    // "\\server\x" names another machine's share, "C:x" a drive. A name
    // from the root ("/pxelinux.0") is the folder's own, as TFTP servers
    // that keep to one folder read it.
    const bool drive =
        path.size() >= 2 && path.at(1) == ':' &&
        ((path.at(0) >= 'a' && path.at(0) <= 'z') || (path.at(0) >= 'A' && path.at(0) <= 'Z'));
    if (path.startsWith("//") || drive)
        return std::nullopt;
    // Read as UTF-8 everywhere: QFile::decodeName would take Windows' ANSI
    // code page, which makes a Chinese Windows read "bücher" as "b眉cher".
    QStringList parts;
    for (const QByteArray &part : path.split('/')) {
        if (part == "..")
            return std::nullopt;
#ifdef Q_OS_WIN
        if (notAFileName(part))
            return std::nullopt;
#endif
        if (!part.isEmpty() && part != ".")
            parts.append(QString::fromUtf8(part));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join('/');
}

QString tftp::shownName(QByteArrayView name)
{
    return dhcp::shownClientText(withoutTrailer(name));
}

tftp::OpenedFile tftp::openInFolder(const QString &folder, QByteArrayView name)
{
    const std::optional<QString> relative = pathInFolder(name);
    if (!relative)
        return refusedFile(Transfer::NotAllowed, "the name is empty, absolute or leads up");
    const QFileInfo root(folder);
    const QString rootPath = root.canonicalFilePath();
    if (rootPath.isEmpty() || !root.isDir())
        return refusedFile(Transfer::NoSuchFile,
                           QString("the boot folder %1 is not there").arg(folder));
    const QFileInfo asked(rootPath + '/' + *relative);
    // Symbolic links followed: empty when the file, or a link's target, is missing.
    const QString real = asked.canonicalFilePath();
    if (real.isEmpty())
        return refusedFile(Transfer::NoSuchFile, "no such file");
    if (!liesInside(real, rootPath))
        return refusedFile(Transfer::NotAllowed,
                           QString("%1 lies outside the boot folder").arg(real));
    return openRegularFile(real);
}

tftp::FileSource::FileSource(QIODevice *device, Mode mode) : device(device), mode(mode) {}

qint64 tftp::FileSource::read(char *into, qint64 size)
{
    if (mode == Mode::Octet)
        return device->read(into, size);
    // Each byte read becomes at most two.
    const qint64 rawSize = size / 2;
    if (qint64(raw.size()) < rawSize)
        raw.resize(size_t(rawSize));
    const qint64 got = device->read(raw.data(), rawSize);
    if (got <= 0)
        return got;
    char *out = into;
    for (qint64 i = 0; i < got; ++i) {
        const char c = raw[size_t(i)];
        if (c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else if (c == '\r') {
            *out++ = '\r';
            *out++ = '\0';
        } else {
            *out++ = c;
        }
    }
    return out - into;
}

QString tftp::FileSource::errorString() const
{
    return device->errorString();
}

tftp::Sender::Sender(const Negotiated &negotiated, Source &source, int tries)
    : settings(negotiated), source(source), tries(tries)
{
    // Room for a whole window and one read beyond what is kept of it.
    buffer.resize(size_t(settings.blockSize) * size_t(settings.windowSize) + readChunk);
    packet.resize(size_t(headerLength + settings.blockSize));
}

void tftp::Sender::start(qint64 now, Sink &sink)
{
    sends = 1;
    if (settings.optionAck.isEmpty()) {
        sendWindow(now, sink);
        return;
    }
    awaitingOptionAck = true;
    sink.send(settings.optionAck.constData(), settings.optionAck.size());
    sentAt = now;
}

void tftp::Sender::receive(QByteArrayView datagram, qint64 now, Sink &sink)
{
    if (stateNow != Transfer::Running || datagram.size() < headerLength)
        return;
    const quint16 opcode = wordAt(datagram, 0);
    if (opcode == Error) {
        QByteArrayView message = datagram.sliced(headerLength);
        if (const qsizetype end = message.indexOf('\0'); end >= 0)
            message.truncate(end);
        fail(Transfer::ClientError, message.isEmpty() ? QString("error %1").arg(wordAt(datagram, 2))
                                                      : dhcp::shownClientText(message));
        return;
    }
    if (opcode != Acknowledgment)
        return;
    const quint16 number = wordAt(datagram, 2);
    if (awaitingOptionAck) {
        if (number != 0)
            return;
        awaitingOptionAck = false;
        heard = true;
        sends = 1;
        sendWindow(now, sink);
        return;
    }
    // The one block of the window, or the one acknowledged before it, whose
    // number the wire carries; anything else is from another time.
    const qint64 before = windowStart - 1;
    const qint64 distance = quint16(number - quint16(before));
    if (distance == 0 || distance > sentUpTo - before)
        return;
    const qint64 block = before + distance;
    heard = true;
    windowStart = block + 1;
    acknowledged = block == lastBlock ? streamEnd : block * settings.blockSize;
    // What was acknowledged is never sent again.
    head += qsizetype(acknowledged - bufferStart);
    bufferStart = acknowledged;
    if (block == lastBlock) {
        stateNow = Transfer::Done;
        return;
    }
    sends = 1;
    sendWindow(now, sink);
}

void tftp::Sender::tick(qint64 now, Sink &sink)
{
    if (stateNow != Transfer::Running || now < deadline())
        return;
    if (sends >= tries) {
        fail(Transfer::TimedOut,
             QString("no answer to %1 sends, %2 ms apart").arg(sends).arg(settings.timeoutMs));
        return;
    }
    ++sends;
    if (awaitingOptionAck) {
        sink.send(settings.optionAck.constData(), settings.optionAck.size());
        sentAt = now;
        return;
    }
    sendWindow(now, sink);
}

bool tftp::Sender::fillTo(qint64 end)
{
    while (bufferStart + (tail - head) < end && !atEnd) {
        if (qsizetype(buffer.size()) - tail < readChunk) {
            std::memmove(buffer.data(), buffer.data() + head, size_t(tail - head));
            tail -= head;
            head = 0;
        }
        const qint64 got =
            source.read(buffer.data() + tail, std::min<qint64>(readChunk, buffer.size() - tail));
        if (got < 0) {
            fail(Transfer::ReadError, source.errorString());
            return false;
        }
        atEnd = got == 0;
        tail += qsizetype(got);
    }
    return true;
}

void tftp::Sender::sendWindow(qint64 now, Sink &sink)
{
    const qint64 blockSize = settings.blockSize;
    const qint64 windowEnd = windowStart + settings.windowSize; // the first block after it
    if (!fillTo((windowEnd - 1) * blockSize)) {
        const QByteArray error = refusal(Transfer::ReadError);
        sink.send(error.constData(), error.size());
        return;
    }
    const qint64 bufferEnd = bufferStart + (tail - head);
    for (qint64 block = windowStart; block < windowEnd; ++block) {
        const qint64 offset = (block - 1) * blockSize;
        const qint64 length = std::clamp<qint64>(bufferEnd - offset, 0, blockSize);
        packet[0] = 0;
        packet[1] = char(Data);
        packet[2] = char((block >> 8) & 0xff);
        packet[3] = char(block & 0xff);
        if (length > 0)
            std::memcpy(packet.data() + headerLength,
                        buffer.data() + head + qsizetype(offset - bufferStart), size_t(length));
        sink.send(packet.data(), headerLength + length);
        sentUpTo = std::max(sentUpTo, block);
        if (length < blockSize) {
            lastBlock = block;
            streamEnd = offset + length;
            break;
        }
    }
    sentAt = now;
}

void tftp::Sender::fail(Transfer::Failure failure, const QString &detail)
{
    stateNow = Transfer::Failed;
    failed = failure;
    why = detail;
}
