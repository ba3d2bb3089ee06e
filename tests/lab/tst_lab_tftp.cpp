// The TFTP server on lab0 against Debian's clients (tftp-hpa, atftp, curl)
// and a client that misbehaves on purpose (tftpclient.py), from client 1's
// namespace: files fetched byte for byte, what is refused, a client that
// stops answering, strangers on a transfer's port, more transfers than the
// server takes, the other link unheard, a stop in the middle, and what
// transferChanged tells of each.

#include "labsupport.h"

#include "bind/tiedsocket.h"
#include "server/tftpserver.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Client 1's address on lab0, and client 2's on lab1.
const QString client1Address = "198.18.0.60/24";
const QString client2Address = "198.19.0.60/24";
// Long enough for any transfer here, and for a client that gives up.
constexpr int clientTimeoutMs = 60000;

// The index is looked up on each call. An interface that doesn't exist gives index 0, so the link
// made from it names no real interface.
ServerLink lab0Link()
{
    return {lab::serverAddress, lab::lab0, QNetworkInterface::interfaceFromName(lab::lab0).index()};
}

// The seed is fixed for each file, so each run makes the same bytes and a failure can be repeated.
// One generated number goes into each byte, of which the low 8 bits are kept.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

QByteArray toNetAscii(const QByteArray &text)
{
    QByteArray sent;
    for (const char c : text)
        sent += c == '\n'   ? QByteArray("\r\n")
                : c == '\r' ? QByteArray("\r\0", 2)
                            : QByteArray(1, c);
    return sent;
}

// Waits for the process to end with the event loop running, so that the
// server answers at once (QTest::qWaitFor would let it run only every 10 ms).
bool waitForEnd(QProcess &process, int timeoutMs = clientTimeoutMs)
{
    // A process that has already ended emits finished no more, so without this check the loop
    // would run until the timeout.
    if (process.state() != QProcess::NotRunning) {
        QEventLoop loop;
        // The loop is the timer's context object, so a timer still pending when the process ends
        // first goes away with the loop.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Judged by the state and not by what ended the loop: the timer and the process both just quit
    // it.
    return process.state() == QProcess::NotRunning;
}

// The exit code also stays -1 when the program could not be started or died of a signal. A test
// that only needs the client to have run to its end checks for 0 or more.
struct Ran
{
    int exitCode = -1; // -1: it did not end in time
    QByteArray output; // standard output and error
};

// Runs `command` in a client's namespace, in `folder`, while the event loop
// (and the server with it) goes on.
Ran runInClient(int client, const QStringList &command, const QString &folder,
                int timeoutMs = clientTimeoutMs)
{
    QProcess process;
    process.setProgram("ip");
    process.setArguments(QStringList{"netns", "exec", lab::clientNamespace(client)} + command);
    process.setWorkingDirectory(folder);
    // The clients' complaints must land in the output whichever stream they use, since the tests
    // look for them there.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A client that reads its input finds the end at once instead of waiting for a command.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    Ran ran;
    // This shows only that ip was started. If the client program itself cannot be run, that comes
    // back as ip's exit code and message.
    if (!process.waitForStarted(10000))
        return ran;
    if (!waitForEnd(process, timeoutMs)) {
        // What was printed up to the kill is kept, so that a failing test can show how far the
        // client came. The wait lets the process be reaped before its object goes.
        process.kill();
        process.waitForFinished(5000);
        ran.output = process.readAll();
        return ran;
    }
    ran.output = process.readAll();
    // After a crash exitCode() means nothing, so the exit status is asked first.
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return ran;
}

// Only client 1 can use this command, as it asks the server's address on lab0. What is in `more`
// goes after the file name, as options of the script.
QStringList misbehaving(const QString &file, const QStringList &more = {})
{
    return QStringList{"python3", NETVANE_TFTP_CLIENT, lab::lab0Address, file} + more;
}

} // namespace

// Qt Test calls initTestCase once, but init and cleanup around each test and each row of its data.
// So the files in scratch are shared by all tests, while the server, its transfer ids and `told`
// start afresh for each row. A test that changes the boot folder would disturb those after it.
class TftpLabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fetch_data();
    void fetch();
    void severalAtOnce();
    void refused_data();
    void refused();
    void optionsAnswered_data();
    void optionsAnswered();
    void clientStopsAnswering_data();
    void clientStopsAnswering();
    void strangerIgnored();
    void busy();
    void otherLinkUnheard();
    void stopInTheMiddle();
    void cannotListen_data();
    void cannotListen();
    void throughTheHelper();
    void servesAsUser();

