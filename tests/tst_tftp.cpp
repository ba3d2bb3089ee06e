// TFTP's rules without a network: requests and their options against wire
// bytes written out by hand, the names that may and may not be served from
// a folder of the test's own, netascii, and the read transfer driven by a
// client of the test's and a clock it sets.

#include "server/tftp.h"
#include "server/tftpfile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <initializer_list>

namespace {

// The largest block on an Ethernet link, of MTU 1500.
constexpr int ethernetBlock = 1468;

// Builds a 16-bit field in network byte order, high byte first: word(1468) is 0x05 0xBC. Bits
// above the sixteenth are cut off, so a caller with a larger count has to wrap it first.
QByteArray word(int value)
{
    // The left operand has to be a QByteArray for the plus to append a byte; two chars would be
    // added up as integers.
    return QByteArray(1, char(value >> 8)) + char(value & 0xff);
}

// An RRQ or a WRQ: opcode, then each field ended by a NUL (name, mode, and
// the options' names and values).
QByteArray request(int opcode, std::initializer_list<QByteArray> fields)
{
    QByteArray datagram = word(opcode);
    // A field keeps its own length, so one that holds a NUL goes out whole and gets its ending NUL
    // besides. An empty field becomes a lone NUL, which is how an option with an empty value is
    // written.
    for (const QByteArray &field : fields)
        datagram += field + '\0';
    return datagram;
}

QByteArray rrq(std::initializer_list<QByteArray> fields)
{
    return request(tftp::ReadRequest, fields);
}

// Takes the running count of blocks, which may pass 65535, and puts its low 16 bits on the wire:
// ack(65536) gives the same bytes as ack(0), ack(65537) the same as ack(1).
QByteArray ack(qint64 block)
{
    return word(tftp::Acknowledgment) + word(int(block & 0xffff));
}

// An empty message still leaves its NUL, so the shortest packet made here is five bytes long.
QByteArray errorFromClient(int code, const QByteArray &message)
{
    return word(tftp::Error) + word(code) + message + '\0';
}

// The options as "name=value" in order, as the table states them.
QByteArrayList optionsOf(const tftp::Request &request)
{
    // The order of the request is kept, so a comparison with a row also fails when the options
    // were read correctly but reordered.
    QByteArrayList options;
    for (const tftp::Option &option : request.options)
        options.append(option.name + '=' + option.value);
    return options;
}

// The byte at `offset` of a test file: a pattern that a block sent in the
// wrong place, or twice, cannot match.
char patternAt(qint64 offset)
{
    // The second term is needed because 7 * 256 is a multiple of 256: without it the bytes would
    // repeat every 256, and all blocks of 512 bytes would look alike. With it, offset 0 gives 0
    // and offset 256 gives 1792 + 13, which is 13 in its low byte.
    return char((offset * 7 + (offset >> 8) * 13) & 0xff);
}

QByteArray pattern(qint64 length)
{
    // The bytes start out undefined, which is fine as the loop below sets each of them. A length
    // of 0 gives an empty array.
    QByteArray bytes(length, Qt::Uninitialized);
    for (qint64 i = 0; i < length; ++i)
        bytes[i] = patternAt(i);
    return bytes;
}

// A file of `length` pattern bytes that fails to be read from `failAt` on.
class FakeSource : public tftp::Source
{
public:
    // The default of -1 for failAt means that no read fails, as the check in read() needs it to be
    // 0 or more.
    explicit FakeSource(qint64 length, qint64 failAt = -1) : length(length), failAt(failAt) {}
    qint64 read(char *into, qint64 size) override
    {
        // Looked at before the read and not within it: a read that starts below failAt succeeds
        // with all its bytes, even those past it. A test that needs the failure at an exact place
        // has to put failAt on a block's edge.
        if (failAt >= 0 && offset >= failAt)
            return -1;
        // Gives fewer bytes than asked for near the end and 0 once the end is reached. The offset
        // grows by this count, so it cannot pass the length and the difference stays at 0 or
        // above.
        const qint64 count = std::min(size, length - offset);
        for (qint64 i = 0; i < count; ++i)
            into[i] = patternAt(offset + i);
        offset += count;
        return count;
    }
    // The readError test expects this same text in the sender's detail().
    QString errorString() const override { return "Input/output error"; }

private:
    qint64 length;
    qint64 failAt;
    // Moves forward with each successful read and has no way back, so a block that is sent a
    // second time has to come from bytes the sender kept.
    qint64 offset = 0;
};

// What the sender sent, in order.
class RecordingSink : public tftp::Sink
{
public:
    // Copies the bytes, so the record stays as it was sent even if the sender uses its buffer
    // again for the next packet.
    void send(const char *data, qsizetype size) override { sent.append(QByteArray(data, size)); }
    // Hands over what was recorded and leaves the list empty, so the next look sees just what was
    // sent since this one.
    QList<QByteArray> take() { return std::exchange(sent, {}); }

    // Public so that a test can look at the packets, or at their absence, without emptying the
    // list as take() does.
    QList<QByteArray> sent;
};

// Gives -1 for a packet too short to have an opcode, which matches none of them. The quint8 casts
// keep a byte of 0x80 or more from being taken as negative before the shift.
int opcodeOf(const QByteArray &packet)
{
    return packet.size() >= 2 ? (quint8(packet[0]) << 8) | quint8(packet[1]) : -1;
}

// The packet must have at least four bytes, as nothing is checked here. Its callers look at the
// opcode first and ask only about DATA packets.
int blockOf(const QByteArray &packet)
{
    return (quint8(packet[2]) << 8) | quint8(packet[3]);
}

// The block numbers of the DATA packets among `packets`, and nothing else.
QList<int> blocksOf(const QList<QByteArray> &packets)
{
    QList<int> blocks;
    // A packet of another kind shows up as -1 instead of being dropped, so an ERROR or an OACK
    // among the blocks makes the comparison with the expected numbers fail.
    for (const QByteArray &packet : packets)
        blocks.append(opcodeOf(packet) == tftp::Data ? blockOf(packet) : -1);
    return blocks;
}

// Makes what negotiate() would return, without a request, so that the tests of the sender do not
// depend on the parsing. The window may be larger than 1 although the OACK made here names the
// block size alone.
tftp::Negotiated settings(int blockSize, int windowSize, bool withOptions, int timeoutMs = 1000)
{
    tftp::Negotiated negotiated;
    negotiated.blockSize = blockSize;
    negotiated.windowSize = windowSize;
    negotiated.timeoutMs = timeoutMs;
    // This packet decides how the sender begins: with it, the OACK goes out first and the data
    // waits for ACK 0; left empty, block 1 goes out at once.
    if (withOptions)
        negotiated.optionAck = word(tftp::OptionAcknowledgment) + "blksize" + '\0' +
                               QByteArray::number(blockSize) + '\0';
    return negotiated;
}

} // namespace

