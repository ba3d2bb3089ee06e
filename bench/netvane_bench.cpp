// NetVane's benchmark, run inside the network lab (tests/lab/netlab.sh):
//
//  - REQUEST to ACK: a client on eth0 of client 1's namespace sends a
//    DHCPREQUEST and waits for the reply with its xid, then sends the next;
//    against the window (the client recorded and given an address), against
//    netvane-serve (a process of its own, the client on its known devices'
//    list and so offered its address at once), against dnsmasq (a static
//    host entry for the same hardware address) and against a bare responder
//    (bench/dhcp_floor.cpp), one after another on lab0;
//  - DISCOVER to row painted: a DISCOVER from a new hardware address until
//    the table's viewport paints with the row visible;
//  - start-up: from starting the program to its window being shown and
//    painted, and the peak resident set then, for NetVane and for a bare
//    600 x 400 QMainWindow built the same way (once empty, once with a label
//    of the window's text, which is what loads the fonts), and from starting
//    netvane-serve to its port 67 open on lab0 (the line that says it
//    serves), taken in turns;
//  - TFTP: atftp in client 1's namespace fetches a file of random bytes from
//    Debian's tftpd-hpa and atftpd on lab0 (unpacked by tools/tftp-servers.sh,
//    their paths in TFTPD_HPA and ATFTPD), asking for a window of 16 blocks
//    of 1,468 bytes as U-Boot does, and for blocks of 1,432 bytes and the
//    size without a window as iPXE does; each fetch is checked byte for byte.
//
// The servers run on one CPU and the client on another. The window's debug
// lines are dropped, as dnsmasq is told to log nothing per request.
//
// NetVane runs with a known devices' list of knownEntries entries, in a
// config folder of the benchmark's own: the list is read at each start, and
// looked up for each datagram. netvane-serve reads the same list with the
// benchmark's client added (--devices). The start-ups are timed with it and,
// in the same turns, with a list of shortEntries entries from another
// folder, as a production line's would be, where reading the list is no
// longer most of the start.
//
//   netvane_bench [REQUESTS [DISCOVERS [STARTS [TFTP_MB [TFTP_ROUNDS]]]]]
//   (defaults 5000 200 20 32 7)

#include "lab/labsupport.h"
#include "server/engine.h"
#include "server/knowndevices.h"
#include "window/netvane.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSemaphore>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray clientMac = lab::macAddress(1);
const char clientIp[] = "198.18.0.50";
// What a REQUEST names: requested address 198.18.0.50 and the server whose
// offer the client took (option 54), NetVane's fixed identifier 192.168.1.10
// or, while dnsmasq runs, dnsmasq's address on lab0, 198.18.0.1. The window
// answers only a REQUEST for itself; the floor ignores both.
const QByteArray requestedAddress = QByteArray::fromHex("3204c6120032");
const QByteArray netVaneChosen = QByteArray::fromHex("3604c0a8010a");
const QByteArray dnsmasqChosen = QByteArray::fromHex("3604c6120001");
QByteArray chosenServer = netVaneChosen;
constexpr int warmUp = 50;
constexpr int rounds = 20;
constexpr int answerWaitMs = 1000;
constexpr int maxLost = 20;

int serverCpu = -1;
int clientCpu = -1;
int client = -1; // port 68 of eth0 in client 1's namespace

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "netvane_bench: %s\n", qPrintable(what));
    std::exit(1);
}

void pinThisThread(int cpu)
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(cpu, &cpus);
    if (pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) != 0)
        fail("cannot pin a thread to a CPU");
}

void chooseCpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    sched_getaffinity(0, sizeof cpus, &cpus);
    for (int cpu = 0; cpu < CPU_SETSIZE && clientCpu < 0; ++cpu) {
        if (!CPU_ISSET(cpu, &cpus))
            continue;
        (serverCpu < 0 ? serverCpu : clientCpu) = cpu;
    }
    if (clientCpu < 0)
        fail("needs two CPUs");
}

void setAnswerWait(int ms)
{
    const timeval wait{ms / 1000, (ms % 1000) * 1000};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
}

QByteArray clientMessage(int type, const QByteArray &mac, quint32 xid)
{
    QByteArray xidBytes(4, '\0');
    qToBigEndian(xid, xidBytes.data());
    QByteArray message = lab::clientMessage(
        type, mac, xidBytes, type == 3 ? requestedAddress + chosenServer : QByteArray());
    message[10] = char(0x80); // broadcast flag: the client has no address to be sent to
    return message;
}

// Waits for the reply to `xid`, skipping anything else; false on timeout.
bool awaitReply(quint32 xid)
{
    unsigned char reply[1500];
    for (;;) {
        const ssize_t length = recv(client, reply, sizeof reply, 0);
        if (length < 0)
            return false;
        if (length >= 240 && reply[0] == 2 && qFromBigEndian<quint32>(reply + 4) == xid)
            return true;
    }
}