private:
    // The transfers as transferChanged told them, by id.
    QList<tftp::Transfer> toldOf(quint64 id) const;
    // The tellings of transfers no longer running, in the order they came. Tests take its size as
    // the number of transfers ended.
    QList<tftp::Transfer> ended() const;
    QByteArray contentOf(const QString &name) const;

    QTemporaryDir scratch;
    QString folder; // the boot folder; scratch also holds the clients' files
    QString work;   // where the clients write
    std::unique_ptr<TftpServer> server;
    // Filled by the connection made in init, one copy for each signal, so it holds the whole
    // course of each transfer and not just its last state.
    QList<tftp::Transfer> told;
};

void TftpLabTest::initTestCase()
{
    REQUIRE_LAB();
    // As nobody, servesAsUser is handed a folder made by the run as root.
    if (::geteuid() != 0)
        return;
    // Not reached as nobody: folder and work stay empty in that run. QTemporaryDir makes its
    // folder for the owner alone, which is why the permissions are widened next.
    QVERIFY(scratch.isValid());
    // Others may read the boot folder: servesAsUser serves it as nobody.
    QVERIFY(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadOther |
                                                      QFile::ExeOther));
    QVERIFY(lab::changeClientAddress("add", client1Address));
    // Without an address client 2 could not ask at all, and otherLinkUnheard would show nothing
    // about the server.
    QCOMPARE(QProcess::execute("ip", {"-n", lab::clientNamespace(2), "addr", "add", client2Address,
                                      "dev", "eth0"}),
             0);
    folder = scratch.filePath("boot");
    work = scratch.filePath("work");
    QVERIFY(QDir().mkpath(folder + "/sub"));
    QVERIFY(QDir().mkpath(work));
    // False on a short write too, so a full disk stops the setup here instead of showing up later
    // as a wrong transfer.
    auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // 3145805 bytes, the number clientStopsAnswering expects as tsize. In blocks of 512 that is
    // 6144 full ones and a last one of 77.
    QVERIFY(write(folder + "/big.bin", randomBytes(3 * 1024 * 1024 + 77, 1)));
    // Blocks of 8 bytes pass block 65535 within 600 KB.
    QVERIFY(write(folder + "/rollover.bin", randomBytes(8 * 65536 + 8 * 100 + 3, 2)));
    // Exactly 40 blocks of 1468. A transfer ends with a block shorter than the rest, so an empty
    // 41st has to follow.
    QVERIFY(write(folder + "/exact.bin", randomBytes(1468 * 40, 3)));
    QVERIFY(write(folder + "/empty", {}));
    // Holds a bare newline, a CR LF and a lone CR, the three cases netascii treats differently.
    QVERIFY(write(folder + "/text.txt", "line one\nline two\r\nno end\rthree\n"));
    // 5000 bytes are nine blocks of 512 and a tenth of 392, hence the "DATA 10 392" that several
    // tests look for.
    QVERIFY(write(folder + "/sub/inner.bin", randomBytes(5000, 4)));
    QVERIFY(write(scratch.filePath("secret"), "not for the clients"));
    // The target is resolved from the folder the link lies in, so it leads to the secret beside
    // the boot folder.
    QVERIFY(QFile::link("../secret", folder + "/outlink"));
    QVERIFY(QFile::link("/dev/null", folder + "/null"));
    // Opening a FIFO to read normally blocks until someone writes. Served in this thread, such an
    // open would hang the whole test.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + "/fifo").constData(), 0644), 0);
    // The clients need a file of their own to send; without it they would fail before asking the
    // server.
    QVERIFY(write(work + "/upload.bin", "what a client would write"));
}

void TftpLabTest::init()
{
    told.clear();
    // A new server for each row counts its transfer ids from 1 again, which severalAtOnce relies
    // on.
    server = std::make_unique<TftpServer>();
    // The server lives in this thread, so the lambda runs while the signal is emitted: `told` is
    // up to date as soon as the call that caused the signal returns.
    connect(server.get(), &TftpServer::transferChanged, this,
            [this](const tftp::Transfer &transfer) { told.append(transfer); });
    if (::geteuid() != 0)
        return; // servesAsUser listens itself
    // An empty Problem means success; otherwise both of its texts go into the failure message.
    const Problem problem = server->listen(lab0Link(), folder);
    QVERIFY2(problem.isEmpty(), qPrintable(problem.message + ": " + problem.detail));
    QVERIFY(server->isListening());
}

void TftpLabTest::cleanup()
{
    // The next init listens on the same port, so this server must be gone before then.
    server.reset();
}

QList<tftp::Transfer> TftpLabTest::toldOf(quint64 id) const
{
    QList<tftp::Transfer> of;
    for (const tftp::Transfer &transfer : told) {
        if (transfer.id == id)
            of.append(transfer);
    }
    return of;
}