// Qt Test calls initTestCase() first and then the private slots in the order they are declared. A
// slot whose name ends in _data fills a table, and the slot of the same name without it runs once
// per row, reading the row's columns with QFETCH by name and type. The folder made at the start is
// shared by all file tests, so none of them may change it; the transfer tests each build their own
// source, sender and sink.
class TftpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void readRequest_data();
    void readRequest();
    void negotiate_data();
    void negotiate();
    void largestBlock_data();
    void largestBlock();
    void refusals_data();
    void refusals();

    void pathInFolder_data();
    void pathInFolder();
    void openInFolder_data();
    void openInFolder();
    void swappedAfterTheLook_data();
    void swappedAfterTheLook();

    void netascii_data();
    void netascii();

    void wholeTransfer_data();
    void wholeTransfer();
    void nothingBeforeTheClientAnswers();
    void duplicateAndOldAcks();
    void ackInsideTheWindow();
    void timeouts_data();
    void timeouts();
    void clientError_data();
    void clientError();
    void readError();
    void strayPackets();

private:
    // Created with the test object and deleted with it, along with everything put inside.
    QTemporaryDir scratch;
    QString folder; // the boot folder, inside scratch beside a file that is not in it
};

// Lays out the files and links that the openInFolder and openRegularFile tests name in their rows.
// Should a check fail here, Qt Test runs none of the tests, so they need not ask whether a file
// exists.
void TftpTest::initTestCase()
{
    // scratch/secret, scratch/boot/{hello.txt, sub/inner.bin, sub/empty}
    QVERIFY(scratch.isValid());
    folder = scratch.filePath("boot");
    QVERIFY(QDir().mkpath(folder + "/sub"));
    // True only if the file could be opened and took all the bytes. The file is closed when the
    // lambda returns, so its content is on disk before a test opens it.
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(scratch.filePath("secret"), "outside"));
    QVERIFY(write(folder + "/hello.txt", "hello\n"));
    QVERIFY(write(folder + "/sub/inner.bin", pattern(3000)));
    QVERIFY(write(folder + "/sub/empty", {}));
#ifndef Q_OS_WIN
    // Links inside that stay inside, and links that lead out.
    QVERIFY(QFile::link("sub/inner.bin", folder + "/inlink"));
    // The target of a relative link counts from the folder the link is in, so this one leads from
    // boot to scratch/secret.
    QVERIFY(QFile::link("../secret", folder + "/outlink"));
    // Leads to scratch itself, from which a path can go on to the secret or back down into boot;
    // the rows use both.
    QVERIFY(QFile::link("..", folder + "/up"));
    QVERIFY(QFile::link("/dev/null", folder + "/null"));
    QVERIFY(QFile::link("nothing", folder + "/dangling"));
    // The same place as the link above, this time by an absolute path.
    QVERIFY(QFile::link(scratch.path(), folder + "/scratch"));
    // Opening a FIFO for reading blocks until something opens it for writing. The code under test
    // therefore has to find out what it is before a plain open.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + "/fifo").constData(), 0644), 0);
#endif
}

// Rows that are not Valid fill the columns after the kind with placeholders, as the test stops
// before it reads them.
void TftpTest::readRequest_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("isWrite");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArrayList>("options");

    const int valid = tftp::Incoming::Valid;
    const int malformed = tftp::Incoming::Malformed;
    const int ignored = tftp::Incoming::Ignored;
    // The enums travel as int, so that the columns need no metatype of their own and a failed
    // comparison prints a number.
    const int octet = int(tftp::Mode::Octet);
    const int netascii = int(tftp::Mode::NetAscii);
    const QByteArrayList none;

    QTest::newRow("read, octet") << rrq({"pxelinux.0", "octet"}) << valid << false
                                 << QByteArray("pxelinux.0") << octet << none;
    QTest::newRow("mode in capitals")
        << rrq({"a", "OCTET"}) << valid << false << QByteArray("a") << octet << none;
    QTest::newRow("netascii, mixed case")
        << rrq({"a", "NetAscii"}) << valid << false << QByteArray("a") << netascii << none;
    QTest::newRow("write") << request(tftp::WriteRequest, {"up.bin", "octet"}) << valid << true
                           << QByteArray("up.bin") << octet << none;
    QTest::newRow("iPXE's options")
        << rrq({"boot.ipxe", "octet", "blksize", "1432", "tsize", "0"}) << valid << false
        << QByteArray("boot.ipxe") << octet << QByteArrayList{"blksize=1432", "tsize=0"};
    QTest::newRow("option names in any case")
        << rrq({"a", "octet", "BlkSize", "1468", "TSIZE", "0", "WindowSize", "16"}) << valid
        << false << QByteArray("a") << octet
        << QByteArrayList{"blksize=1468", "tsize=0", "windowsize=16"};
    // The two names differ in case and still count as the same option, so the later value of 8 is
    // dropped.
    QTest::newRow("an option asked twice counts as first asked")
        << rrq({"a", "octet", "blksize", "1024", "BLKSIZE", "8"}) << valid << false
        << QByteArray("a") << octet << QByteArrayList{"blksize=1024"};
    // The option whose value is missing is left out, and the request stays valid with the options
    // before it.
    QTest::newRow("an option without its value")
        << rrq({"a", "octet", "tsize", "0", "blksize"}) << valid << false << QByteArray("a")
        << octet << QByteArrayList{"tsize=0"};
    // These three bytes have no NUL to end them, so they are no field and are dropped.
    QTest::newRow("bytes after the last NUL")
        << rrq({"a", "octet"}) + "blk" << valid << false << QByteArray("a") << octet << none;
    QTest::newRow("a trailing 0xFF on the name")
        << rrq({"a.bin\xff", "octet"}) << valid << false << QByteArray("a.bin") << octet << none;
    // The length is given because a plain literal would stop at the NUL. On the wire the name is
    // then followed by two NULs, so splitting at each NUL and taking the second field as the mode
    // would find an empty one.
    QTest::newRow("a trailing NUL on the name") << rrq({QByteArray("a.bin\0", 6), "octet"}) << valid
                                                << false << QByteArray("a.bin") << octet << none;
    // Parsing leaves the separators alone; turning them into slashes is the work of
    // pathInFolder().
    QTest::newRow("backslashes kept as asked") << rrq({"\\boot\\x", "octet"}) << valid << false
                                               << QByteArray("\\boot\\x") << octet << none;

    QTest::newRow("mail") << rrq({"a", "mail"}) << malformed << false << QByteArray() << octet
                          << none;
    QTest::newRow("no mode") << rrq({"a"}) << malformed << false << QByteArray() << octet << none;
    // Appending a literal does not append its closing NUL, so the mode here runs to the end of the
    // datagram without being ended.
    QTest::newRow("mode without its NUL")
        << word(1) + "a" + '\0' + "octet" << malformed << false << QByteArray() << octet << none;
    QTest::newRow("opcode alone") << word(1) << malformed << false << QByteArray() << octet << none;

    // From here on the datagrams are no requests at all, as opposed to broken ones: they count as
    // Ignored and carry no problem text.
    QTest::newRow("one byte") << QByteArray(1, '\1') << ignored << false << QByteArray() << octet
                              << none;
    QTest::newRow("DATA") << word(3) + word(1) + "x" << ignored << false << QByteArray() << octet
                          << none;
    QTest::newRow("ACK") << ack(0) << ignored << false << QByteArray() << octet << none;
    QTest::newRow("ERROR") << errorFromClient(5, "go away") << ignored << false << QByteArray()
                           << octet << none;
    QTest::newRow("OACK") << word(6) + "blksize" + '\0' + "512" + '\0' << ignored << false
                          << QByteArray() << octet << none;
    QTest::newRow("opcode 0") << word(0) + "a" + '\0' + "octet" + '\0' << ignored << false
                              << QByteArray() << octet << none;
}