struct Figures
{
    std::vector<double> values;
    int lost = 0;

    double percentile(double p) const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t rank = std::size_t(std::ceil(p * double(sorted.size())));
        return sorted.empty() ? NAN : sorted[std::max<std::size_t>(rank, 1) - 1];
    }
    double median() const { return percentile(0.5); }
    void add(const Figures &more)
    {
        values.insert(values.end(), more.values.begin(), more.values.end());
        lost += more.lost;
    }
};

double microseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

// Runs `work` on the client's CPU while this thread runs the event loop, so
// that the window goes on serving.
template <typename Work> void whileServing(Work work)
{
    QEventLoop loop;
    std::thread worker([&] {
        pinThisThread(clientCpu);
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
}

// Sends the client's message of `type` again, a new transaction id from
// `firstXid` each time, until the server answers one, waiting `waitMs` for
// each answer, `attempts` times at most.
bool answered(int type, quint32 firstXid, int waitMs, int attempts)
{
    setAnswerWait(waitMs);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const quint32 xid = firstXid + quint32(attempt);
        if (lab::broadcast(client, clientMessage(type, clientMac, xid)) && awaitReply(xid))
            return true;
    }
    return false;
}

// Until the server answers a REQUEST (it may still be starting), 10 s at most.
bool serverAnswers()
{
    return answered(3, 0x7f000000u, 200, 50);
}

// Each REQUEST goes out when the ACK to the one before is in.
Figures requestToAck(int count)
{
    Figures figures;
    bool answered = false;
    whileServing([&] {
        answered = serverAnswers();
        if (!answered)
            return;
        setAnswerWait(answerWaitMs);
        for (int i = 0; i < warmUp + count && figures.lost <= maxLost; ++i) {
            const quint32 xid = 0x10000000u + quint32(i);
            const QByteArray request = clientMessage(3, clientMac, xid);
            const Clock::time_point start = Clock::now();
            if (!lab::broadcast(client, request) || !awaitReply(xid)) {
                ++figures.lost;
                continue;
            }
            if (i >= warmUp)
                figures.values.push_back(microseconds(Clock::now() - start));
        }
    });
    if (!answered)
        fail("the server never answered");
    if (figures.lost > maxLost)
        fail(QString("more than %1 requests went unanswered").arg(maxLost));
    return figures;
}

// A server started in this namespace, on the servers' CPU.
class ServerProcess
{
public:
    ServerProcess(const QString &program, const QStringList &arguments)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("taskset",
                      QStringList{"-c", QString::number(serverCpu), program} + arguments);
        if (!process.waitForStarted(10000))
            fail("cannot start " + program);
    }
    ~ServerProcess()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
    }

private:
    QProcess process;
};

Figures dnsmasqRequestToAck(int count)
{
    QTemporaryDir directory;
    const QString config = directory.filePath("dnsmasq.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write dnsmasq's configuration");
    const QByteArray mac = clientMac.toHex(':');
    file.write("port=0\n"
               "interface=lab0\n"
               "bind-interfaces\n"
               "no-resolv\n"
               "no-hosts\n"
               "dhcp-range=198.18.0.100,198.18.0.200,255.255.255.0,infinite\n"
               "dhcp-host=" +
               mac + "," + clientIp +
               ",infinite\n"
               "no-ping\n"
               "leasefile-ro\n"
               "quiet-dhcp\n"
               "log-facility=-\n"
               "pid-file=\n");
    file.close();
    ServerProcess dnsmasq("dnsmasq", {"-k", "-C", config});
    chosenServer = dnsmasqChosen;
    const Figures figures = requestToAck(count);
    chosenServer = netVaneChosen;
    return figures;
}

// The table's viewport painting with the awaited row shown. Only the rows
// in view are awaited: a row below them is not painted until scrolled to.
class RowWatch : public QObject
{
public:
    RowWatch(QTableWidget *table, QPushButton *toggle, int rowsInView)
        : rowsInView(rowsInView), table(table), toggle(toggle)
    {
        table->viewport()->installEventFilter(this);
    }

    // Disconnect and connect: the table is empty again.
    void startOver()
    {
        toggle->click();
        toggle->click();
    }

    const int rowsInView;
    std::atomic<int> awaitedRow{-1};
    Clock::time_point shownAt;
    QSemaphore shown;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const int row = awaitedRow.load();
        if (event->type() != QEvent::Paint || row < 0 || table->isRowHidden(row))
            return false;
        shownAt = Clock::now();
        awaitedRow = -1;
        if (row < rowsInView - 1) {
            shown.release();
        } else {
            // The last row in view: the table starts over, outside the paint event.
            QTimer::singleShot(0, this, [this] {
                startOver();
                shown.release();
            });
        }
        return false;
    }