QList<tftp::Transfer> TftpLabTest::ended() const
{
    QList<tftp::Transfer> done;
    for (const tftp::Transfer &transfer : told) {
        // Done and Failed both count as ended; a test that cares which one looks at the state
        // itself.
        if (transfer.state != tftp::Transfer::Running)
            done.append(transfer);
    }
    return done;
}

QByteArray TftpLabTest::contentOf(const QString &name) const
{
    QFile file(folder + '/' + name);
    // A file that can't be read must not pass for an empty one, or the row that fetches "empty"
    // could match by mistake.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void TftpLabTest::fetch_data()
{
    QTest::addColumn<QStringList>("command"); // writes the file as "out"
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("netascii");

    // Hides the member `server` in this function: here it is the address the clients ask.
    const QString server = lab::lab0Address;
    auto tftpHpa = [&](const QString &mode, const QString &file) {
        return QStringList{"tftp", "-m", mode, server, "-c", "get", file, "out"};
    };
    // atftp takes an option's name and value as one argument, such as "blksize 1468".
    // tftpclient.py wants them as two.
    auto atftp = [&](const QString &file, const QStringList &options) {
        QStringList command = {"atftp"};
        for (const QString &option : options)
            command << "--option" << option;
        return command + QStringList{"--get", "-r", file, "-l", "out", server};
    };
    auto curl = [&](const QString &file, const QStringList &options) {
        return QStringList{"curl", "-sS", "-o", "out"} + options +
               QStringList{"tftp://" + server + '/' + file};
    };

    QTest::newRow("tftp-hpa, no options") << tftpHpa("binary", "big.bin") << "big.bin" << false;
    QTest::newRow("tftp-hpa, netascii") << tftpHpa("ascii", "text.txt") << "text.txt" << true;
    QTest::newRow("tftp-hpa, an empty file") << tftpHpa("binary", "empty") << "empty" << false;
    QTest::newRow("atftp, blksize 1468, a multiple of it")
        << atftp("exact.bin", {"blksize 1468"}) << "exact.bin" << false;
    QTest::newRow("atftp, blksize 65464 lowered to the link's")
        << atftp("big.bin", {"blksize 65464", "tsize 0"}) << "big.bin" << false;
    QTest::newRow("atftp, windowsize 4")
        << atftp("big.bin", {"blksize 1468", "windowsize 4"}) << "big.bin" << false;
    QTest::newRow("atftp, windowsize 16, tsize")
        << atftp("big.bin", {"blksize 1468", "windowsize 16", "tsize 0"}) << "big.bin" << false;
    QTest::newRow("atftp, windowsize 64")
        << atftp("big.bin", {"blksize 1024", "windowsize 64"}) << "big.bin" << false;
    // With windows of 16 the 65637 blocks need about 4100 acknowledgements instead of one each,
    // which keeps the row short.
    QTest::newRow("atftp, blksize 8 past block 65535")
        << atftp("rollover.bin", {"blksize 8", "windowsize 16"}) << "rollover.bin" << false;
    // The name asked for and the file compared differ here, which is why fetch takes the name from
    // the command.
    QTest::newRow("atftp, a path with backslashes")
        << atftp("sub\\inner.bin", {"blksize 1468"}) << "sub/inner.bin" << false;
    QTest::newRow("curl, as iPXE asks: blksize 1432, tsize")
        << curl("big.bin", {"--tftp-blksize", "1432"}) << "big.bin" << false;
    QTest::newRow("curl, blksize 512") << curl("sub/inner.bin", {}) << "sub/inner.bin" << false;
}

void TftpLabTest::fetch()
{
    QFETCH(QStringList, command);
    QFETCH(QString, file);
    QFETCH(bool, netascii);

    // Otherwise a client that wrote nothing could pass with the file an earlier row left behind.
    QFile::remove(work + "/out");
    const Ran ran = runInClient(1, command, work);
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    QFile out(work + "/out");
    QVERIFY(out.open(QIODevice::ReadOnly));
    // For netascii too this is the file as it lies in the folder, since the client turns the line
    // ends back when it writes.
    const QByteArray expected = contentOf(file);
    QVERIFY2(out.readAll() == expected, "the file came otherwise than it is");

    // Told: started, perhaps going on, done with the size, in that order.
    QTRY_COMPARE(ended().size(), 1);
    const QList<tftp::Transfer> transfer = toldOf(told.first().id);
    // All tellings belong to one id: the request started no second transfer.
    QCOMPARE(transfer.size(), told.size());
    QVERIFY(transfer.size() >= 2);
    const tftp::Transfer &first = transfer.first();
    QCOMPARE(first.state, tftp::Transfer::Running);
    QCOMPARE(first.sent, qint64(0));
    QCOMPARE(first.client.toString(), QString("198.18.0.60"));
    QVERIFY(first.clientPort != 0);
    // For atftp the name follows "-r". The other clients ask by the very name in the `file`
    // column.
    const QString asked = command.contains("atftp") ? command.at(command.indexOf("-r") + 1) : file;
    QCOMPARE(first.file, asked);
    // The length after the netascii translation isn't known at the start, so the size is told as
    // -1 until the end.
    QCOMPARE(first.size, netascii ? qint64(-1) : qint64(expected.size()));
    const tftp::Transfer &last = transfer.last();
    QCOMPARE(last.state, tftp::Transfer::Done);
    QCOMPARE(last.failure, tftp::Transfer::NoFailure);
    // At the end both numbers count bytes as sent: 37 for the 32 bytes of text.txt.
    const qint64 sent = netascii ? toNetAscii(expected).size() : expected.size();
    QCOMPARE(last.size, sent);
    QCOMPARE(last.sent, sent);
    // Going on: told at most every 250 ms, each time further, and each
    // whole percent at most once.
    for (qsizetype i = 1; i + 1 < transfer.size(); ++i) {
        const tftp::Transfer &before = transfer.at(i - 1);
        const tftp::Transfer &now = transfer.at(i);
        QCOMPARE(now.state, tftp::Transfer::Running);
        QVERIFY(now.sent > before.sent);
        QVERIFY(now.elapsedMs - before.elapsedMs >= 250);
        // Leaves out sizes of -1 and 0, which have no percentage. The division rounds down: of
        // big.bin's 3145805 bytes, 31458 are still 0 percent and 31459 are 1.
        if (now.size > 0)
            QVERIFY(now.sent * 100 / now.size > before.sent * 100 / before.size);
    }
    // The end is told at once, without the 250 ms pause, so it only must not lie before the
    // telling ahead of it.
    QVERIFY(last.elapsedMs >= transfer.at(transfer.size() - 2).elapsedMs);
}

void TftpLabTest::severalAtOnce()
{
    // Four clients at once, each on a port of its own, each served whole.
    QList<std::shared_ptr<QProcess>> clients;
    for (int i = 0; i < 4; ++i) {
        // The list has to keep the processes alive until they are waited for, as destroying a
        // QProcess kills what it runs. A QProcess can't be copied, hence the pointer.
        auto process = std::make_shared<QProcess>();
        process->setWorkingDirectory(work);
        process->setProcessChannelMode(QProcess::MergedChannels);
        // start() doesn't wait, so all four run together. Their block sizes are 512, 812, 1112 and
        // 1412, so blocks mixed up between transfers would spoil the files.
        process->start("ip",
                       {"netns", "exec", lab::clientNamespace(1), "atftp", "--option",
                        QString("blksize %1").arg(512 + 300 * i), "--option", "windowsize 2",
                        "--get", "-r", "big.bin", "-l", QString("out%1").arg(i), lab::lab0Address});
        clients.append(process);
    }
    // Waiting for one client runs the event loop, which serves the others meanwhile.
    for (const auto &process : std::as_const(clients)) {
        QVERIFY(waitForEnd(*process));
        QCOMPARE(process->exitStatus(), QProcess::NormalExit);
        QVERIFY2(process->exitCode() == 0, process->readAll().constData());
    }
    const QByteArray expected = contentOf("big.bin");
    for (int i = 0; i < 4; ++i) {
        QFile out(work + QString("/out%1").arg(i));
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(out.readAll() == expected);
    }
    // A client may end before the server has handled its last acknowledgement, so the ends are
    // waited for.
    QTRY_COMPARE(ended().size(), 4);
    QSet<quint64> ids;
    QSet<quint16> ports;
    for (const tftp::Transfer &transfer : ended()) {
        QCOMPARE(transfer.state, tftp::Transfer::Done);
        ids.insert(transfer.id);
        ports.insert(transfer.clientPort);
    }
    // Compared as a set, since the transfers may end in any order.
    QCOMPARE(ids, (QSet<quint64>{1, 2, 3, 4}));
    QCOMPARE(ports.size(), 4);
}

void TftpLabTest::refused_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("said"); // by the client
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("shown"); // the name, as the transfer shows it

    const QString server = lab::lab0Address;
    auto tftpHpa = [&](const QString &what, const QString &file) {
        return QStringList{"tftp", "-m", "binary", server, "-c", what, file};
    };
    auto atftp = [&](const QString &file) {
        return QStringList{"atftp", "--get", "-r", file, "-l", "out", server};
    };
    const QByteArray accessViolation = "Access violation";
    // The column holds int, and Qt Test demands exactly that type in a row, so enumerators are
    // converted first.
    const int notAllowed = tftp::Transfer::NotAllowed;

    QTest::newRow("a write, tftp-hpa")
        << QStringList{"tftp", "-m", "binary", server, "-c", "put", "upload.bin", "up.bin"}
        << QByteArray("Error code 2: Access violation") << int(tftp::Transfer::WriteRefused)
        << "up.bin";
    // The remote name is a file that exists: a write that got through would change big.bin, whose
    // size refused compares.
    QTest::newRow("a write, atftp")
        << QStringList{"atftp", "--put", "-l", "upload.bin", "-r", "big.bin", server}
        << accessViolation << int(tftp::Transfer::WriteRefused) << "big.bin";
    // curl reports a failure by its own code in brackets: 69 for a permission problem on the TFTP
    // server, 68 in a later row for a file not found.
    QTest::newRow("a write, curl")
        << QStringList{"curl", "-sS", "-T", "upload.bin", "tftp://" + server + "/up.bin"}
        << QByteArray("(69)") << int(tftp::Transfer::WriteRefused) << "up.bin";
    QTest::newRow("missing, tftp-hpa")
        << tftpHpa("get", "nothing.bin") << QByteArray("Error code 1: File not found")
        << int(tftp::Transfer::NoSuchFile) << "nothing.bin";
    QTest::newRow("missing, curl")
        << QStringList{"curl", "-sS", "-o", "out", "tftp://" + server + "/no/thing"}
        << QByteArray("(68)") << int(tftp::Transfer::NoSuchFile) << "no/thing";
    QTest::newRow("up and out") << atftp("../secret") << accessViolation << notAllowed
                                << "../secret";
    // "sub" goes down one level and the two ".." go up two, so the path ends outside only if
    // backslashes count as separators.
    QTest::newRow("up and out with backslashes")
        << atftp("sub\\..\\..\\secret") << accessViolation << notAllowed << "sub\\..\\..\\secret";
    const QString secret = scratch.filePath("secret");
    // Taken from the folder's root, where there is no such file.
    QTest::newRow("absolute") << atftp(secret) << QByteArray("File not found")
                              << int(tftp::Transfer::NoSuchFile) << secret;
    // The name itself stays within the folder, so looking at the name alone would not be enough to
    // refuse it. The same goes for the device below.
    QTest::newRow("a link out") << atftp("outlink") << accessViolation << notAllowed << "outlink";
    QTest::newRow("a device by a link") << atftp("null") << accessViolation << notAllowed << "null";
    QTest::newRow("a FIFO") << atftp("fifo") << accessViolation << notAllowed << "fifo";
    QTest::newRow("a folder") << atftp("sub") << accessViolation << notAllowed << "sub";
}