void TftpTest::readRequest()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, kind);
    QFETCH(bool, isWrite);
    QFETCH(QByteArray, file);
    QFETCH(int, mode);
    QFETCH(QByteArrayList, options);

    const tftp::Incoming incoming = tftp::readRequest(datagram);
    QCOMPARE(int(incoming.kind), kind);
    // A problem is described exactly when the request is Malformed; both Valid and Ignored leave
    // the text empty.
    QCOMPARE(incoming.problem.isEmpty(), kind != tftp::Incoming::Malformed);
    // The request's fields mean something for a Valid one alone, so the other kinds end here.
    if (kind != tftp::Incoming::Valid)
        return;
    QCOMPARE(incoming.request.isWrite, isWrite);
    QCOMPARE(incoming.request.file, file);
    QCOMPARE(int(incoming.request.mode), mode);
    QCOMPARE(optionsOf(incoming.request), options);
}

void TftpTest::negotiate_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("largestBlock");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("windowSize");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QByteArray>("optionAck"); // after its opcode; empty: none is sent

    const int link = ethernetBlock;
    // The last two parameters have defaults, a file of 40000 bytes and an Ethernet link, so a row
    // names them only where it depends on them. The options go after the name and the mode, and
    // the test reads them back through readRequest() as it would from the network.
    auto row = [&](const char *tag, std::initializer_list<QByteArray> options, int blockSize,
                   int windowSize, int timeoutMs, const QByteArray &optionAck,
                   qint64 fileSize = 40000, int largest = ethernetBlock) {
        QByteArray datagram = rrq({"f", "octet"});
        for (const QByteArray &field : options)
            datagram += field + '\0';
        QTest::newRow(tag) << datagram << largest << fileSize << blockSize << windowSize
                           << timeoutMs << optionAck;
    };
    const QByteArray none;
    // Joins names and values as they stand in an OACK, each ended by a NUL; the test puts the
    // opcode in front.
    auto fields = [](std::initializer_list<QByteArray> answered) {
        QByteArray bytes;
        for (const QByteArray &field : answered)
            bytes += field + '\0';
        return bytes;
    };

    // What holds without options: blocks of 512 bytes, a window of one and a timeout of 1000 ms.
    // An option that is ignored leaves its value at these.
    row("no options", {}, 512, 1, 1000, none);
    row("blksize", {"blksize", "1432"}, 1432, 1, 1000, fields({"blksize", "1432"}));
    row("blksize 8, the least", {"blksize", "8"}, 8, 1, 1000, fields({"blksize", "8"}));
    // Too small a size is ignored, not raised to 8, while too large a one is lowered. An answer
    // may go below what the client asked for but not above it.
    row("blksize 7 ignored", {"blksize", "7"}, 512, 1, 1000, none);
    row("blksize 0 ignored", {"blksize", "0"}, 512, 1, 1000, none);
    row("blksize above the link's lowered", {"blksize", "65464"}, link, 1, 1000,
        fields({"blksize", "1468"}));
    // The link's limit is passed as 65464 here, as the usual 1468 would cut the value first and
    // hide the limit of the option itself.
    row("blksize above RFC 2348's lowered", {"blksize", "99999"}, 65464, 1, 1000,
        fields({"blksize", "65464"}), 40000, 65464);
    row("blksize no number", {"blksize", "big"}, 512, 1, 1000, none);
    row("blksize with a sign", {"blksize", "+1024"}, 512, 1, 1000, none);
    row("blksize with a space", {"blksize", " 1024"}, 512, 1, 1000, none);
    row("blksize negative", {"blksize", "-1"}, 512, 1, 1000, none);
    row("blksize empty", {"blksize", ""}, 512, 1, 1000, none);
    // With its leading zeros taken away this is 1024, a size that would be accepted; the length of
    // the text alone makes it ignored.
    row("blksize of too many digits", {"blksize", "0000000000000000001024"}, 512, 1, 1000, none);
    // The option counts in seconds and the result in milliseconds, while the answer repeats the
    // number as the client wrote it.
    row("timeout", {"timeout", "5"}, 512, 1, 5000, fields({"timeout", "5"}));
    row("timeout 1 and 255, the range's ends", {"timeout", "255"}, 512, 1, 255000,
        fields({"timeout", "255"}));
    row("timeout 0 ignored", {"timeout", "0"}, 512, 1, 1000, none);
    row("timeout 256 ignored", {"timeout", "256"}, 512, 1, 1000, none);
    row("tsize answers the size", {"tsize", "0"}, 512, 1, 1000, fields({"tsize", "40000"}));
    // A size of 0 is an answer like any other. Only -1 stands for a size that is not known, and
    // then tsize is left out, as the next row shows.
    row("tsize of an empty file", {"tsize", "0"}, 512, 1, 1000, fields({"tsize", "0"}), 0);
    row("tsize unknown left out", {"tsize", "0"}, 512, 1, 1000, none, -1);
    row("tsize no number", {"tsize", "x"}, 512, 1, 1000, none);
    row("windowsize", {"windowsize", "16"}, 512, 16, 1000, fields({"windowsize", "16"}));
    row("windowsize 1", {"windowsize", "1"}, 512, 1, 1000, fields({"windowsize", "1"}));
    row("windowsize above the server's lowered", {"windowsize", "65535"}, 512, 64, 1000,
        fields({"windowsize", "64"}));
    row("windowsize 0 ignored", {"windowsize", "0"}, 512, 1, 1000, none);
    row("windowsize 65536 ignored", {"windowsize", "65536"}, 512, 1, 1000, none);
    // The limit is on the bytes of a whole window. Sixteen blocks of 65464 are 1047424 bytes, so
    // the window is cut to 2, which is 130928 bytes; the 64 blocks of 512 bytes in a row above are
    // just 32768 and stay.
    row("a window of large blocks kept within the send buffer",
        {"blksize", "65464", "windowsize", "16"}, 65464, 2, 1000,
        fields({"blksize", "65464", "windowsize", "2"}), 40000, 65464);
    // The empty string is the value of multicast. It has to be taken as a value for the names and
    // values after it to pair up correctly.
    row("unknown options ignored", {"multicast", "", "foo", "1", "blksize", "1024"}, 1024, 1, 1000,
        fields({"blksize", "1024"}));
    row("only unknown options: no OACK", {"rollover", "0"}, 512, 1, 1000, none);
    // The answer follows the order of the request, so tsize comes before blksize here.
    row("names in any case, answered in lower case", {"TSize", "0", "BLKSIZE", "1024"}, 1024, 1,
        1000, fields({"tsize", "40000", "blksize", "1024"}));
    row("iPXE", {"blksize", "1432", "tsize", "0"}, 1432, 1, 1000,
        fields({"blksize", "1432", "tsize", "40000"}));
    row("U-Boot with a window", {"timeout", "5", "blksize", "1468", "windowsize", "8"}, 1468, 8,
        5000, fields({"timeout", "5", "blksize", "1468", "windowsize", "8"}));
}

