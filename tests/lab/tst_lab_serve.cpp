// netvane-serve as a bench's script runs it, on lab0 of the lab's server
// namespace, its lines read as they come: a known device bound with its
// saved address, as text and as JSON; a device not on the list seen and not
// answered, or with --only-known only told of; SIGTERM and SIGINT in the
// middle of a boot file's transfer; a list that cannot be read; port 67 held
// by another program; a full table that makes room; and lab0 pulled out,
// with and without --give-up.

#include "labsupport.h"

#include "dhcp/dhcpmessage.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Long enough for a real client's few tries, and for a loaded machine.
constexpr int clientWaitMs = 30000;
constexpr int lineWaitMs = 20000;
const QString client1Mac = dhcp::hardwareAddressText(lab::client1Mac);
// Client 1's own address, for fetching a boot file.
const QString client1Address = "198.18.0.60";

using lab::readFile;
using lab::writeFile;

// A list as the window exports it: this header, CRLF line ends, and for
// lab::macAddress(n) the address 198.18.0.(100 + n).
const QByteArray header = "mac,ip,netmask,name,bootfile\r\n";

QString addressOf(int n)
{
    return "198.18.0." + QString::number(100 + n);
}

QByteArray deviceLine(int n)
{
    return dhcp::hardwareAddressText(lab::macAddress(n)).toLatin1() + ',' +
           addressOf(n).toLatin1() + ",255.255.255.0,dev-" + QByteArray::number(n) + ",\r\n";
}

QByteArray listOf(int first, int last)
{
    QByteArray list = header;
    for (int n = first; n <= last; ++n)
        list += deviceLine(n);
    return list;
}

QByteArray xidOf(int n, int round)
{
    QByteArray xid = QByteArray::fromHex("5e4e0000");
    xid[2] = char(round);
    xid[3] = char(n);
    return xid;
}

// A DHCP option that holds one IPv4 address.
QByteArray addressOption(quint8 code, const QHostAddress &address)
{
    QByteArray option;
    option.append(char(code)).append(char(4));
    for (int shift = 24; shift >= 0; shift -= 8)
        option.append(char(address.toIPv4Address() >> shift));
    return option;
}

// One event as netvane-serve wrote it, in either form; in a text line "-"
// is an empty field. `object` is the JSON line's own.
struct Event
{
    QString time, event, mac, address, name, detail;
    QJsonObject object;
    QByteArray line;
};

// netvane-serve started in this namespace (the server's, where the test
// runs), with a home of its own and messages in English, its standard
// output read a line at a time as the lines come.
class ServeProgram : public QObject
{
public:
    explicit ServeProgram(const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home);
        environment.insert("XDG_CONFIG_HOME", home + "/.config");
        environment.insert("LC_ALL", "C");
        environment.insert("LANGUAGE", "");
        process.setProcessEnvironment(environment);
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            pending += process.readAllStandardOutput();
            qsizetype end;
            while ((end = pending.indexOf('\n')) >= 0) {
                written.append(pending.left(end));
                pending.remove(0, end + 1);
            }
        });
        connect(&process, &QProcess::readyReadStandardError, this,
                [this] { told += process.readAllStandardError(); });
    }
    ~ServeProgram() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    bool start(const QStringList &arguments, const QMap<QString, QString> &more = {})
    {
        json = arguments.contains("--json");
        QProcessEnvironment environment = process.processEnvironment();
        for (auto each = more.cbegin(); each != more.cend(); ++each)
            environment.insert(each.key(), each.value());
        process.setProcessEnvironment(environment);
        process.start(NETVANE_SERVE_PROGRAM, arguments);
        return process.waitForStarted(10000);
    }
    // Whether it came to serve, port 67 open, as it says once it listens;
    // false as soon as it ends instead.
    bool serving()
    {
        const auto said = [this] { return errors().contains("netvane-serve: serving "); };
        return QTest::qWaitFor([&] { return said() || ended(); }, lineWaitMs) && started() &&
               said();
    }
    bool started() const { return process.state() == QProcess::Running; }
    bool ended() const { return process.state() == QProcess::NotRunning; }
    // The exit code, or -1 when a signal ended it.
    int exitCode() const
    {
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    // Its output to another program's input, instead of to the test.
    void pipeInto(QProcess *reader) { process.setStandardOutputProcess(reader); }

    QString errors() const { return QString::fromUtf8(told); }
    const QList<QByteArray> &lines() const { return written; }
    // The events, all or those of one hardware address ("02:00:00:00:01:01").
    QList<Event> events(const QString &mac = {}) const
    {
        QList<Event> found;
        for (const QByteArray &line : written) {
            const Event event = json ? fromJson(line) : fromText(line);
            if (mac.isEmpty() || event.mac == mac)
                found.append(event);
        }
        return found;
    }
    QStringList kinds(const QString &mac = {}) const
    {
        QStringList found;
        for (const Event &event : events(mac))
            found.append(event.event);
        return found;
    }

private:
    static Event fromText(const QByteArray &line)
    {
        // The first four fields hold no space; the name may.
        static const QRegularExpression fields(R"(^(\S+) (\S+) (\S+) (\S+) (.*?)(?: \((.*)\))?$)");
        const QRegularExpressionMatch match = fields.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            return {{}, "(not a line of events)", {}, {}, {}, {}, {}, line};
        auto field = [&](int n) {
            return match.captured(n) == "-" ? QString() : match.captured(n);
        };
        return {field(1), field(2), field(3), field(4), field(5), match.captured(6), {}, line};
    }
    static Event fromJson(const QByteArray &line)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {{}, "(not a JSON object)", {}, {}, {}, {}, {}, line};
        const QJsonObject object = document.object();
        return {object.value("time").toString(),
                object.value("event").toString(),
                object.value("mac").toString(),
                object.value("address").toString(),
                object.value("name").toString(),
                object.value("detail").toString(),
                object,
                line};
    }

    QProcess process;
    bool json = false;
    QByteArray pending;
    QList<QByteArray> written;
    QByteArray told;
};

} // namespace

class ServeLabTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void knownDeviceBound_data();
    void knownDeviceBound();
    void unknownDevice_data();
    void unknownDevice();
    void stoppedInTransfer_data();
    void stoppedInTransfer();
    void badList_data();
    void badList();
    void portHeld_data();
    void portHeld();
    void fullTableMakesRoom();
    void strangersMakeNoRoom();
    void outputClosed();
    // Last: they pull lab0 out.
    void givesUp();
    void servesAgainAfterPlug();

private:
    QStringList onLab0(const QString &devices) const
    {
        return {"--interface", lab::lab0, "--devices", devices};
    }

    std::unique_ptr<QTemporaryDir> home; // the program's HOME, and the test's files
    bool clientAddressAdded = false;
};

void ServeLabTest::initTestCase()
{
    REQUIRE_LAB();
    QVERIFY(QFile::exists(NETVANE_SERVE_PROGRAM));
}

void ServeLabTest::init()
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
}

void ServeLabTest::cleanup()
{
    home.reset();
    // A test that failed midway may leave lab0 pulled out, or client 1 with
    // its address; the next one starts from the lab as netlab.sh made it.
    if (!QNetworkInterface::interfaceFromName(lab::lab0).isValid())
        QVERIFY(lab::replug("plug", lab::lab0));
    if (clientAddressAdded)
        QVERIFY(lab::changeClientAddress("del", client1Address + "/24"));
    clientAddressAdded = false;
    QProcess::execute("ip", {"neigh", "flush", "dev", lab::lab0});
}

void ServeLabTest::knownDeviceBound_data()
{
    QTest::addColumn<bool>("json");
    // The program's time zone, as POSIX writes it, and the offset its times
    // then carry.
    QTest::addColumn<QString>("timeZone");
    QTest::addColumn<QString>("offset");
    // The details of the seen, offered and acknowledged lines: a text line
    // does not restate the address.
    QTest::addColumn<QStringList>("details");

    QTest::newRow("text, east of UTC") << false << "NVT-8"
                                       << "+08:00" << QStringList({"DHCP", "", ""});
    QTest::newRow("JSON, west of UTC")
        << true << "NVT+5:30"
        << "-05:30" << QStringList({"DHCP", "Set IP:198.18.0.61", "Set IP:198.18.0.61"});
}