void TftpLabTest::refused()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, said);
    QFETCH(int, failure);
    QFETCH(QString, shown);

    // QDir::System adds the FIFO and other special files to the list, which would be left out
    // otherwise.
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::System);
    const Ran ran = runInClient(1, command, work);
    // Clients differ in the code they end with after an error, so it only has to have ended by
    // itself. What it said is judged next.
    QVERIFY2(ran.exitCode >= 0, ran.output.constData());
    QVERIFY2(ran.output.contains(said), ran.output.constData());
    // All tellings are counted here, not just the ends: a refused request is told once, as failed,
    // and never as running.
    QTRY_COMPARE(told.size(), 1);
    const tftp::Transfer &transfer = told.first();
    QCOMPARE(transfer.state, tftp::Transfer::Failed);
    QCOMPARE(int(transfer.failure), failure);
    QCOMPARE(transfer.file, shown);
    QCOMPARE(transfer.sent, qint64(0));
    // Nothing was written, and the folder is as it was.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System), before);
    QCOMPARE(contentOf("big.bin").size(), 3 * 1024 * 1024 + 77);
}

void TftpLabTest::optionsAnswered_data()
{
    QTest::addColumn<QStringList>("options"); // tftpclient.py's
    QTest::addColumn<QByteArray>("answer");   // its first line
    auto options = [](std::initializer_list<std::pair<const char *, const char *>> asked) {
        QStringList arguments;
        for (const auto &[name, value] : asked)
            arguments << "--option" << name << value;
        return arguments;
    };
    QTest::newRow("iPXE's") << options({{"blksize", "1432"}, {"tsize", "0"}})
                            << QByteArray("OACK blksize=1432 tsize=5000");
    // The answer lists the options in the order they were asked, not in a fixed one.
    QTest::newRow("U-Boot's") << options({{"timeout", "5"}, {"blksize", "1468"}})
                              << QByteArray("OACK timeout=5 blksize=1468");
    // 1468 bytes of data, 4 of TFTP header, 8 of UDP and 20 of IP fill the 1500 bytes of a usual
    // Ethernet packet. The window is cut from 200 to 64.
    QTest::newRow("in capitals, more than the link carries")
        << options({{"BLKSIZE", "9000"}, {"WindowSize", "200"}})
        << QByteArray("OACK blksize=1468 windowsize=64");
    // A value that can't be taken costs only its own option; the request is still served, with
    // tsize answered.
    QTest::newRow("bad values and unknown options left out")
        << options({{"blksize", "4"}, {"timeout", "0"}, {"multicast", ""}, {"tsize", "0"}})
        << QByteArray("OACK tsize=5000");
    // With no option left there is no OACK, and the transfer starts as a plain one, in blocks of
    // 512.
    QTest::newRow("nothing taken: the first block")
        << options({{"blksize", "huge"}}) << QByteArray("DATA 1 512");
}