void TftpTest::negotiate()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, largestBlock);
    QFETCH(qint64, fileSize);
    QFETCH(int, blockSize);
    QFETCH(int, windowSize);
    QFETCH(int, timeoutMs);
    QFETCH(QByteArray, optionAck);

    // The options come from a parsed datagram and not from a list made by hand, so their names
    // arrive as readRequest() leaves them, already in lower case.
    const tftp::Incoming incoming = tftp::readRequest(datagram);
    QCOMPARE(incoming.kind, tftp::Incoming::Valid);
    const tftp::Negotiated taken =
        tftp::negotiate(incoming.request.options, largestBlock, fileSize);
    QCOMPARE(taken.blockSize, blockSize);
    QCOMPARE(taken.windowSize, windowSize);
    QCOMPARE(taken.timeoutMs, timeoutMs);
    // With nothing accepted there must be no packet at all, not one made of the opcode alone.
    QCOMPARE(taken.optionAck,
             optionAck.isEmpty() ? QByteArray() : word(tftp::OptionAcknowledgment) + optionAck);
}

void TftpTest::largestBlock_data()
{
    QTest::addColumn<int>("mtu");
    QTest::addColumn<int>("largest");
    // The headers take 32 bytes: 20 for IPv4, 8 for UDP and 4 for TFTP's opcode and block number.
    // So 1500 leaves 1468, and 1400 in the next row leaves 1368.
    QTest::newRow("Ethernet") << 1500 << 1468;
    QTest::newRow("a tunnel's 1400") << 1400 << 1368;
    // An MTU of 0 means that it is not known, and is treated as Ethernet's.
    QTest::newRow("unknown") << 0 << 1468;
    // 65536 - 32 would be 65504, which is above the largest size the blksize option allows, so it
    // is lowered to 65464.
    QTest::newRow("loopback's 65536") << 65536 << 65464;
    // 30 - 32 is negative; the result is raised to 8, the smallest size the option allows.
    QTest::newRow("tiny") << 30 << 8;
}

void TftpTest::largestBlock()
{
    QFETCH(int, mtu);
    QFETCH(int, largest);
    QCOMPARE(tftp::largestBlockFor(mtu), largest);
}

void TftpTest::refusals_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QByteArray>("packet");
    // opcode 5, error code, the message and its NUL
    QTest::newRow("no such file") << int(tftp::Transfer::NoSuchFile)
                                  << QByteArray("\0\5\0\1File not found\0", 19);
    QTest::newRow("not allowed") << int(tftp::Transfer::NotAllowed)
                                 << QByteArray("\0\5\0\2Access violation\0", 21);
    // The same bytes as for a name that may not be served, so the client cannot tell the two
    // apart; the Failure value can.
    QTest::newRow("a write") << int(tftp::Transfer::WriteRefused)
                             << QByteArray("\0\5\0\2Access violation\0", 21);
    // TFTP has no code for a busy server. Code 0 stands for an error that its message explains.
    QTest::newRow("busy") << int(tftp::Transfer::Busy)
                          << QByteArray("\0\5\0\0Server busy, try again later\0", 33);
}

void TftpTest::refusals()
{
    QFETCH(int, failure);
    QFETCH(QByteArray, packet);
    QCOMPARE(tftp::refusal(tftp::Transfer::Failure(failure)), packet);
}