private:
    QTableWidget *table;
    QPushButton *toggle;
};

// The window on screen, connected to lab0 for each measurement and released
// after it, so that the other servers can take the port in between.
class WindowBench
{
public:
    WindowBench()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            fail("the window was not shown");
        table = window.findChild<QTableWidget *>("tableWidget");
        toggle = window.findChild<QPushButton *>("selectPort");
        engine = window.findChild<Engine *>();
        window.findChild<QPushButton *>("checkPort")->click();
        if (window.findChild<QComboBox *>("scanCombo")->currentText() != lab::lab0Item)
            fail("the scan did not find lab0 first");
    }

    // The client recorded and given its address as an operator would, then asking.
    Figures requestToAck(int count)
    {
        toggle->click();
        whileServing([] { lab::broadcast(client, clientMessage(1, clientMac, 1)); });
        if (!QTest::qWaitFor([&] { return window.devices().size() == 1; }, 10000))
            fail("the window did not record the client");
        qobject_cast<QLineEdit *>(table->cellWidget(0, 1))->setText(clientIp);
        window.findChild<QPushButton *>("setAddress")->click();
        // Requests are answered once the address is found free on the link.
        if (!QTest::qWaitFor([&] { return !engine->checkingAddresses(); }, 10000))
            fail("the window was still checking the client's address");
        const Figures figures = ::requestToAck(count);
        toggle->click();
        return figures;
    }

    Figures discoverToRow(int count)
    {
        // The rows in view are counted with the table full, when scroll bars
        // take the most room.
        toggle->click();
        whileServing([] {
            for (int i = 0; i < netVane::deviceRows; ++i)
                lab::broadcast(client, clientMessage(1, QByteArray::fromHex("020000CC00") + char(i),
                                                     quint32(i)));
        });
        if (!QTest::qWaitFor([&] { return window.devices().size() == netVane::deviceRows; }, 10000))
            fail("the window did not record ten clients");
        // Ten rows do not fit: once laid out, the table has its scroll bar.
        if (!QTest::qWaitFor([&] { return table->verticalScrollBar()->isVisible(); }, 10000))
            fail("the full table has no scroll bar");
        const int section = table->verticalHeader()->defaultSectionSize();
        rowsInView =
            std::min(netVane::deviceRows, (table->viewport()->height() + section - 1) / section);
        RowWatch watch(table, toggle, rowsInView);
        watch.startOver();
        Figures figures;
        whileServing([&] {
            int row = 0;
            for (int i = 0; i < count && figures.lost <= maxLost; ++i) {
                const QByteArray mac = QByteArray::fromHex("020000BB") + char(i >> 8) + char(i);
                watch.awaitedRow = row;
                const Clock::time_point start = Clock::now();
                if (!lab::broadcast(client, clientMessage(1, mac, quint32(i))) ||
                    !watch.shown.tryAcquire(1, 2000)) {
                    // Whatever the window made of it, the next one goes to row 0.
                    ++figures.lost;
                    watch.awaitedRow = -1;
                    QMetaObject::invokeMethod(
                        &watch, [&] { watch.startOver(); }, Qt::BlockingQueuedConnection);
                    row = 0;
                    continue;
                }
                figures.values.push_back(microseconds(watch.shownAt - start));
                row = (row + 1) % watch.rowsInView;
            }
        });
        if (figures.lost > maxLost)
            fail("rows were not shown");
        toggle->click();
        return figures;
    }

    int rowsInView = 0;

private:
    netVane window;
    QTableWidget *table = nullptr;
    QPushButton *toggle = nullptr;
    Engine *engine = nullptr;
};

struct StartFigures
{
    Figures milliseconds;
    Figures peakKb;
};

constexpr int knownEntries = 10000;
constexpr int shortEntries = 10;

// A known devices' list in a config folder of its own, which each program of
// NetVane's started with that folder as XDG_CONFIG_HOME reads as its own,
// none of its entries the benchmark's client; and the same list with the
// client, in a file of its own for netvane-serve, which is named it.
struct KnownList
{
    int entries = 0;
    QString configHome;
    QString serveDevices;
    QByteArray serveKnownWords; // what netvane-serve says of it as it serves
};

// The long one is the benchmark's own, read by the window in this process too.
KnownList longList;
KnownList shortList;

struct Started
{
    double milliseconds = 0;
    double peakKb = 0;
};

QProcessEnvironment withConfigHome(const QString &configHome)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", configHome);
    return environment;
}