void TftpLabTest::optionsAnswered()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, answer);
    const Ran ran = runInClient(1, misbehaving("sub/inner.bin", options), work);
    QCOMPARE(ran.exitCode, 0);
    QCOMPARE(ran.output.split('\n').first(), answer);
    QTRY_COMPARE(ended().size(), 1);
    QCOMPARE(ended().first().state, tftp::Transfer::Done);
    QCOMPARE(ended().first().sent, qint64(5000));
}

void TftpLabTest::clientStopsAnswering_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("repeated"); // what comes again and again
    QTest::addColumn<qint64>("acknowledged");
    // "--acks" is how many acknowledgements the client sends before it falls silent.
    QTest::newRow("never, without options")
        << QStringList{"--acks", "0"} << QByteArray("DATA 1 512") << qint64(0);
    QTest::newRow("never, with options") << QStringList{"--acks", "0", "--option", "tsize", "0"}
                                         << QByteArray("OACK tsize=3145805") << qint64(0);
    // The first of the four acknowledgements answers the OACK, so three blocks of 1000 are
    // acknowledged and the fourth is repeated.
    QTest::newRow("after three blocks") << QStringList{"--acks", "4", "--option", "blksize", "1000"}
                                        << QByteArray("DATA 4 1000") << qint64(3000);
    // The acknowledgements are for the OACK, block 2 and block 4, which makes 4000 bytes. Blocks 5
    // and 6 then go out together each time, and block 6 is the one counted.
    QTest::newRow("after two windows, with a timeout of 1 s")
        << QStringList{"--acks",     "3", "--option", "blksize", "1000", "--option",
                       "windowsize", "2", "--option", "timeout", "1"}
        << QByteArray("DATA 6 1000") << qint64(4000);
}

