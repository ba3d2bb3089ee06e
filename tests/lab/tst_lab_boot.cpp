// Network boot with real firmware under QEMU on lab0's segment: iPXE on a
// PC with no disk, and U-Boot on ARM boards, armv7 and armv8. First against
// dnsmasq, which shows that the guests and the boot folder work as the test
// drives them; then served by the window as an operator serves them: the
// device's row appears, its address is typed and set, and the firmware
// fetches its boot file from NetVane's TFTP server. iPXE runs the script it
// was given with nothing typed into it; U-Boot is told `dhcp` and shows the
// CRC-32 of the file it loaded.

#include "guest.h"
#include "labsupport.h"
#include "server/tftpserver.h"
#include "window/knowndevicesdialog.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using lab::Guest;

namespace {

// Boot takes a while under TCG: iPXE's first DISCOVER comes about 2.4 s
// after power-on, and its DHCP is done only when IPv6 has waited for a
// router for 16 s.
constexpr int rowWaitMs = 30000;
constexpr int bootWaitMs = 60000;
constexpr int promptWaitMs = 20000;

const QString pcMac = "52:54:00:00:00:11";
const QString boardMac = "52:54:00:00:00:12";
const QString pcAddress = "198.18.0.60";
const QString boardAddress = "198.18.0.70";

// A file of the boot folder.
struct BootFile
{
    QString name;
    qsizetype size = 0;
    QString shown;     // its size as the row's status gives it
    QByteArray marker; // of an iPXE script: what it echoes; else empty
};
// The boot folder: a script for iPXE as its second stage, and another as
// the file for PC BIOS clients, each echoing a marker of its own; a file
// for each U-Boot, one of them in a folder below, and one that a known
// device's own boot file names. The armv7 file fills its last TFTP block
// of 1468 bytes (U-Boot's size) exactly, so an empty block ends it.
const BootFile ipxeScript = {"boot.ipxe", 36, "36 B", "NETVANE-IPXE-SCRIPT-RAN"};
const BootFile biosScript = {"bios.ipxe", 34, "34 B", "NETVANE-BIOS-FILE-RAN"};
const BootFile arm32File = {"arm32.bin", 1468 * 200, "286.7 KB", {}};
const BootFile arm64File = {"arm64/u-boot.bin", 300007, "293.0 KB", {}};
const BootFile ownFile = {"devices/board-12.bin", 65536 + 3, "64.0 KB", {}};

// CRC-32 as U-Boot's crc32 prints it (IEEE 802.3, reflected, 0xEDB88320).
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

using lab::readFile;
using lab::writeFile;

// dnsmasq as the reference: DHCP on lab0, with each guest's address and
// boot file fixed by its hardware address, and TFTP of the boot folder
// unless another server serves it.
class Dnsmasq
{
public:
    Dnsmasq(const QString &bootFolder, bool tftp)
    {
        const QString config =
            QString("port=0\n"
                    "interface=%1\n"
                    "bind-interfaces\n"
                    "dhcp-range=198.18.0.50,198.18.0.99,255.255.255.0,infinite\n"
                    "dhcp-host=%2,set:pc,%3,infinite\n"
                    "dhcp-host=%4,set:board,%5,infinite\n"
                    "dhcp-boot=tag:pc,%6\n"
                    "dhcp-boot=tag:board,%7\n"
                    "%8"
                    "no-ping\n"
                    "leasefile-ro\n"
                    "log-facility=%9\n"
                    "pid-file=\n")
                .arg(lab::lab0, pcMac, pcAddress, boardMac, boardAddress, ipxeScript.name,
                     arm32File.name,
                     tftp ? "enable-tftp\ntftp-root=" + bootFolder + '\n' : QString(),
                     directory.filePath("dnsmasq.log"));
        QFile file(directory.filePath("dnsmasq.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(config.toLocal8Bit()) < 0)
            qFatal("cannot write dnsmasq's configuration");
        file.close();
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start("dnsmasq", {"-k", "-C", file.fileName()});
    }
    ~Dnsmasq()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(5000);
        if (QTest::currentTestFailed())
            qWarning("dnsmasq's log:\n%s", readFile(directory.filePath("dnsmasq.log")).constData());
    }

    // Once port 67 is tied to lab0, it answers.
    bool listening() const
    {
        if (process.state() != QProcess::Running)
            return false;
        QProcess ss;
        ss.start("ss", {"-Hulpn", "sport = :67"});
        return ss.waitForFinished(5000) && ss.readAllStandardOutput().contains("%lab0:67 ");
    }

private:
    QTemporaryDir directory;
    QProcess process;
};

} // namespace

Q_DECLARE_METATYPE(BootFile)

class BootLabTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void referenceServer_data();
    void referenceServer();
    void bootFromNetVane_data();
    void bootFromNetVane();

private:
    // The window, with the boot settings and the known devices an operator
    // would have given it.
    bool showWindowWith(const QMap<QString, QString> &settings, const QByteArray &devices);
    // The same settings typed into the network-boot page of the known
    // devices' window, as an operator sets them, and saved from there.
    bool setInDialog(const QMap<QString, QString> &settings);
    static ServerLink lab0Link();
    // The row of the device with this hardware address, once it has one.
    int rowOf(const Guest &guest) const;
    // U-Boot: DHCP, the file loaded from the server, and its CRC-32.
    void checkBoardLoaded(Guest &board, const QString &address, const BootFile &file);
    // iPXE: DHCP, and the script it fetched run.
    void checkPcRan(Guest &pc, const BootFile &script);
    // The row tells that its device fetched the file.
    void checkRowFetched(const Guest &guest, const BootFile &file);