// A program with startupprobe.cpp linked in, its config folder in
// `configHome`: from starting it to its first window painted, as the probe
// stamps it, and its peak resident set then.
Started startWindow(const QString &program, const QString &configHome)
{
    QProcess process;
    process.setProcessEnvironment(withConfigHome(configHome));
    const Clock::time_point start = Clock::now();
    process.start(program, QStringList());
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        fail(program + " did not show its window and end");
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4 || words.at(0) != "shown")
        fail(program + " did not report its window");
    const Clock::time_point shown{std::chrono::nanoseconds(words.at(1).toLongLong())};
    return {microseconds(shown - start) / 1000, words.at(3).toDouble()};
}

// Reads netvane-serve's standard error until it says that it serves, which
// it does once port 67 is open on the link, `ms` at most: when this process
// read that line. It must say that it read the whole of `list`.
Clock::time_point awaitServing(QProcess &serve, int ms, const KnownList &list)
{
    const QDeadlineTimer deadline(ms);
    QByteArray said;
    for (int lines = 0; lines < 100;) {
        if (!serve.canReadLine() && !serve.waitForReadyRead(int(deadline.remainingTime())))
            break;
        const Clock::time_point read = Clock::now();
        while (serve.canReadLine() && lines < 100) {
            const QByteArray line = serve.readLine();
            ++lines;
            if (line.startsWith("netvane-serve: serving ")) {
                if (!line.contains(list.serveKnownWords))
                    fail("netvane-serve did not read the whole list: " +
                         QString::fromUtf8(line).trimmed());
                return read;
            }
            said += line;
        }
    }
    fail("netvane-serve did not say that it serves: " +
         QString::fromLocal8Bit(said + serve.readAll()).trimmed());
}

// SIGTERM, as a script stops it: it closes its ports and ends with status 0.
void stopServe(QProcess &serve)
{
    serve.terminate();
    if (!serve.waitForFinished(5000)) {
        serve.kill();
        serve.waitForFinished(5000);
        fail("netvane-serve did not end on SIGTERM");
    }
    if (serve.exitStatus() != QProcess::NormalExit || serve.exitCode() != 0)
        fail(QString("netvane-serve ended with status %1 on SIGTERM: %2")
                 .arg(serve.exitCode())
                 .arg(QString::fromLocal8Bit(serve.readAllStandardError()).trimmed()));
}

double peakResidentKb(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        fail("cannot read " + status.fileName());
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    fail("no peak resident set in " + status.fileName());
}

// netvane-serve on lab0 with `list`, its config folder the list's: from
// starting it to this process reading the line that says it serves, and its
// peak resident set then.
Started startServe(const KnownList &list)
{
    QProcess process;
    process.setProcessEnvironment(withConfigHome(list.configHome));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    const Clock::time_point start = Clock::now();
    process.start(NETVANE_SERVE_PROGRAM,
                  {"--interface", lab::lab0, "--devices", list.serveDevices});
    const Clock::time_point serving = awaitServing(process, 30000, list);
    const Started started{microseconds(serving - start) / 1000,
                          peakResidentKb(process.processId())};
    stopServe(process);
    return started;
}

// Starts each program `starts` times, in turns.
std::vector<StartFigures> measureStarts(const std::vector<std::function<Started()>> &programs,
                                        int starts)
{
    std::vector<StartFigures> figures(programs.size());
    for (int round = 0; round < starts; ++round) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const std::size_t which = (p + std::size_t(round)) % programs.size();
            const Started started = programs.at(which)();
            figures[which].milliseconds.values.push_back(started.milliseconds);
            figures[which].peakKb.values.push_back(started.peakKb);
        }
    }
    return figures;
}

// A DISCOVER until the server offers an address, 10 s at most: it looks for
// the address on the link first.
bool discoverOffered()
{
    return answered(1, 0x7e000000u, 1000, 10);
}

// What netvane-serve printed of the client, over all rounds.
struct ServeEvents
{
    int lines = 0;
    int offered = 0;
    int acknowledged = 0;
};
ServeEvents serveEvents;