void TftpLabTest::clientStopsAnswering()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, repeated);
    QFETCH(qint64, acknowledged);

    const Ran ran = runInClient(1, misbehaving("big.bin", arguments), work);
    QCOMPARE(ran.exitCode, 0);
    // Sent again until the tries are spent, then given up.
    QCOMPARE(ran.output.count(repeated + '\n'), tftp::maxTries);
    QTRY_COMPARE_WITH_TIMEOUT(ended().size(), 1, 10000);
    const tftp::Transfer transfer = ended().first();
    QCOMPARE(transfer.state, tftp::Transfer::Failed);
    QCOMPARE(transfer.failure, tftp::Transfer::TimedOut);
    // `sent` counts what the client acknowledged, not what went out: the repeated block is missing
    // from it.
    QCOMPARE(transfer.sent, acknowledged);
    // Each of the maxTries sendings waits one timeout, so the whole takes about that many. Half a
    // timeout less and two more are allowed. The bounds use the default even for the row that asks
    // for 1 s, so the two must stay close.
    QVERIFY(transfer.elapsedMs >= (tftp::maxTries - 0.5) * tftp::defaultTimeoutMs);
    QVERIFY(transfer.elapsedMs < (tftp::maxTries + 2) * tftp::defaultTimeoutMs);
}

void TftpLabTest::strangerIgnored()
{
    // Another port's ACK and ERROR to the transfer's port: not answered,
    // and the transfer goes on to its end.
    const Ran ran = runInClient(1, misbehaving("sub/inner.bin", {"--stranger"}), work);
    QCOMPARE(ran.exitCode, 0);
    QVERIFY2(ran.output.contains("DATA 10 392\nSTRANGER 0 answers\n"), ran.output.constData());
    QTRY_COMPARE(ended().size(), 1);
    QCOMPARE(ended().first().state, tftp::Transfer::Done);
    QCOMPARE(ended().first().sent, qint64(5000));
}