// These names are judged by their text alone, with no folder given and no file looked for. What
// comes out is a path relative to the folder, with forward slashes; whether it exists or leads out
// through a link is left to openInFolder().
void TftpTest::pathInFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("served");
    QTest::addColumn<QString>("path");

    auto inside = [](const char *tag, const QByteArray &name, const QString &path) {
        QTest::newRow(tag) << name << true << path;
    };
    auto refused = [](const char *tag, const QByteArray &name) {
        QTest::newRow(tag) << name << false << QString();
    };
    inside("a name", "pxelinux.0", "pxelinux.0");
    inside("a path", "boot/grub/x86_64-efi/core.efi", "boot/grub/x86_64-efi/core.efi");
    inside("backslashes", "boot\\x86\\wdsnbp.com", "boot/x86/wdsnbp.com");
    inside("a dot", "./boot/x", "boot/x");
    inside("doubled slashes", "boot//x", "boot/x");
    // Dots are refused only when a whole part of the path is "..", not when a part merely begins
    // with them or has three.
    inside("dots that are a name", "..x/...", "..x/...");
    inside("a trailing NUL", QByteArray("x.img\0", 6), "x.img");
    inside("a trailing 0xFF", "x.img\xff", "x.img");
    // The letter c is written as \x63 because a hex escape takes in all hex digits that follow,
    // and a plain c after \xbc would become part of it.
    inside("UTF-8", "b\xc3\xbc\x63her", QString::fromUtf8("b\xc3\xbc\x63her"));
    refused("empty", "");
    refused("a NUL alone", QByteArray(1, '\0'));
    // A NUL at the end is dropped, as in a row above, but one in the middle makes the name refused
    // rather than cut to "x".
    refused("a NUL inside", QByteArray("x\0y", 3));
    // A single leading separator is dropped, so that the boot folder acts as the root of the names
    // a client sees.
    inside("from the root: the folder's", "/pxelinux.0", "pxelinux.0");
    inside("from the root, deeper", "/etc/passwd", "etc/passwd");
    inside("from the root with backslashes", "\\boot\\x", "boot/x");
    // Two leading backslashes name another machine's share on Windows, so they are not treated
    // like the single one above.
    refused("a server's share", "\\\\server\\share\\x");
    // Refused on all systems and not just on Windows, as this row and the next are outside the
    // block for Windows below.
    refused("a drive", "C:\\x");
    refused("a drive without a separator", "c:x");
    refused("up", "..");
    refused("up first", "../secret");
    refused("up inside", "boot/../../secret");
    refused("up with backslashes", "..\\..\\x");
    // This would end at the folder itself and not above it, but the ".." part is enough to refuse
    // it.
    refused("up last", "boot/..");
    // Once the dot is dropped nothing is left to name a file. The slashes in the next row come to
    // the same.
    refused("the folder itself", ".");
    refused("slashes alone", "//");
#ifdef Q_OS_WIN
    // Windows takes such names as devices in any folder, also with an extension after them, so
    // they cannot be told by looking into the folder.
    refused("a serial port", "COM3");
    refused("a device, with a dot after it", "boot/nul.txt");
    refused("a device, with a space before the dot", "aux .img");
    refused("a file's stream", "x.img:secret");
    // The whole part before the dot has to match a device, so "console" is not taken for "con".
    inside("a name that starts like a device", "console.img", "console.img");
#endif
}

void TftpTest::pathInFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, served);
    QFETCH(QString, path);
    const std::optional<QString> found = tftp::pathInFolder(name);
    QCOMPARE(found.has_value(), served);
    if (served)
        QCOMPARE(*found, path);
}

void TftpTest::openInFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QByteArray>("content");

    const int served = tftp::Transfer::NoFailure;
    const int missing = tftp::Transfer::NoSuchFile;
    const int refused = tftp::Transfer::NotAllowed;
    QTest::newRow("a file") << QByteArray("hello.txt") << served << QByteArray("hello\n");
    QTest::newRow("in a folder, with backslashes")
        << QByteArray("sub\\inner.bin") << served << pattern(3000);
    QTest::newRow("empty file") << QByteArray("sub/empty") << served << QByteArray();
    QTest::newRow("missing") << QByteArray("nothing") << missing << QByteArray();
    QTest::newRow("missing in a missing folder")
        << QByteArray("no/thing") << missing << QByteArray();
    // A folder exists but is no regular file, so it counts as not allowed and not as missing.
    QTest::newRow("a folder") << QByteArray("sub") << refused << QByteArray();
    QTest::newRow("up to the secret") << QByteArray("../secret") << refused << QByteArray();
    // Looked for inside the folder, where it is not; on Windows a drive's.
#ifdef Q_OS_WIN
    const int outside = refused;
#else
    const int outside = missing;
#endif
    QTest::newRow("the secret by its absolute path")
        << QFile::encodeName(scratch.filePath("secret")) << outside << QByteArray();
    QTest::newRow("a file from the folder's root")
        << QByteArray("/hello.txt") << served << QByteArray("hello\n");
#ifndef Q_OS_WIN
    QTest::newRow("a link that stays inside") << QByteArray("inlink") << served << pattern(3000);
    QTest::newRow("a link out") << QByteArray("outlink") << refused << QByteArray();
    // The name has no ".." in it and passes pathInFolder(); it can be refused only once the link
    // is followed and the real place is seen to be outside.
    QTest::newRow("a link to a folder out")
        << QByteArray("scratch/secret") << refused << QByteArray();
    // What counts is where the path ends, not the way there: it leaves the folder through the link
    // and comes back to boot/hello.txt.
    QTest::newRow("a link up, and down again inside")
        << QByteArray("up/boot/hello.txt") << served << QByteArray("hello\n");
    QTest::newRow("a link up to the secret") << QByteArray("up/secret") << refused << QByteArray();
    QTest::newRow("a link to a device") << QByteArray("null") << refused << QByteArray();
    // Nothing is at the link's end, so there is no real path to judge, and the answer is the same
    // as for a missing file.
    QTest::newRow("a dangling link") << QByteArray("dangling") << missing << QByteArray();
    // Opening it would wait for a writer: the test would hang here.
    QTest::newRow("a FIFO") << QByteArray("fifo") << refused << QByteArray();
#endif
}

void TftpTest::openInFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(int, failure);
    QFETCH(QByteArray, content);

    const tftp::OpenedFile opened = tftp::openInFolder(folder, name);
    QCOMPARE(int(opened.failure), failure);
    QCOMPARE(bool(opened.file), failure == tftp::Transfer::NoFailure);
    // A refusal has to say why in its detail; the size and the content are compared only when
    // there is a file.
    if (!opened.file) {
        QVERIFY(!opened.detail.isEmpty());
        return;
    }
    QCOMPARE(opened.size, qint64(content.size()));
    QCOMPARE(opened.file->readAll(), content);
}

void TftpTest::swappedAfterTheLook_data()
{
    // openInFolder hands a canonical path on; one that is no longer one, as
    // when a file or a folder on the way was swapped for a link since, is
    // refused.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("failure");
    QTest::newRow("canonical") << "boot/hello.txt" << int(tftp::Transfer::NoFailure);
#ifndef Q_OS_WIN
    // The link leads to a file inside the folder, which openInFolder() serves. It is refused here
    // all the same, because a canonical path holds no links.
    QTest::newRow("a link in the file's place") << "boot/inlink" << int(tftp::Transfer::NotAllowed);
    // The same path through "up" that openInFolder() serves after resolving it; given to
    // openRegularFile() unresolved, it is refused for the link in the middle.
    QTest::newRow("a link in a folder's place")
        << "boot/up/boot/hello.txt" << int(tftp::Transfer::NotAllowed);
    QTest::newRow("a FIFO in the file's place") << "boot/fifo" << int(tftp::Transfer::NotAllowed);
#endif
    QTest::newRow("a folder in the file's place") << "boot/sub" << int(tftp::Transfer::NotAllowed);
    QTest::newRow("gone") << "boot/nothing" << int(tftp::Transfer::NoSuchFile);
}