// netvane-serve, a process of its own on the servers' CPU, the client on
// its list: the client is offered its address at once, then its REQUESTs
// answered. Its events go to a file, which needs no reader on either CPU.
Figures serveRequestToAck(int count)
{
    QTemporaryDir directory;
    if (!directory.isValid())
        fail("cannot make a folder for netvane-serve's events");
    const QString events = directory.filePath("events");
    QProcess serve;
    serve.setStandardOutputFile(events);
    serve.setReadChannel(QProcess::StandardError);
    serve.start("taskset", {"-c", QString::number(serverCpu), NETVANE_SERVE_PROGRAM, "--interface",
                            lab::lab0, "--devices", longList.serveDevices});
    awaitServing(serve, 30000, longList);
    bool offered = false;
    whileServing([&] { offered = discoverOffered(); });
    if (!offered)
        fail("netvane-serve did not offer the client its address");
    const Figures figures = requestToAck(count);
    stopServe(serve);
    // Each event a line: the client offered its address and acknowledged.
    const QByteArray mac = ' ' + clientMac.toHex(':').toUpper() + ' ' + clientIp + ' ';
    int offers = 0, acks = 0;
    const QList<QByteArray> lines = lab::readFile(events).split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray upper = line.toUpper();
        offers += upper.contains(" OFFERED" + mac);
        acks += upper.contains(" ACKNOWLEDGED" + mac);
    }
    if (offers < 1 || acks < 1)
        fail("netvane-serve did not print the client offered and acknowledged: " +
             QString::fromUtf8(lab::readFile(events)).trimmed());
    serveEvents.lines += int(lines.size()) - 1;
    serveEvents.offered += offers;
    serveEvents.acknowledged += acks;
    return figures;
}

// A list of `entries` in `configHome`, in the folders of the programs
// started with it, and netvane-serve's with the client added.
KnownList writeKnownDevices(const QString &configHome, int entries)
{
    QList<KnownDevice> devices;
    for (int n = 0; n < entries; ++n) {
        QByteArray mac = QByteArray::fromHex("02000010");
        mac.append(char(n >> 8)).append(char(n));
        devices.append({mac, QHostAddress(quint32(0x0A000000 + n + 1)), QHostAddress("255.0.0.0"),
                        QString("bench-%1").arg(n)});
    }
    const QByteArray csv = knownDevices::writeCsv(devices);
    for (const char *program : {"netvane_bench", "startup_netvane"}) {
        const QString folder = QDir(configHome).filePath(program);
        if (!lab::writeFile(QDir(folder).filePath("devices.csv"), csv))
            fail("cannot write the known devices' list in " + folder);
    }
    devices.append({clientMac, QHostAddress(clientIp), QHostAddress("255.255.255.0"), "client"});
    const QByteArray withClient = knownDevices::writeCsv(devices);
    KnownList list{entries, configHome, QDir(configHome).filePath("serve-devices.csv"),
                   "known devices: " + QByteArray::number(devices.size())};
    if (!lab::writeFile(list.serveDevices, withClient))
        fail("cannot write " + list.serveDevices);
    return list;
}

// TFTP: client 1 fetches a file of random bytes from lab0's address with
// atftp, asking as U-Boot does with a window (RFC 7440) and as iPXE does
// without one, from each server in turn.

constexpr char tftpClientAddress[] = "198.18.0.60/24"; // client 1's eth0, for the TFTP part
constexpr int tftpPort = 69;
constexpr int tftpFetchWaitMs = 120000;
const QString servedName = QStringLiteral("bench.bin");
// Three blocks of 1,468 or 1,432 bytes, enough to see a window at work.
const QString probeName = QStringLiteral("probe.bin");
constexpr int probeSize = 3000;

struct TftpAsk
{
    const char *name;
    QStringList options; // atftp's
};
const TftpAsk windowedAsk{"windowsize 16, blksize 1468",
                          {"--option", "windowsize 16", "--option", "blksize 1468"}};
const TftpAsk plainAsk{"blksize 1432, tsize 0",
                       {"--option", "blksize 1432", "--option", "tsize 0"}};

struct TftpServerRun
{
    const char *name;
    QString program;
    QStringList arguments;
    bool plainToo; // also fetched from without a window
    Figures windowed;
    Figures plain;
    QString windowedAnswer; // the options it acknowledged (its OACK), as atftp traces them
    QString plainAnswer;
};

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          size / qsizetype(sizeof(quint32)));
    return bytes;
}

// Whether a UDP socket of this namespace holds the TFTP port, on lab0's
// address or on all of them: the server is then ready to serve.
bool tftpPortHeld()
{
    QFile table("/proc/net/udp");
    if (!table.open(QIODevice::ReadOnly))
        fail("cannot read /proc/net/udp");
    const QByteArray port = QByteArray::number(tftpPort, 16).rightJustified(4, '0').toUpper();
    const QByteArray lab0 =
        QByteArray::number(qFromBigEndian(lab::serverAddress.toIPv4Address()), 16)
            .rightJustified(8, '0')
            .toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 1 &&
            (fields.at(1) == lab0 + ':' + port || fields.at(1) == "00000000:" + port))
            return true;
    }
    return false;
}