void TftpLabTest::busy()
{
    // One request more than the server takes at once from one address,
    // none acknowledged.
    const Ran ran = runInClient(
        1, misbehaving("big.bin", {"--requests", QString::number(tftp::maxTransfersPerClient + 1)}),
        work);
    QCOMPARE(ran.exitCode, 0);
    // The count is exact: a first block printed twice for one request would fail it.
    QCOMPARE(ran.output.count(": DATA 1 512\n"), tftp::maxTransfersPerClient);
    QCOMPARE(ran.output.count(": ERROR 0 Server busy, try again later\n"), 1);
    QTRY_VERIFY(!ended().isEmpty());
    // The refused request ends at once, while the accepted ones still wait for acknowledgements,
    // so it is the first in the list.
    QCOMPARE(ended().first().failure, tftp::Transfer::Busy);
    // Once they timed out, there is room again.
    QTRY_COMPARE_WITH_TIMEOUT(ended().size(), tftp::maxTransfersPerClient + 1, 15000);
    const Ran after = runInClient(1, misbehaving("sub/inner.bin"), work);
    QVERIFY2(after.output.endsWith("DATA 10 392\n"), after.output.constData());
}

void TftpLabTest::otherLinkUnheard()
{
    // Client 2 asks on lab1, where the server does not listen.
    const Ran ran = runInClient(
        2, {"python3", NETVANE_TFTP_CLIENT, lab::lab1Address, "big.bin", "--quiet", "2"}, work);
    QCOMPARE(ran.exitCode, 0);
    QCOMPARE(ran.output, QByteArray());
    // The request was not merely refused: a refusal would have been told as a failed transfer.
    QVERIFY(told.isEmpty());
}