    QTemporaryDir bootFolder;
};

void BootLabTest::initTestCase()
{
    REQUIRE_LAB();
    QVERIFY(bootFolder.isValid());
    // dnsmasq's TFTP reads as the unprivileged user it becomes.
    QVERIFY(QFile::setPermissions(bootFolder.path(), QFile::permissions(bootFolder.path()) |
                                                         QFile::ReadOther | QFile::ExeOther));
    for (const BootFile &script : {ipxeScript, biosScript}) {
        const QByteArray bytes = "#!ipxe\necho " + script.marker + '\n';
        QCOMPARE(bytes.size(), script.size);
        QVERIFY(writeFile(bootFolder.filePath(script.name), bytes));
    }
    quint32 seed = 1;
    for (const BootFile &file : {arm32File, arm64File, ownFile}) {
        QByteArray bytes(file.size, '\0');
        QRandomGenerator random(seed++);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        QVERIFY(writeFile(bootFolder.filePath(file.name), bytes));
    }
    for (const QString &folder : {QString("arm64"), QString("devices")})
        QVERIFY(QFile::setPermissions(bootFolder.filePath(folder),
                                      QFile::permissions(bootFolder.filePath(folder)) |
                                          QFile::ReadOther | QFile::ExeOther));
}

void BootLabTest::cleanup()
{
    window.reset();
    config.reset();
}

bool BootLabTest::showWindowWith(const QMap<QString, QString> &settings, const QByteArray &devices)
{
    window.reset();
    config = std::make_unique<ConfigFolder>();
    {
        QSettings file(config->filePath("netvane.conf"), QSettings::IniFormat);
        for (auto each = settings.begin(); each != settings.end(); ++each)
            file.setValue(each.key(), each.value());
        file.sync();
        if (file.status() != QSettings::NoError)
            return notDone("cannot write netvane.conf in " + config->path().toLocal8Bit());
    }
    if (!devices.isEmpty() && !writeFile(config->filePath("devices.csv"), devices))
        return notDone("cannot write devices.csv in " + config->path().toLocal8Bit());
    return showNewWindow(true);
}

bool BootLabTest::setInDialog(const QMap<QString, QString> &settings)
{
    // From the table's menu, by the menu key.
    if (!useMenu(table, Qt::Key_Menu, Qt::NoModifier, "knownDevicesAction").chosen)
        return notDone("the table's menu had no 已知设备…");
    auto *dialog = window->findChild<KnownDevicesDialog *>();
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return notDone("the known devices' window did not show");
    auto *tabs = dialog->findChild<QTabWidget *>("knownTabs");
    QWidget *page = dialog->findChild<QWidget *>("bootPage");
    if (!tabs || !page)
        return notDone("no network-boot page");
    tabs->setCurrentWidget(page);
    const QMap<QString, const char *> edits = {
        {"boot/folder", "bootFolder"},         {"boot/bios", "bootBios"},
        {"boot/uefi64", "bootUefi64"},         {"boot/uefiArm32", "bootUefiArm32"},
        {"boot/uefiArm64", "bootUefiArm64"},   {"boot/ubootArm32", "bootUbootArm32"},
        {"boot/ubootArm64", "bootUbootArm64"}, {"boot/ipxe", "bootIpxe"}};
    for (auto each = settings.begin(); each != settings.end(); ++each) {
        if (each.key() == "reply/serverAddresses") {
            QComboBox *servers = nullptr;
            if (!findWidget(servers, page, "serverAddresses"))
                return false;
            servers->setFocus();
            QTest::keyClick(servers, each.value() == "thisMachine" ? Qt::Key_Down : Qt::Key_Up);
            continue;
        }
        QLineEdit *edit = nullptr;
        if (!edits.contains(each.key()) || !findWidget(edit, page, edits.value(each.key())))
            return notDone("no editor for " + each.key().toLatin1());
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, each.value());
        QTest::keyClick(edit, Qt::Key_Tab); // leaving it takes it
    }
    dialog->close();
    // Saved as the operator left them.
    const QSettings saved(config->filePath("netvane.conf"), QSettings::IniFormat);
    for (auto each = settings.begin(); each != settings.end(); ++each) {
        if (saved.value(each.key()).toString() != each.value())
            return notDone("netvane.conf says " + saved.value(each.key()).toString().toLocal8Bit() +
                           " for " + each.key().toLatin1());
    }
    return true;
}