// Fetches `name` with atftp in client 1's namespace, on the client's CPU,
// and checks it byte for byte against `expected`: the seconds from starting
// the client to its end, and what it printed.
double fetch(const TftpServerRun &server, const TftpAsk &ask, const QString &name,
             const QByteArray &expected, const QString &local, bool trace, QByteArray *printed)
{
    QFile::remove(local); // what a fetch leaves is checked, never an older copy
    QStringList arguments{"netns",   "exec", lab::clientNamespace(1),
                          "taskset", "-c",   QString::number(clientCpu),
                          "atftp"};
    if (trace)
        arguments << "--trace";
    arguments << ask.options << "--get"
              << "-r" << name << "-l" << local << lab::lab0Address;
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    const Clock::time_point start = Clock::now();
    client.start("ip", arguments);
    const bool ended = client.waitForFinished(tftpFetchWaitMs);
    const Clock::time_point end = Clock::now();
    const QString what = QString("%1 from %2 (%3)").arg(name, server.name, ask.name);
    if (!ended) {
        client.kill();
        client.waitForFinished(5000);
        fail("atftp did not fetch " + what + " in time");
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        fail("atftp failed to fetch " + what + ": " +
             QString::fromLocal8Bit(client.readAll()).trimmed());
    if (lab::readFile(local) != expected)
        fail("the file fetched is not the file served: " + what);
    if (printed)
        *printed = client.readAll();
    return microseconds(end - start) / 1e6;
}

// The options in the server's OACK, from atftp's trace of a fetch: it
// prints "received OACK <windowsize: 16, blksize: 1468, " and takes the last
// comma back with two backspaces before the ">".
QString acknowledged(const QByteArray &trace)
{
    for (const QByteArray &line : trace.split('\n')) {
        if (line.startsWith("received OACK <")) {
            QString options = QString::fromLatin1(line.mid(15));
            return options.remove('\b').remove(QRegularExpression("[,\\s]*>\\s*$"));
        }
    }
    return QStringLiteral("nothing (no OACK)");
}

// Each server in turn, `rounds` times, its order turned each round so that
// whatever else the machine does weighs on all alike; each fetch checked.
void measureTftp(std::vector<TftpServerRun> &servers, int megabytes, int rounds)
{
    QTemporaryDir served;
    QTemporaryDir fetched;
    if (!served.isValid() || !fetched.isValid())
        fail("cannot make the TFTP folders");
    // The reference servers read as the nobody user.
    QFile::setPermissions(served.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                             QFile::ExeOther);
    const QByteArray content = randomBytes(qsizetype(megabytes) * 1024 * 1024);
    const QByteArray probe = randomBytes(probeSize);
    for (const auto &[name, bytes] :
         {std::pair{servedName, &content}, std::pair{probeName, &probe}}) {
        QFile file(served.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
            fail("cannot write " + file.fileName());
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                            QFile::ReadOther);
    }
    if (!lab::changeClientAddress("add", tftpClientAddress))
        fail("cannot give client 1 an address for TFTP");
    const QString local = fetched.filePath("fetched");
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t s = 0; s < servers.size(); ++s) {
            TftpServerRun &server = servers[(s + std::size_t(round)) % servers.size()];
            {
                ServerProcess process(server.program,
                                      server.arguments + QStringList(served.path()));
                if (!QTest::qWaitFor(tftpPortHeld, 10000))
                    fail(QString("%1 did not take the TFTP port").arg(server.name));
                if (round == 0) {
                    QByteArray trace;
                    fetch(server, windowedAsk, probeName, probe, local, true, &trace);
                    server.windowedAnswer = acknowledged(trace);
                    if (server.plainToo) {
                        fetch(server, plainAsk, probeName, probe, local, true, &trace);
                        server.plainAnswer = acknowledged(trace);
                    }
                }
                server.windowed.values.push_back(
                    fetch(server, windowedAsk, servedName, content, local, false, nullptr));
                if (server.plainToo)
                    server.plain.values.push_back(
                        fetch(server, plainAsk, servedName, content, local, false, nullptr));
            }
            // Ended, it lets the port go before the next one starts.
            if (!QTest::qWaitFor([] { return !tftpPortHeld(); }, 10000))
                fail(QString("%1 kept the TFTP port after it ended").arg(server.name));
        }
    }
    lab::changeClientAddress("del", tftpClientAddress);
}

void printTftp(const TftpServerRun &server, const Figures &figures, int megabytes,
               const QString &answer)
{
    std::printf("    %-10s median %7.3f s  %6.1f MB/s   (%.3f to %.3f s)   acknowledged: %s\n",
                server.name, figures.median(), megabytes / figures.median(), figures.percentile(0),
                figures.percentile(1), qPrintable(answer));
}

void printRatio(const char *what, const Figures &netvane, const Figures &other, double goal)
{
    const double ratio = netvane.median() / other.median();
    std::printf("  %-38s %5.2fx the time   (goal: at most %.1fx; %s)\n", what, ratio, goal,
                ratio <= goal ? "met" : "MISSED");
}