void TftpLabTest::stopInTheMiddle()
{
    // runInClient returns only when the client has ended, but here the server must be stopped
    // while it still runs.
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("ip", QStringList{"netns", "exec", lab::clientNamespace(1)} +
                           misbehaving("big.bin", {"--acks", "3"}));
    QVERIFY(client.waitForStarted(10000));
    // Three blocks acknowledged, the fourth on its way.
    QByteArray output;
    QEventLoop loop;
    connect(&client, &QProcess::readyRead, &loop, [&] {
        // Output comes in pieces that may end in the middle of a line, so it is gathered before it
        // is searched.
        output += client.readAll();
        if (output.contains("DATA 4 512\n"))
            loop.quit();
    });
    QTimer::singleShot(clientTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(output.contains("DATA 4 512\n"), output.constData());
    server->stop();
    QVERIFY(!server->isListening());
    // Read without waiting: stop() has to tell of the transfers it cuts off before it returns.
    QCOMPARE(told.last().state, tftp::Transfer::Failed);
    QCOMPARE(told.last().failure, tftp::Transfer::Stopped);
    QCOMPARE(told.last().sent, qint64(3 * 512));
    QVERIFY(waitForEnd(client));
    // The readyRead connection went on filling `output` during waitForEnd, so this takes only what
    // is left.
    output += client.readAll();
    QVERIFY2(output.endsWith("DATA 4 512\nERROR 0 Server stopped\n"), output.constData());
    // The port is closed: a request is not heard.
    const int before = told.size();
    const Ran after = runInClient(1, misbehaving("sub/inner.bin", {"--quiet", "2"}), work);
    QCOMPARE(after.output, QByteArray());
    QCOMPARE(told.size(), before);
}

void TftpLabTest::cannotListen_data()
{
    QTest::addColumn<bool>("portHeld");
    QTest::addColumn<QString>("bootFolder");
    QTest::addColumn<QString>("message");
    // The messages are compared word for word with what the server reports, so a change of wording
    // there needs the same change here.
    QTest::newRow("port 69 held on lab0") << true << QString() << "无法打开端口69：端口已被占用";
    QTest::newRow("no boot folder") << false << "/nonexistent/boot"
                                    << "无法读取启动文件夹";
}

void TftpLabTest::cannotListen()
{
    QFETCH(bool, portHeld);
    QFETCH(QString, bootFolder);
    QFETCH(QString, message);
    // The server from init already listens and would hold the port itself.
    server->stop();
    // Another TFTP server on lab0, holding the port as NetVane does.
    enum netvane_step failed;
    const int held = portHeld ? netvane_tied_socket(lab::lab0, NETVANE_TFTP_PORT, &failed) : -1;
    // Makes sure the port is held exactly in the row that wants it, since otherwise that row would
    // test nothing.
    QCOMPARE(held >= 0, portHeld);
    const Problem problem = server->listen(lab0Link(), bootFolder.isEmpty() ? folder : bootFolder);
    // Closed before the checks, because a failing QCOMPARE leaves the function and the port would
    // stay taken for the tests after it.
    if (held >= 0)
        ::close(held);
    QCOMPARE(problem.message, message);
    QVERIFY(!problem.detail.isEmpty());
    QVERIFY(!server->isListening());
}

// As an ordinary user, the server gets port 69 from netvane-bind, which
// alone holds cap_net_bind_service, as the package installs it: the test
// runs a copy of itself as nobody beside a copy of the helper, and fetches a
// file from it.
void TftpLabTest::throughTheHelper()
{
    // The server from init holds port 69 in this process; the copy of the test can't have it until
    // this one is gone.
    server.reset();
    QTemporaryDir beside;
    QVERIFY(beside.isValid());
    QVERIFY(QFile::setPermissions(beside.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    const QString copy = beside.filePath("tst_lab_tftp");
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    QVERIFY(QFile::copy(NETVANE_BIND_PROGRAM, beside.filePath("netvane-bind")));
    // Done after the copying, as QFile::copy doesn't carry a file's capabilities over.
    QCOMPARE(
        QProcess::execute("setcap", {"cap_net_bind_service=+ep", beside.filePath("netvane-bind")}),
        0);

    QProcess user;
    user.setProcessChannelMode(QProcess::MergedChannels);
    user.setWorkingDirectory(beside.path());
    // Giving up root's user id also takes its capabilities away, which servesAsUser checks. The
    // last argument makes the copy run that one test, though initTestCase and init still run
    // before it.
    user.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "env",
                           "NETVANE_TFTP_USER_FOLDER=" + folder, copy, "servesAsUser"});
    QByteArray output;
    QEventLoop loop;
    connect(&user, &QProcess::readyRead, &loop, [&] {
        output += user.readAll();
        // The client may ask only once the port is open, and this line in the copy's output is the
        // sign of it.
        if (output.contains("tftp: serving"))
            loop.quit();
    });
    // A copy that fails early ends the wait at once instead of after the full timeout.
    connect(&user, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(clientTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY2(output.contains("tftp: serving"), output.constData());

    QFile::remove(work + "/out");
    const Ran ran = runInClient(
        1, {"atftp", "--get", "-r", "sub/inner.bin", "-l", "out", lab::lab0Address}, work);
    QVERIFY2(ran.exitCode == 0, ran.output.constData());
    QFile out(work + "/out");
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll() == contentOf("sub/inner.bin"));
    // The copy ends by itself after the one transfer it waits for.
    QVERIFY(waitForEnd(user));
    output += user.readAll();
    QVERIFY2(user.exitCode() == 0, output.constData());
    // A skipped test also ends with exit code 0, so the line that it passed is looked for as well.
    QVERIFY2(output.contains("PASS   : TftpLabTest::servesAsUser()"), output.constData());
}

// throughTheHelper's other half, as nobody.
void TftpLabTest::servesAsUser()
{
    // Empty in an ordinary run, where the variable isn't set and this test is skipped.
    const QString bootFolder = qEnvironmentVariable("NETVANE_TFTP_USER_FOLDER");
    if (::geteuid() == 0 || bootFolder.isEmpty())
        QSKIP("for an ordinary user: throughTheHelper runs it so");
    // No capability here, whatever netvane-bind holds.
    QFile status("/proc/self/status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    // The effective capabilities are a mask in hexadecimal; all 16 digits at zero mean none is
    // held.
    QVERIFY(status.readAll().contains("\nCapEff:\t0000000000000000\n"));
    // Nor may this user bind the port itself.
    QUdpSocket probe;
    // If this user could bind the port directly, a listen that works would say nothing about the
    // helper.
    QVERIFY(!probe.bind(QHostAddress::AnyIPv4, tftp::serverPort));
    // Tells a missing right from a port already in use, which would make the bind fail too.
    QCOMPARE(probe.error(), QAbstractSocket::SocketAccessError);
    const Problem problem = server->listen(lab0Link(), bootFolder);
    QVERIFY2(problem.isEmpty(), qPrintable(problem.message + ": " + problem.detail));
    // The waiting runs the event loop, and that is when the request is served. The one fetch made
    // by throughTheHelper ends it.
    QTRY_COMPARE_WITH_TIMEOUT(ended().size(), 1, clientTimeoutMs);
    QCOMPARE(ended().first().state, tftp::Transfer::Done);
    // The size of sub/inner.bin: the other half must fetch that file and no other.
    QCOMPARE(ended().first().sent, qint64(5000));
}

// Needs no display: the program runs with a QCoreApplication, which also gives throughTheHelper
// its own path.
QTEST_GUILESS_MAIN(TftpLabTest)
#include "tst_lab_tftp.moc"