ServerLink BootLabTest::lab0Link()
{
    for (const ServerLink &link : Engine::scan()) {
        if (link.address == lab::serverAddress)
            return link;
    }
    qFatal("lab0 has not got %s", lab::lab0Address);
}

int BootLabTest::rowOf(const Guest &guest) const
{
    const QList<Device> &rows = engine->devices();
    for (int row = 0; row < rows.size(); ++row) {
        if (rows.at(row).record.chaddr == guest.macBytes())
            return row;
    }
    return -1;
}

void BootLabTest::checkBoardLoaded(Guest &board, const QString &address, const BootFile &file)
{
    QVERIFY2(board.waitFor("DHCP client bound to address " + address.toLatin1(), bootWaitMs),
             board.problem());
    QVERIFY2(board.waitFor("Filename '" + file.name.toLatin1() + "'.", promptWaitMs),
             board.problem());
    QRegularExpressionMatch match;
    QVERIFY2(board.waitFor(QRegularExpression("Bytes transferred = (\\d+) "), bootWaitMs, &match),
             board.problem());
    QCOMPARE(match.captured(1).toLongLong(), file.size);
    QVERIFY2(board.waitFor("=> ", promptWaitMs), board.problem());
    QVERIFY2(board.type("crc32 ${fileaddr} ${filesize}\n"), board.problem());
    QVERIFY2(board.waitFor(QRegularExpression("==> ([0-9a-f]{8})"), promptWaitMs, &match),
             board.problem());
    QCOMPARE(match.captured(1), QString::number(crc32(readFile(bootFolder.filePath(file.name))), 16)
                                    .rightJustified(8, '0'));
}

void BootLabTest::checkPcRan(Guest &pc, const BootFile &script)
{
    QVERIFY2(pc.waitFor("net0: " + pcAddress.toLatin1() + "/255.255.255.0", bootWaitMs),
             pc.problem());
    QVERIFY2(pc.waitFor(script.name.toLatin1() + " : " + QByteArray::number(script.size) +
                            " bytes [script]",
                        bootWaitMs),
             pc.problem());
    QVERIFY2(pc.waitFor(script.marker, promptWaitMs), pc.problem());
}

void BootLabTest::checkRowFetched(const Guest &guest, const BootFile &file)
{
    const int row = rowOf(guest);
    QVERIFY(row >= 0);
    // The server hears the last acknowledgement after the firmware sent it.
    QTRY_COMPARE_WITH_TIMEOUT(engine->devices().at(row).status.kind, RowStatus::Fetched,
                              promptWaitMs);
    const tftp::Transfer &transfer = engine->devices().at(row).status.transfer;
    QCOMPARE(transfer.file, file.name);
    QCOMPARE(transfer.size, file.size);
    QCOMPARE(transfer.sent, file.size);
    // "arm32.bin 286.7 KB 0.4秒"
    const QString shown = table->item(row, 3)->text();
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(file.name + ' ' + file.shown) +
                                " \\d+\\.\\d秒$")
                 .match(shown)
                 .hasMatch(),
             qPrintable(shown));
}

void BootLabTest::referenceServer_data()
{
    QTest::addColumn<bool>("netvaneTftp");
    QTest::newRow("dnsmasq's DHCP and TFTP") << false;
    QTest::newRow("dnsmasq's DHCP, NetVane's TFTP server") << true;
}

void BootLabTest::referenceServer()
{
    QFETCH(bool, netvaneTftp);

    Dnsmasq dnsmasq(bootFolder.path(), !netvaneTftp);
    QTRY_VERIFY_WITH_TIMEOUT(dnsmasq.listening(), 10000);
    TftpServer tftp;
    QList<tftp::Transfer> ended;
    connect(&tftp, &TftpServer::transferChanged, this, [&](const tftp::Transfer &transfer) {
        if (transfer.state != tftp::Transfer::Running)
            ended.append(transfer);
    });
    if (netvaneTftp) {
        const Problem problem = tftp.listen(lab0Link(), bootFolder.path());
        QVERIFY2(problem.isEmpty(), qPrintable(problem.message + ": " + problem.detail));
    }
    Guest pc(Guest::Ipxe, pcMac);
    Guest board(Guest::UbootArm32, boardMac);
    QVERIFY2(pc.start(), pc.problem());
    QVERIFY2(board.start(), board.problem());
    QVERIFY2(board.stopAutoboot(), board.problem());
    QVERIFY2(board.type("dhcp\n"), board.problem());

    checkBoardLoaded(board, boardAddress, arm32File);
    if (QTest::currentTestFailed())
        return;
    checkPcRan(pc, ipxeScript);
    if (netvaneTftp) {
        // As the server tells it: each file sent whole, once.
        QCOMPARE(ended.size(), 2);
        for (const tftp::Transfer &transfer : std::as_const(ended))
            QCOMPARE(transfer.state, tftp::Transfer::Done);
        QCOMPARE(ended.at(0).file, arm32File.name);
        QCOMPARE(ended.at(0).size, arm32File.size);
        QCOMPARE(ended.at(0).sent, arm32File.size);
        QCOMPARE(ended.at(1).file, ipxeScript.name);
    }
}