void TftpTest::swappedAfterTheLook()
{
    QFETCH(QString, path);
    QFETCH(int, failure);
    // The temporary folder may itself lie behind a link, as /tmp does on macOS. The base has to be
    // resolved first, or the row with a canonical path would be refused too; the row's own part is
    // added after that, so its links stay in.
    const QString real = QFileInfo(scratch.path()).canonicalFilePath() + '/' + path;
    const tftp::OpenedFile opened = tftp::openRegularFile(real);
    QCOMPARE(int(opened.failure), failure);
    QCOMPARE(bool(opened.file), failure == tftp::Transfer::NoFailure);
}

void TftpTest::netascii_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("sent");
    const int netascii = int(tftp::Mode::NetAscii);
    QTest::newRow("LF becomes CR LF")
        << QByteArray("a\nb\n") << netascii << QByteArray("a\r\nb\r\n");
    // Needs its length given, as the NUL is part of what is sent.
    QTest::newRow("CR becomes CR NUL") << QByteArray("a\rb") << netascii << QByteArray("a\r\0b", 4);
    // The file's CR and LF are translated one by one, not as a line end that is already right: CR
    // gives CR NUL and LF gives CR LF, five bytes with the a.
    QTest::newRow("CR LF becomes CR NUL CR LF")
        << QByteArray("a\r\n") << netascii << QByteArray("a\r\0\r\n", 5);
    QTest::newRow("line ends only")
        << QByteArray("\n\n\r\r") << netascii << QByteArray("\r\n\r\n\r\0\r\0", 8);
    QTest::newRow("octet leaves them")
        << QByteArray("a\r\nb\n") << int(tftp::Mode::Octet) << QByteArray("a\r\nb\n");
}

void TftpTest::netascii()
{
    QFETCH(QByteArray, file);
    QFETCH(int, mode);
    QFETCH(QByteArray, sent);
    // Read three bytes at a time, as the end of a window may cut a line end.
    QBuffer buffer(&file);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    // A file byte that becomes two may have its second one fall into the next read, and the source
    // has to keep it until then. When the reads are full, the row of line ends arrives as CR LF
    // CR, then LF CR NUL, then CR NUL.
    tftp::FileSource source(&buffer, tftp::Mode(mode));
    QByteArray read;
    char piece[3];
    // The bound allows for 300 bytes, far more than a row has, and ends the test if the source
    // never reports its end by a 0.
    for (int i = 0; i < 100; ++i) {
        const qint64 got = source.read(piece, sizeof piece);
        QVERIFY(got >= 0);
        if (got == 0)
            break;
        read += QByteArray(piece, got);
    }
    QCOMPARE(read, sent);
}

// A block shorter than the block size ends a transfer, so the count of blocks is length /
// blockSize + 1 with the division rounded down: 512 bytes give 2, and 100000 bytes in blocks of
// 1432 give 69 + 1.
void TftpTest::wholeTransfer_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("windowSize");
    QTest::addColumn<bool>("withOptions");
    QTest::addColumn<qint64>("blocks"); // DATA packets, the last one short

    QTest::newRow("empty file: one empty block") << qint64(0) << 512 << 1 << false << qint64(1);
    QTest::newRow("one byte") << qint64(1) << 512 << 1 << false << qint64(1);
    QTest::newRow("one block: an empty one after it")
        << qint64(512) << 512 << 1 << false << qint64(2);
    QTest::newRow("a block and a byte") << qint64(513) << 512 << 1 << false << qint64(2);
    QTest::newRow("iPXE's blocks, a window of one")
        << qint64(100000) << 1432 << 1 << true << qint64(70);
    QTest::newRow("window of 4, ending inside one")
        << qint64(10 * 1468 + 700) << 1468 << 4 << true << qint64(11);
    // The eight full blocks fill two windows, and the empty block that ends the transfer goes in a
    // third window alone.
    QTest::newRow("window of 4, ending with one")
        << qint64(8 * 1468) << 1468 << 4 << true << qint64(9);
    // Blocks of 8 bytes are a cheap way past block 65535: block 0 follows it.
    QTest::newRow("past block 65535") << qint64(8 * 65546 + 3) << 8 << 1 << true << qint64(65547);
    // 65535 full blocks use up all the numbers from 1 on, so the empty one after them, the
    // 65536th, is numbered 0 and must still be taken as data.
    QTest::newRow("past block 65535 in windows, to an empty block 0")
        << qint64(8 * 65535) << 8 << 16 << true << qint64(65536);
    // Number 0 comes by at blocks 65536 and 131072; the last block, 140001, goes out as 8929.
    QTest::newRow("twice past 65535 in windows")
        << qint64(8 * 140000 + 1) << 8 << 64 << true << qint64(140001);
}

// A client that acknowledges the last block of each batch it receives, and
// checks each block's number and bytes as they come.
void TftpTest::wholeTransfer()
{
    QFETCH(qint64, length);
    QFETCH(int, blockSize);
    QFETCH(int, windowSize);
    QFETCH(bool, withOptions);
    QFETCH(qint64, blocks);

    FakeSource source(length);
    tftp::Sender sender(settings(blockSize, windowSize, withOptions), source);
    RecordingSink sink;
    sender.start(0, sink);
    if (withOptions) {
        QCOMPARE(sink.sent.size(), 1);
        QCOMPARE(opcodeOf(sink.sent.first()), int(tftp::OptionAcknowledgment));
        sink.take();
        // ACK 0 accepts the options. The first window of data comes out of this call, and the loop
        // below finds it in the sink.
        sender.receive(ack(0), 0, sink);
    }
    // Counts on past 65535, unlike the number in the packets; the comparison below wraps it to 16
    // bits.
    qint64 received = 0; // blocks
    qint64 offset = 0;   // bytes
    bool last = false;
    // A round takes in at least one block, so the rounds cannot outnumber the blocks unless the
    // sender fails to end. The extra condition turns that into a failed check instead of an
    // endless loop.
    for (qint64 round = 0; !last && round < blocks + 1; ++round) {
        const QList<QByteArray> batch = sink.take();
        QVERIFY(!batch.isEmpty());
        QVERIFY(batch.size() <= windowSize);
        for (const QByteArray &packet : batch) {
            QCOMPARE(opcodeOf(packet), int(tftp::Data));
            ++received;
            if (blockOf(packet) != int(received & 0xffff))
                QFAIL(
                    qPrintable(QString("block %1 came as %2").arg(received).arg(blockOf(packet))));
            const QByteArray data = packet.mid(tftp::headerLength);
            QVERIFY(data.size() <= blockSize);
            for (qsizetype i = 0; i < data.size(); ++i) {
                if (data[i] != patternAt(offset + i))
                    QFAIL(qPrintable(QString("byte %1 is wrong").arg(offset + i)));
            }
            offset += data.size();
            last = data.size() < blockSize;
            // The last block ends the batch, also in the middle of a window.
            QVERIFY(!last || &packet == &batch.last());
        }
        // Holds after the last block too: the transfer is done when that block is acknowledged,
        // not when it is sent.
        QCOMPARE(sender.state(), tftp::Transfer::Running);
        // The round serves as the time, and tick() is not called in this test, so whatever is sent
        // comes from an ACK alone.
        sender.receive(ack(received), round, sink);
    }
    QVERIFY(last);
    QCOMPARE(received, blocks);
    QCOMPARE(offset, length);
    QCOMPARE(sender.state(), tftp::Transfer::Done);
    // Counts the bytes of the file, so the short last block adds its own size and not a full one.
    QCOMPARE(sender.acknowledgedBytes(), length);
    QVERIFY(sink.sent.isEmpty());
}