void ServeLabTest::knownDeviceBound()
{
    QFETCH(bool, json);
    QFETCH(QString, timeZone);
    QFETCH(QString, offset);
    QFETCH(QStringList, details);

    const QString path = home->filePath("line.csv");
    const QByteArray list =
        header + "02:00:00:00:01:01,198.18.0.61,255.255.255.0,cam 07,\r\n" + deviceLine(1);
    QVERIFY(writeFile(path, list));
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
    ServeProgram serve(home->path());
    QVERIFY(serve.start(onLab0(path) + (json ? QStringList{"--json"} : QStringList()),
                        {{"TZ", timeZone}}));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));
    QVERIFY2(serve.errors().contains("serving 198.18.0.1 on lab0, known devices: 2"),
             qPrintable(serve.errors()));

    lab::RealClient client("udhcpc", 1, {"-t", "5", "-T", "3", "-A", "5"});
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    QCOMPARE(client.last("bound").value("ip"), QString("198.18.0.61"));
    QCOMPARE(client.last("bound").value("subnet"), QString("255.255.255.0"));
    QTRY_COMPARE_WITH_TIMEOUT(serve.kinds(client1Mac),
                              QStringList({"seen", "offered", "acknowledged"}), lineWaitMs);
    const qint64 endedAt = QDateTime::currentSecsSinceEpoch();

    const QList<Event> events = serve.events(client1Mac);
    for (int i = 0; i < events.size(); ++i) {
        const Event &event = events.at(i);
        const char *line = event.line.constData();
        // Local time to the second, with the zone's offset.
        QVERIFY2(event.time.endsWith(offset), line);
        const QDateTime time = QDateTime::fromString(event.time, Qt::ISODate);
        QVERIFY2(time.isValid(), line);
        QVERIFY2(time.toSecsSinceEpoch() >= startedAt && time.toSecsSinceEpoch() <= endedAt, line);
        QCOMPARE(event.mac, client1Mac);
        QCOMPARE(event.address, i == 0 ? QString() : QString("198.18.0.61"));
        QCOMPARE(event.name, QString("cam 07"));
        QCOMPARE(event.detail, details.at(i));
        if (!json)
            continue;
        QCOMPARE(event.object.keys(),
                 QStringList({"address", "detail", "event", "mac", "name", "time", "why"}));
        QVERIFY2(event.object.value("why").isNull(), line);
        QVERIFY2(i > 0 || event.object.value("address").isNull(), line);
    }
    // Nothing of the other device, which did not ask; and the list is the
    // script's, written by no one else.
    QCOMPARE(serve.lines().size(), 3);
    QCOMPARE(readFile(path), list);
    QVERIFY(!QDir(home->filePath(".config")).exists());
}

void ServeLabTest::unknownDevice_data()
{
    QTest::addColumn<bool>("onlyKnown");
    QTest::addColumn<QStringList>("told"); // the stranger's lines: event and detail

    QTest::newRow("seen, not answered") << false << QStringList{"seen DHCP"};
    QTest::newRow("--only-known: not even seen")
        << true << QStringList{"notKnown Only known devices answered, not answered"};
}

void ServeLabTest::unknownDevice()
{
    QFETCH(bool, onlyKnown);
    QFETCH(QStringList, told);

    // Client 1 is not on the list.
    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, listOf(1, 1)));
    ServeProgram serve(home->path());
    QVERIFY(serve.start(onLab0(path) + (onlyKnown ? QStringList{"--only-known"} : QStringList())));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));

    // Three DISCOVERs a second apart, then it gives up for want of an offer,
    // which a known device has within the second.
    lab::RealClient client("udhcpc", 1, {"-t", "3", "-T", "1", "-n"});
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(client.count("leasefail"), 1, clientWaitMs);
    QCOMPARE(client.count("bound"), 0);

    // A known device after it: once its line is read, every line of the
    // stranger's would have been.
    lab::Peer marker(1);
    QVERIFY(marker.start());
    QVERIFY(marker.send(lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(1), xidOf(1, 1))));
    QTRY_VERIFY_WITH_TIMEOUT(!serve.kinds(dhcp::hardwareAddressText(lab::macAddress(1))).isEmpty(),
                             lineWaitMs);

    QStringList said;
    for (const Event &event : serve.events(client1Mac)) {
        said.append(event.event + ' ' + event.detail);
        QCOMPARE(event.address, QString());
        QCOMPARE(event.name, QString());
    }
    QCOMPARE(said, told);
    QVERIFY(serve.started());
}