void BootLabTest::bootFromNetVane_data()
{
    QTest::addColumn<QString>("ipxeFile");
    QTest::addColumn<BootFile>("pcGets"); // no name: no PC
    QTest::addColumn<int>("board");
    QTest::addColumn<QByteArray>("devices");
    QTest::addColumn<QString>("serverAddresses");
    QTest::addColumn<BootFile>("boardGets");
    QTest::addColumn<bool>("inDialog"); // the settings typed in the window, not left in the file

    QTest::newRow("iPXE gets the iPXE file, U-Boot armv7 its own, set in the window")
        << ipxeScript.name << ipxeScript << int(Guest::UbootArm32) << QByteArray() << "thisMachine"
        << arm32File << true;
    QTest::newRow("iPXE with no iPXE file gets the BIOS one, U-Boot armv8 its own")
        << "" << biosScript << int(Guest::UbootArm64) << QByteArray() << "fixed" << arm64File
        << false;
    QTest::newRow("a known device gets its own boot file")
        << ipxeScript.name << BootFile() << int(Guest::UbootArm32)
        << QByteArray("mac,ip,netmask,name,bootfile\r\n" + boardMac.toLatin1() + ',' +
                      boardAddress.toLatin1() + ",255.255.255.0,board-12," +
                      ownFile.name.toLatin1() + "\r\n")
        << "thisMachine" << ownFile << false;
}

void BootLabTest::bootFromNetVane()
{
    QFETCH(QString, ipxeFile);
    QFETCH(BootFile, pcGets);
    QFETCH(int, board);
    QFETCH(QByteArray, devices);
    QFETCH(QString, serverAddresses);
    QFETCH(BootFile, boardGets);
    QFETCH(bool, inDialog);

    // Every kind of client has a file of its own, so that a wrong choice
    // shows as a wrong file or none.
    const QMap<QString, QString> settings = {{"boot/folder", bootFolder.path()},
                                             {"boot/bios", biosScript.name},
                                             {"boot/uefi64", "uefi64.efi"},
                                             {"boot/uefiArm32", "uefi-arm32.efi"},
                                             {"boot/uefiArm64", "uefi-arm64.efi"},
                                             {"boot/ubootArm32", arm32File.name},
                                             {"boot/ubootArm64", arm64File.name},
                                             {"boot/ipxe", ipxeFile},
                                             {"reply/serverAddresses", serverAddresses}};
    if (inDialog) {
        DONE(showWindowWith({}, devices));
        DONE(setInDialog(settings));
    } else {
        DONE(showWindowWith(settings, devices));
    }
    DONE(listenOn(lab::lab0Item));

    std::unique_ptr<Guest> pc;
    if (!pcGets.name.isEmpty()) {
        pc = std::make_unique<Guest>(Guest::Ipxe, pcMac);
        QVERIFY2(pc->start(), pc->problem());
    }
    Guest uboot(Guest::Firmware(board), boardMac);
    QVERIFY2(uboot.start(), uboot.problem());
    QVERIFY2(uboot.stopAutoboot(), uboot.problem());
    QVERIFY2(uboot.type("dhcp\n"), uboot.problem());

    // Both rows, then both addresses set with one press, while the PC's
    // DISCOVERs still come (for about 16 s).
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(uboot) >= 0 && (!pc || rowOf(*pc) >= 0), rowWaitMs);
    DONE(typeInto(editor(rowOf(uboot), 1), boardAddress));
    if (pc)
        DONE(typeInto(editor(rowOf(*pc), 1), pcAddress));
    DONE(pressSetAddress());

    checkBoardLoaded(uboot, boardAddress, boardGets);
    if (QTest::currentTestFailed())
        return;
    checkRowFetched(uboot, boardGets);
    if (QTest::currentTestFailed() || !pc)
        return;
    checkPcRan(*pc, pcGets);
    if (QTest::currentTestFailed())
        return;
    checkRowFetched(*pc, pcGets);
}

QTEST_MAIN(BootLabTest)
#include "tst_lab_boot.moc"