void TftpTest::nothingBeforeTheClientAnswers()
{
    // A request forged from another address gets one small packet, and no
    // window of blocks follows it unasked, even as time passes.
    // Without options there is no window (negotiate leaves it at 1).
    for (const bool withOptions : {false, true}) {
        FakeSource source(100000);
        tftp::Sender sender(settings(1468, withOptions ? 16 : 1, withOptions), source);
        RecordingSink sink;
        sender.start(0, sink);
        QCOMPARE(sink.sent.size(), 1);
        QCOMPARE(opcodeOf(sink.sent.first()),
                 int(withOptions ? tftp::OptionAcknowledgment : tftp::Data));
        // One millisecond before the first resend is due at 1000, so the clock alone must not
        // bring out a packet.
        sender.tick(999, sink);
        // An ACK of a block that was never sent, as a forger would guess it.
        sender.receive(ack(withOptions ? 1 : 2), 10, sink);
        QCOMPARE(sink.sent.size(), 1);
    }
}

void TftpTest::duplicateAndOldAcks()
{
    FakeSource source(5 * 512 + 1);
    tftp::Sender sender(settings(512, 1, false), source);
    RecordingSink sink;
    sender.start(0, sink);
    QCOMPARE(blocksOf(sink.take()), QList<int>{1});
    sender.receive(ack(1), 1, sink);
    QCOMPARE(blocksOf(sink.take()), QList<int>{2});
    // Block 2's ACK is late: block 2 goes again after the timeout.
    sender.tick(1001, sink);
    QCOMPARE(blocksOf(sink.take()), QList<int>{2});
    sender.receive(ack(2), 1002, sink);
    QCOMPARE(blocksOf(sink.take()), QList<int>{3});
    // The ACK of block 2's second send: sending block 3 again on it would
    // send every block after it twice.
    sender.receive(ack(2), 1003, sink);
    sender.receive(ack(1), 1004, sink);
    sender.receive(ack(0), 1005, sink);
    sender.receive(ack(4), 1006, sink); // not sent yet
    QCOMPARE(blocksOf(sink.take()), QList<int>{});
    // The ACKs that were passed over have not disturbed the transfer: the one for the block now
    // waiting is taken as usual.
    sender.receive(ack(3), 1007, sink);
    QCOMPARE(blocksOf(sink.take()), QList<int>{4});
    // Repeated ACKs must not count twice: three blocks are acknowledged, which is 1536 bytes,
    // although four different ones were sent.
    QCOMPARE(sender.acknowledgedBytes(), qint64(3 * 512));
}

void TftpTest::ackInsideTheWindow()
{
    FakeSource source(20 * 512);
    tftp::Sender sender(settings(512, 4, true), source);
    RecordingSink sink;
    sender.start(0, sink);
    sink.take();
    sender.receive(ack(0), 0, sink);
    QCOMPARE(blocksOf(sink.take()), (QList<int>{1, 2, 3, 4}));
    // Blocks 3 and 4 were lost: the window moves to block 3.
    sender.receive(ack(2), 1, sink);
    QCOMPARE(blocksOf(sink.take()), (QList<int>{3, 4, 5, 6}));
    // The late ACK of block 1 and the client's ACK 2 again change nothing.
    sender.receive(ack(1), 2, sink);
    // Block 2 is now the one just before the window. Its ACK asks for what has already been sent,
    // so answering it would double the traffic.
    sender.receive(ack(2), 2, sink);
    QCOMPARE(blocksOf(sink.take()), QList<int>{});
    sender.receive(ack(6), 3, sink);
    QCOMPARE(blocksOf(sink.take()), (QList<int>{7, 8, 9, 10}));
    // Without an answer the whole window goes again, from where it starts.
    sender.tick(1003, sink);
    QCOMPARE(blocksOf(sink.take()), (QList<int>{7, 8, 9, 10}));
    // The blocks 7 to 10 have been sent twice but not acknowledged, so they do not count.
    QCOMPARE(sender.acknowledgedBytes(), qint64(6 * 512));
}

void TftpTest::timeouts_data()
{
    QTest::addColumn<bool>("withOptions");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("answeredOnce"); // block 1 acknowledged at its last try
    QTest::addColumn<int>("waitMs");        // between the sends looked at
    QTest::newRow("the first block") << false << 1000 << false << 1000;
    QTest::newRow("the OACK") << true << 1000 << false << 1000;
    // Before the client answered, the request may be a stranger's, forged:
    // the long wait it asked for is not had yet.
    QTest::newRow("the OACK, a timeout of 3 s not yet") << true << 3000 << false << 1000;
    QTest::newRow("each block has its own tries") << false << 1000 << true << 1000;
    QTest::newRow("a timeout of 3 s once the client answered") << true << 3000 << true << 3000;
}