void ServeLabTest::stoppedInTransfer_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("json");

    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, JSON lines") << int(SIGINT) << true;
}

void ServeLabTest::stoppedInTransfer()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, json);

    const QString folder = home->filePath("boot");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + "/big.bin", QByteArray(1024 * 1024, 'x')));
    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, listOf(1, 1)));
    ServeProgram serve(home->path());
    QVERIFY(serve.start(onLab0(path) + QStringList{"--boot-folder", folder} +
                        (json ? QStringList{"--json"} : QStringList())));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));
    // While it serves, another program has neither port on any address.
    for (const quint16 port : {67, 69}) {
        const int held = lab::portHolder("0.0.0.0", {}, false, port);
        if (held >= 0)
            ::close(held);
        QVERIFY2(held < 0, qPrintable(QString("port %1 was free").arg(port)));
    }

    // A client that acknowledges three blocks and then waits, silent, in
    // the middle of the transfer.
    QVERIFY(lab::changeClientAddress("add", client1Address + "/24"));
    clientAddressAdded = true;
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start("ip", {"netns", "exec", lab::clientNamespace(1), "python3", NETVANE_TFTP_CLIENT,
                        lab::lab0Address, "big.bin", "--acks", "3", "--quiet", "10"});
    QVERIFY(client.waitForStarted(10000));
    QByteArray fetched;
    connect(&client, &QProcess::readyRead, this, [&] { fetched += client.readAll(); });
    QTRY_VERIFY2_WITH_TIMEOUT(fetched.contains("DATA 4 512\n"), fetched.constData(), clientWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(serve.kinds().value(0), QString("transferStarted"), lineWaitMs);

    serve.signal(signalNumber);
    QTRY_VERIFY_WITH_TIMEOUT(serve.ended(), lineWaitMs);
    QCOMPARE(serve.exitCode(), 0);
    // The transfer was ended, and the client told so.
    const Event last = serve.events().last();
    QCOMPARE(last.event, QString("transferFailed"));
    QCOMPARE(last.address, client1Address);
    if (json) {
        QCOMPARE(last.object.value("file").toString(), QString("big.bin"));
        QCOMPARE(last.object.value("bytes").toDouble(), 3 * 512.0);
        QVERIFY2(last.object.value("why").toString().contains("stopped"), last.line.constData());
    } else {
        QVERIFY2(last.detail.contains("big.bin") && last.detail.contains("stopped"),
                 last.line.constData());
    }
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, clientWaitMs);
    QVERIFY2(fetched.endsWith("DATA 4 512\nERROR 0 Server stopped\n"), fetched.constData());
    // Both ports are free again, on every address.
    for (const quint16 port : {67, 69}) {
        const int held = lab::portHolder("0.0.0.0", {}, false, port);
        QVERIFY2(held >= 0, qPrintable(QString("port %1: %2").arg(port).arg(strerror(errno))));
        ::close(held);
    }
}

void ServeLabTest::badList_data()
{
    QTest::addColumn<QByteArray>("list"); // null: no file
    QTest::addColumn<bool>("given");      // by --devices; else the window's own devices.csv
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<QStringList>("notSaid");

    QTest::newRow("two bad lines among good ones")
        << header + deviceLine(1) + "02:00:00:00:AA:02,1.2.3,255.255.255.0,b,\r\n" + deviceLine(3) +
               "02:00:00:00:AA,198.18.0.104,255.255.255.0,d,\r\n" + deviceLine(5)
        << true
        << QStringList{"2 lines of the known devices list", "line.csv", "Line 3: ", "Line 5: "}
        << QStringList{"Line 2:", "Line 4:", "Line 6:"};
    QTest::newRow("the window's own list, one bad line")
        << QByteArray("mac,ip\r\n02:00:00:00:AA:01,198.18.0.300\r\n"
                      "02:00:00:00:AA:02,198.18.0.102\r\n")
        << false << QStringList{"1 line of the known devices list", "devices.csv", "Line 2: "}
        << QStringList{"Line 3:"};
    QTest::newRow("no such file") << QByteArray() << true
                                  << QStringList{"no known devices' list", "line.csv"}
                                  << QStringList();
}