void printLatency(const char *name, const Figures &f, const Figures &floor, const Figures *other,
                  const char *otherName)
{
    std::printf("  %-13s median %7.1f us   p99 %7.1f us   %5.2fx the floor", name, f.median(),
                f.percentile(0.99), f.median() / floor.median());
    if (other)
        std::printf("   %5.2fx %s", f.median() / other->median(), otherName);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    const int requests = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int discovers = argc > 2 ? std::atoi(argv[2]) : 200;
    const int starts = argc > 3 ? std::atoi(argv[3]) : 20;
    const int tftpMegabytes = argc > 4 ? std::atoi(argv[4]) : 32;
    const int tftpRounds = argc > 5 ? std::atoi(argv[5]) : 7;
    if (requests < rounds || requests > 100000 || discovers < 1 || discovers > 10000 ||
        starts < 1 || starts > 1000 || tftpMegabytes < 1 || tftpMegabytes > 1024 ||
        tftpRounds < 1 || tftpRounds > 100)
        fail("usage: netvane_bench [REQUESTS [DISCOVERS [STARTS [TFTP_MB [TFTP_ROUNDS]]]]]");
    // Debian's TFTP servers, unpacked by tools/tftp-servers.sh.
    const QString tftpdHpa = qEnvironmentVariable("TFTPD_HPA");
    const QString atftpd = qEnvironmentVariable("ATFTPD");
    if (!QFileInfo(tftpdHpa).isExecutable() || !QFileInfo(atftpd).isExecutable())
        fail(
            "TFTPD_HPA and ATFTPD name no programs: run it through bench/lab_with_tftp_servers.sh");
    const QString problem = lab::notInLab();
    if (!problem.isEmpty())
        fail("refusing to run outside the network lab: " + problem);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Never the user's own list and settings, which NetVane would write to.
    QTemporaryDir configHome;
    QTemporaryDir shortConfigHome;
    if (!configHome.isValid() || !shortConfigHome.isValid())
        fail("cannot make a config folder");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
    longList = writeKnownDevices(configHome.path(), knownEntries);
    shortList = writeKnownDevices(shortConfigHome.path(), shortEntries);

    chooseCpus();
    pinThisThread(serverCpu);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    client = lab::clientSocket(1, 68);
    if (client < 0)
        fail("cannot open the client's socket");

    std::printf("NetVane with a known devices' list of %d entries.\n", knownEntries);
    std::printf("Start-up, %d starts each, in turns (QT_QPA_PLATFORM=%s): the windows from "
                "starting them to their first paint, netvane-serve (Qt Core and Network, no "
                "window) from starting it to its line that it serves on lab0, port 67 open; "
                "NetVane and netvane-serve with that list (netvane-serve's with the client "
                "added) and with one of %d entries (%d), as a production line's:\n",
                starts, qgetenv("QT_QPA_PLATFORM").constData(), shortEntries, shortEntries + 1);
    std::fflush(stdout);
    struct StartedProgram
    {
        QString name;
        const char *until;
        std::function<Started()> start;
    };
    const auto known = [](const char *program, const KnownList &list, int more) {
        return QString("%1, %2 known").arg(program).arg(list.entries + more);
    };
    const char *const shown = "to window shown";
    const char *const open = "to port 67 open";
    const std::vector<StartedProgram> programs{
        {"bare QMainWindow", shown,
         [] { return startWindow(NETVANE_STARTUP_BARE, longList.configHome); }},
        {"bare, one label", shown,
         [] { return startWindow(NETVANE_STARTUP_BARE_TEXT, longList.configHome); }},
        {known("NetVane", longList, 0), shown,
         [] { return startWindow(NETVANE_STARTUP_NETVANE, longList.configHome); }},
        {known("netvane-serve", longList, 1), open, [] { return startServe(longList); }},
        {known("NetVane", shortList, 0), shown,
         [] { return startWindow(NETVANE_STARTUP_NETVANE, shortList.configHome); }},
        {known("netvane-serve", shortList, 1), open, [] { return startServe(shortList); }},
    };
    std::vector<std::function<Started()>> starters;
    for (const StartedProgram &program : programs)
        starters.push_back(program.start);
    const std::vector<StartFigures> start = measureStarts(starters, starts);
    for (std::size_t i = 0; i < start.size(); ++i) {
        const Figures &time = start[i].milliseconds;
        std::printf("  %-26s %-15s median %6.1f ms (%.1f to %.1f)   peak resident set median "
                    "%6.0f kB\n",
                    qPrintable(programs[i].name), programs[i].until, time.median(),
                    time.percentile(0), time.percentile(1), start[i].peakKb.median());
    }
    const auto ratio = [&](std::size_t of, std::size_t to) {
        std::printf("  %s / %s: %.2fx the time, %.2fx the memory\n", qPrintable(programs[of].name),
                    qPrintable(programs[to].name),
                    start[of].milliseconds.median() / start[to].milliseconds.median(),
                    start[of].peakKb.median() / start[to].peakKb.median());
    };
    for (std::size_t bare : {0, 1})
        ratio(2, bare);
    ratio(3, 2);
    for (std::size_t bare : {0, 1})
        ratio(4, bare);
    ratio(5, 4);
    std::printf("  the list of %d entries to that of %d, medians: NetVane %+.1f ms, "
                "netvane-serve %+.1f ms\n",
                knownEntries, shortEntries,
                start[2].milliseconds.median() - start[4].milliseconds.median(),
                start[3].milliseconds.median() - start[5].milliseconds.median());

    // In rounds, so that whatever else the machine does weighs on all three alike.
    std::printf("REQUEST to ACK on lab0, %d requests each in %d rounds, each round after %d to "
                "warm up (servers on CPU %d, client on CPU %d):\n",
                requests, rounds, warmUp, serverCpu, clientCpu);
    std::fflush(stdout);
    WindowBench window;
    Figures netvane, serve, dnsmasq, floor;
    for (int round = 0; round < rounds; ++round) {
        const int count = requests / rounds + (round < requests % rounds);
        netvane.add(window.requestToAck(count));
        serve.add(serveRequestToAck(count));
        dnsmasq.add(dnsmasqRequestToAck(count));
        ServerProcess responder(NETVANE_FLOOR_PROGRAM, {lab::lab0, "600"});
        floor.add(requestToAck(count));
    }
    printLatency("floor", floor, floor, nullptr, nullptr);
    printLatency("NetVane", netvane, floor, &dnsmasq, "dnsmasq");
    printLatency("netvane-serve", serve, floor, &dnsmasq, "dnsmasq");
    printLatency("dnsmasq", dnsmasq, floor, nullptr, nullptr);
    std::printf("  netvane-serve / NetVane: %.2fx the median, %.2fx the p99\n",
                serve.median() / netvane.median(),
                serve.percentile(0.99) / netvane.percentile(0.99));
    std::printf("  lost: floor %d, NetVane %d, netvane-serve %d, dnsmasq %d\n", floor.lost,
                netvane.lost, serve.lost, dnsmasq.lost);
    std::printf("  netvane-serve printed %d event lines, the client offered %d and acknowledged "
                "%d times\n",
                serveEvents.lines, serveEvents.offered, serveEvents.acknowledged);
    const Figures rows = window.discoverToRow(discovers);
    std::printf("DISCOVER to row painted, %d new clients in rows 1 to %d (those in view): "
                "median %.1f us, p99 %.1f us, lost %d\n",
                discovers, window.rowsInView, rows.median(), rows.percentile(0.99), rows.lost);

    // The lab's address, the folder last; Debian's as their own user, nobody.
    std::vector<TftpServerRun> tftp{
        {"NetVane", NETVANE_TFTP_PROGRAM, {lab::lab0, lab::lab0Address}, true},
        {"tftpd-hpa",
         tftpdHpa,
         {"-L", "-s", "-a", QString("%1:%2").arg(lab::lab0Address).arg(tftpPort)},
         true},
        {"atftpd",
         atftpd,
         {"--daemon", "--no-fork", "--bind-address", lab::lab0Address, "--port",
          QString::number(tftpPort), "--logfile", "/dev/null"},
         false},
    };
    std::printf("TFTP from lab0, a %d MB file of random bytes fetched by atftp from client 1, "
                "in %d rounds of one fetch from each server in turns (servers on CPU %d, client "
                "on CPU %d), each fetch checked byte for byte:\n",
                tftpMegabytes, tftpRounds, serverCpu, clientCpu);
    std::fflush(stdout);
    measureTftp(tftp, tftpMegabytes, tftpRounds);
    std::printf("  asking %s:\n", windowedAsk.name);
    for (const TftpServerRun &server : tftp)
        printTftp(server, server.windowed, tftpMegabytes, server.windowedAnswer);
    std::printf("  asking %s, no window (as iPXE does):\n", plainAsk.name);
    for (const TftpServerRun &server : tftp) {
        if (server.plainToo)
            printTftp(server, server.plain, tftpMegabytes, server.plainAnswer);
    }
    const TftpServerRun &netvaneTftp = tftp.at(0), &hpa = tftp.at(1), &atftpdRun = tftp.at(2);
    printRatio("NetVane windowed / tftpd-hpa:", netvaneTftp.windowed, hpa.windowed, 0.3);
    printRatio("NetVane windowed / atftpd windowed:", netvaneTftp.windowed, atftpdRun.windowed, 1);
    printRatio("NetVane plain / tftpd-hpa plain:", netvaneTftp.plain, hpa.plain, 1);
    return 0;
}