// Brings the sender to the packet the row is about and then checks its tries to the millisecond:
// silence just before each is due, the same bytes when it is, and failure one wait after the last.
void TftpTest::timeouts()
{
    QFETCH(bool, withOptions);
    QFETCH(int, timeoutMs);
    QFETCH(bool, answeredOnce);
    QFETCH(int, waitMs);

    FakeSource source(100000);
    tftp::Sender sender(settings(512, 1, withOptions, timeoutMs), source);
    RecordingSink sink;
    qint64 start = 5000;
    sender.start(start, sink);
    if (answeredOnce) {
        if (withOptions) {
            QCOMPARE(sink.take().size(), 1); // the OACK
            start += 10;
            sender.receive(ack(0), start, sink);
            QCOMPARE(blocksOf(sink.take()), QList<int>{1});
        } else {
            // Not heard from yet: a second apart.
            for (int send = 2; send <= tftp::maxTries; ++send)
                sender.tick(start + (send - 1) * qint64(tftp::defaultTimeoutMs), sink);
            QCOMPARE(blocksOf(sink.take()), QList<int>(tftp::maxTries, 1));
            // Ten milliseconds after the last try, thus still within its wait. The ACK below is in
            // time and brings out the next block, whose tries are counted from this moment.
            start += (tftp::maxTries - 1) * qint64(tftp::defaultTimeoutMs) + 10;
        }
        sender.receive(ack(1), start, sink);
    }
    const QList<QByteArray> first = sink.take();
    QCOMPARE(first.size(), 1);
    for (int send = 2; send <= tftp::maxTries; ++send) {
        // The waits do not grow: send number n is due (n - 1) * waitMs after the first one. At a
        // millisecond less the sink has to be empty still.
        sender.tick(start + (send - 1) * qint64(waitMs) - 1, sink);
        QCOMPARE(sink.sent.size(), 0);
        sender.tick(start + (send - 1) * qint64(waitMs), sink);
        // The bytes have to be the same as the first time, not just the block's number, so the
        // source must not have been read on for a resend.
        QCOMPARE(sink.take(), first);
    }
    QCOMPARE(sender.state(), tftp::Transfer::Running);
    // The last try gets its full wait as well; only when that is over does the transfer fail. It
    // ends without a packet to the client, as the empty sink shows.
    sender.tick(start + tftp::maxTries * qint64(waitMs), sink);
    QCOMPARE(sender.state(), tftp::Transfer::Failed);
    QCOMPARE(sender.failure(), tftp::Transfer::TimedOut);
    QVERIFY(sink.sent.isEmpty());
    // Ended: nothing more comes of an answer or of time.
    sender.receive(ack(withOptions ? 0 : 1), start + 100000, sink);
    sender.tick(start + 200000, sink);
    QVERIFY(sink.sent.isEmpty());
    QCOMPARE(sender.state(), tftp::Transfer::Failed);
}

void TftpTest::clientError_data()
{
    QTest::addColumn<bool>("afterData");
    QTest::addColumn<QByteArray>("error");
    QTest::addColumn<QString>("detail");
    QTest::newRow("to the OACK, options refused")
        << false << errorFromClient(8, "blksize refused") << "blksize refused";
    QTest::newRow("during the transfer") << true << errorFromClient(0, "Disk full") << "Disk full";
    // The markup stays as it is, since the message is text and not HTML. The escape character,
    // which could steer a terminal, is replaced by U+FFFD, and the harmless "[2J" after it
    // remains.
    QTest::newRow("its message as plain text")
        << true << errorFromClient(0, "<b>bold</b>\x1b[2J") << "<b>bold</b>\uFFFD[2J";
    // An empty message would leave nothing to show, so the code takes its place.
    QTest::newRow("without a message") << true << errorFromClient(3, "") << "error 3";
    // The text is taken up to the end of the packet when no NUL ends it.
    QTest::newRow("without the message's NUL") << true << word(5) + word(0) + "cut"
                                               << "cut";
}

void TftpTest::clientError()
{
    QFETCH(bool, afterData);
    QFETCH(QByteArray, error);
    QFETCH(QString, detail);

    FakeSource source(100000);
    tftp::Sender sender(settings(512, 1, true), source);
    RecordingSink sink;
    sender.start(0, sink);
    // ACK 0 moves the sender on from the OACK to its data, so the rows cover an ERROR in both
    // states.
    if (afterData)
        sender.receive(ack(0), 1, sink);
    sink.take();
    sender.receive(error, 2, sink);
    QCOMPARE(sender.state(), tftp::Transfer::Failed);
    QCOMPARE(sender.failure(), tftp::Transfer::ClientError);
    QCOMPARE(sender.detail(), detail);
    // An ERROR is never answered, and ends the sends.
    sender.tick(100000, sink);
    QVERIFY(sink.sent.isEmpty());
}

void TftpTest::readError()
{
    // The file fails after its first 100 KB: the client is told, once.
    FakeSource source(1000000, 100 * 1024);
    tftp::Sender sender(settings(1024, 1, false), source);
    RecordingSink sink;
    sender.start(0, sink);
    qint64 block = 1;
    for (; block < 1000 && sender.state() == tftp::Transfer::Running; ++block) {
        // Emptied before the ACK and not after it, so that what the last ACK brought out is still
        // there for the check below.
        sink.take();
        sender.receive(ack(block), block, sink);
    }
    QCOMPARE(sender.state(), tftp::Transfer::Failed);
    QCOMPARE(sender.failure(), tftp::Transfer::ReadError);
    QCOMPARE(sender.detail(), QString("Input/output error"));
    // Exactly one packet, the same ERROR that refusal() makes for this failure; no block goes out
    // beside it.
    QCOMPARE(sink.take(), QList<QByteArray>{tftp::refusal(tftp::Transfer::ReadError)});
    // The ACK of block 100 asks for the one that cannot be read, and the loop then counts on to
    // 101. A smaller number would mean that the transfer was given up before all the readable
    // blocks were sent.
    QVERIFY(block > 100);
}

void TftpTest::strayPackets()
{
    // What is no ACK or ERROR on the transfer's port changes nothing.
    FakeSource source(10000);
    tftp::Sender sender(settings(512, 1, false), source);
    RecordingSink sink;
    sender.start(0, sink);
    sink.take();
    const QList<QByteArray> strays = {
        word(tftp::Data) + word(1) + "x", // a DATA, as if this were a write
        QByteArray("\0\4\0", 3),          // an ACK cut short
        rrq({"f", "octet"}),              // a request on the transfer's port
        word(tftp::OptionAcknowledgment) + "blksize" + '\0' + "8" + '\0',
        QByteArray(),
    };
    for (const QByteArray &stray : strays)
        sender.receive(stray, 1, sink);
    QVERIFY(sink.sent.isEmpty());
    QCOMPARE(sender.state(), tftp::Transfer::Running);
    // Shows that the transfer still works after the packets it passed over, and that it is still
    // at block 1: its ACK brings out block 2.
    sender.receive(ack(1), 2, sink);
    QCOMPARE(blocksOf(sink.take()), QList<int>{2});
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The moc file has to
// be included after the class, as Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TftpTest)
#include "tst_tftp.moc"