void ServeLabTest::badList()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, given);
    QFETCH(QStringList, said);
    QFETCH(QStringList, notSaid);

    const QString path =
        given ? home->filePath("line.csv") : home->filePath(".config/netvane/devices.csv");
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (!list.isNull())
        QVERIFY(writeFile(path, list));
    // The list is judged before the port is tried: held, it would be 3.
    const int held = lab::portHolder(lab::lab0Address, {}, false);
    QVERIFY2(held >= 0, strerror(errno));
    ServeProgram serve(home->path());
    QVERIFY(serve.start(given ? onLab0(path) : QStringList{"--interface", lab::lab0}));
    QTRY_VERIFY_WITH_TIMEOUT(serve.ended(), lineWaitMs);
    ::close(held);

    QCOMPARE(serve.exitCode(), 2);
    const QString errors = serve.errors();
    for (const QString &words : said)
        QVERIFY2(errors.contains(words), qPrintable(words + " not in: " + errors));
    for (const QString &words : notSaid)
        QVERIFY2(!errors.contains(words), qPrintable(words + " in: " + errors));
    QVERIFY2(!errors.contains("serving"), qPrintable(errors));
    QCOMPARE(serve.lines(), QList<QByteArray>());
    if (!list.isNull())
        QCOMPARE(readFile(path), list);
}

void ServeLabTest::portHeld_data()
{
    QTest::addColumn<QString>("heldAddress"); // empty: another netvane-serve holds it
    QTest::addColumn<QByteArray>("heldLink");
    QTest::addColumn<bool>("shared");

    QTest::newRow("held on every link") << "0.0.0.0" << QByteArray() << false;
    QTest::newRow("held on the address served") << lab::lab0Address << QByteArray() << false;
    QTest::newRow("held on lab0 as dnsmasq holds it") << "0.0.0.0" << QByteArray(lab::lab0) << true;
    QTest::newRow("held by another netvane-serve") << QString() << QByteArray() << false;
}

void ServeLabTest::portHeld()
{
    QFETCH(QString, heldAddress);
    QFETCH(QByteArray, heldLink);
    QFETCH(bool, shared);

    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, listOf(1, 1)));
    int held = -1;
    std::unique_ptr<ServeProgram> first;
    if (heldAddress.isEmpty()) {
        first = std::make_unique<ServeProgram>(home->path());
        QVERIFY(first->start(onLab0(path)));
        QVERIFY2(first->serving(), qPrintable(first->errors()));
    } else {
        held = lab::portHolder(heldAddress, heldLink, shared);
        QVERIFY2(held >= 0, strerror(errno));
    }

    auto second = std::make_unique<ServeProgram>(home->path());
    QVERIFY(second->start(onLab0(path)));
    QTRY_VERIFY_WITH_TIMEOUT(second->ended(), lineWaitMs);
    QCOMPARE(second->exitCode(), 3);
    // The few words, then the system's, in English.
    const QString errors = second->errors();
    QVERIFY2(errors.startsWith("netvane-serve: Cannot open port 67: in use ("), qPrintable(errors));
    QVERIFY2(errors.contains("Address already in use"), qPrintable(errors));
    QCOMPARE(second->lines(), QList<QByteArray>());

    // Once the other lets go, the same command serves.
    if (first) {
        first->signal(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(first->ended(), lineWaitMs);
        QCOMPARE(first->exitCode(), 0);
    } else {
        ::close(held);
    }
    second = std::make_unique<ServeProgram>(home->path());
    QVERIFY(second->start(onLab0(path)));
    QVERIFY2(second->serving(), qPrintable(second->errors()));
}

void ServeLabTest::fullTableMakesRoom()
{
    // Twelve known devices, each served in turn: ten fill the table, and
    // each after them takes the place of the oldest acknowledged. A device
    // that is not known asks meanwhile, and is told of once all the same.
    constexpr int devices = 12, rows = 10, stranger = 99;
    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, listOf(1, devices)));
    ServeProgram serve(home->path());
    QVERIFY(serve.start(onLab0(path) << "--only-known"));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));
    lab::Peer peer(1);
    QVERIFY(peer.start());

    auto count = [&](const QString &kind, int n) {
        return serve.kinds(dhcp::hardwareAddressText(lab::macAddress(n))).count(kind);
    };
    // The offer to device n, as the peer received it.
    auto offerTo = [&](int n) {
        for (const lab::Datagram &datagram : peer.received()) {
            if (dhcp::isMessageOfType(datagram.data, dhcp::dhcpOffer) &&
                datagram.data.mid(dhcp::chaddrOffset, 6) == lab::macAddress(n))
                return datagram.data;
        }
        return QByteArray();
    };
    // DISCOVERs of devices first..last, then their REQUESTs, each for the
    // address it was offered.
    auto serveDevices = [&](int first, int last) -> QByteArray {
        QList<QByteArray> discovers = {
            lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(stranger), xidOf(stranger, 1))};
        for (int n = first; n <= last; ++n)
            discovers.append(
                lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(n), xidOf(n, 1)));
        if (!peer.sendAll(discovers))
            return "the DISCOVERs did not go out";
        QList<QByteArray> requests;
        for (int n = first; n <= last; ++n) {
            if (!QTest::qWaitFor([&] { return !offerTo(n).isEmpty(); }, lineWaitMs))
                return "no offer to device " + QByteArray::number(n);
            const std::optional<dhcp::ServerReply> offer = dhcp::serverReply(offerTo(n));
            if (!offer)
                return "the offer to device " + QByteArray::number(n) + " cannot be read";
            requests.append(
                lab::clientMessage(dhcp::dhcpRequest, lab::macAddress(n), xidOf(n, 1),
                                   addressOption(dhcp::optionRequestedAddress, offer->yiaddr) +
                                       addressOption(dhcp::optionServerIdentifier, offer->server)));
        }
        if (!peer.sendAll(requests))
            return "the REQUESTs did not go out";
        for (int n = first; n <= last; ++n) {
            if (!QTest::qWaitFor([&] { return count("acknowledged", n) == 1; }, lineWaitMs))
                return "device " + QByteArray::number(n) + " not acknowledged";
        }
        return {};
    };

    QByteArray problem = serveDevices(1, rows);
    QVERIFY2(problem.isEmpty(), problem.constData());
    for (int n = rows + 1; n <= devices; ++n) {
        problem = serveDevices(n, n);
        QVERIFY2(problem.isEmpty(), problem.constData());
    }
    QVERIFY2(!serve.kinds().contains("tableFull"), serve.lines().join('\n').constData());
    // Its DISCOVERs came before each acknowledged device's.
    QCOMPARE(serve.kinds(dhcp::hardwareAddressText(lab::macAddress(stranger))),
             QStringList{"notKnown"});
    for (int n = 1; n <= devices; ++n) {
        const QList<Event> events = serve.events(dhcp::hardwareAddressText(lab::macAddress(n)));
        QCOMPARE(events.size(), 3);
        QCOMPARE(events.at(0).event, QString("seen"));
        QCOMPARE(events.at(1).event + ' ' + events.at(1).address, "offered " + addressOf(n));
        QCOMPARE(events.at(2).event + ' ' + events.at(2).address, "acknowledged " + addressOf(n));
    }

    // Devices 1 and 2 made room; 3 is still there. Asked in that order, 3's
    // DISCOVER is read before 1's, and 1 is new again.
    QVERIFY(
        peer.sendAll({lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(3), xidOf(3, 2)),
                      lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(1), xidOf(1, 2))}));
    QTRY_COMPARE_WITH_TIMEOUT(count("seen", 1), 2, lineWaitMs);
    QCOMPARE(count("seen", 3), 1);
    QVERIFY(!serve.kinds().contains("tableFull"));
}

void ServeLabTest::strangersMakeNoRoom()
{
    // Devices that are not known fill the table: the next of them is turned
    // away, not given one of their places, so that made-up addresses cannot
    // push one another through it; a known device is given the oldest.
    constexpr int firstStranger = 100, strangers = 11, rows = 10;
    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, listOf(1, 1)));
    ServeProgram serve(home->path());
    QVERIFY(serve.start(onLab0(path)));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));
    lab::Peer peer(1);
    QVERIFY(peer.start());
    QList<QByteArray> discovers;
    for (int n = firstStranger; n < firstStranger + strangers; ++n)
        discovers.append(lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(n), xidOf(n, 1)));
    discovers.append(lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(1), xidOf(1, 1)));
    QVERIFY(peer.sendAll(discovers));

    // Its offer comes after every stranger's DISCOVER was read.
    const QString known = dhcp::hardwareAddressText(lab::macAddress(1));
    QTRY_COMPARE_WITH_TIMEOUT(serve.kinds(known), (QStringList{"seen", "offered"}), lineWaitMs);
    for (int n = firstStranger; n < firstStranger + strangers; ++n) {
        const QStringList kinds = serve.kinds(dhcp::hardwareAddressText(lab::macAddress(n)));
        QCOMPARE(kinds,
                 QStringList{n < firstStranger + rows ? QString("seen") : QString("tableFull")});
    }
}

void ServeLabTest::outputClosed()
{
    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, listOf(1, 1)));
    // A reader that goes at once.
    ServeProgram serve(home->path());
    QProcess reader;
    serve.pipeInto(&reader);
    QVERIFY(serve.start(onLab0(path)));
    reader.start("true");
    QVERIFY(reader.waitForFinished(10000));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));
    lab::Peer peer(1);
    QVERIFY(peer.start());
    QVERIFY(
        peer.sendAll({lab::clientMessage(dhcp::dhcpDiscover, lab::macAddress(1), xidOf(1, 1))}));

    // Its first line finds no reader: it stops, says why, and closes its port.
    QTRY_VERIFY_WITH_TIMEOUT(serve.ended(), lineWaitMs);
    QCOMPARE(serve.exitCode(), 5);
    QVERIFY2(serve.errors().contains("netvane-serve: standard output cannot be written (Broken "
                                     "pipe): stopping\n"),
             qPrintable(serve.errors()));
    const int held = lab::portHolder("0.0.0.0", {}, false, 67);
    QVERIFY2(held >= 0, strerror(errno));
    ::close(held);
}

void ServeLabTest::givesUp()
{
    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, listOf(1, 1)));
    ServeProgram serve(home->path());
    QVERIFY(serve.start(onLab0(path) + QStringList{"--give-up", "2"}));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));

    QElapsedTimer away;
    away.start();
    QVERIFY(lab::replug("unplug", lab::lab0));
    QTRY_VERIFY_WITH_TIMEOUT(serve.ended(), lineWaitMs);
    QCOMPARE(serve.exitCode(), 4);
    // Not at once: it waited for the link (its timer may end 5 % early).
    QVERIFY2(away.elapsed() >= 1800, qPrintable(QString::number(away.elapsed())));
    const QString errors = serve.errors();
    QVERIFY2(errors.contains("netvane-serve: Adapter gone: lab0"), qPrintable(errors));
    QVERIFY2(errors.contains("netvane-serve: lab0 was away for 2 s: giving up"),
             qPrintable(errors));
}

void ServeLabTest::servesAgainAfterPlug()
{
    const QString path = home->filePath("devices.csv");
    QVERIFY(writeFile(path, "mac,ip,netmask,name,bootfile\r\n"
                            "02:00:00:00:01:01,198.18.0.63,255.255.255.0,cam-08,\r\n"));
    ServeProgram serve(home->path());
    QVERIFY(serve.start(onLab0(path)));
    QVERIFY2(serve.serving(), qPrintable(serve.errors()));

    QVERIFY(lab::replug("unplug", lab::lab0));
    QTRY_VERIFY_WITH_TIMEOUT(serve.errors().contains("netvane-serve: Adapter gone: lab0"),
                             lineWaitMs);
    QVERIFY(lab::replug("plug", lab::lab0));
    QTRY_VERIFY_WITH_TIMEOUT(serve.errors().contains("netvane-serve: lab0 is served again"),
                             lineWaitMs);

    lab::RealClient client("udhcpc", 1, {"-t", "5", "-T", "3", "-A", "5"});
    QVERIFY(client.started());
    QTRY_COMPARE_WITH_TIMEOUT(client.count("bound"), 1, clientWaitMs);
    QCOMPARE(client.last("bound").value("ip"), QString("198.18.0.63"));
    QTRY_COMPARE_WITH_TIMEOUT(serve.kinds(client1Mac),
                              QStringList({"seen", "offered", "acknowledged"}), lineWaitMs);
    QVERIFY(serve.started());
}

QTEST_MAIN(ServeLabTest)
#include "tst_lab_serve.moc"
