// The program's entry and its resource bundle: main is compiled in here under
// another name and run as the program would run it.

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QProcess>
#include <QResource>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <cstdio>

#include "windowfixture.h"

#define main netVaneMain
#include "app/main.cpp"
#undef main

namespace {

// What the running program showed, read once its event loop has started.
struct Observed
{
    bool ran = false;
    bool visible = false;
    QString title;
    QList<QSize> iconSizes;
    QStringList arguments;
    // The buttons' texts, then the first column's header.
    QStringList texts;
};

Observed observed;
// The texts of Observed::texts as written, and in English.
const QStringList written = {"检测可用端口", "连接端口", "设置IP地址", "MacAddress"};
const QStringList english = {"Scan", "Connect", "Set address", "MAC address"};
QString testProgram;        // this program's file, which language() starts again
int exitCodeToRequest = -1; // -1: close the window the way a user would

void inspectRunningProgram()
{
    QTimer::singleShot(0, [] {
        netVane *window = programWindow();
        if (!window) {
            QCoreApplication::exit(99);
            return;
        }
        observed.ran = true;
        observed.visible = window->isVisible();
        observed.title = window->windowTitle();
        observed.iconSizes = window->windowIcon().availableSizes();
        observed.arguments = QCoreApplication::arguments();
        WindowForm form;
        if (form.findIn(window)) {
            observed.texts =
                QStringList{form.checkPort->text(), form.selectPort->text(),
                            form.setAddress->text(), form.table->horizontalHeaderItem(0)->text()};
        }
        if (exitCodeToRequest < 0)
            window->close();
        else
            QCoreApplication::exit(exitCodeToRequest);
    });
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(inspectRunningProgram)

class AppTest : public QObject
{
    Q_OBJECT

private slots:
    void runsTheWindow_data();
    void runsTheWindow();
#ifndef Q_OS_WIN
    void language_data();
    void language();
#endif
    void iconFile();
    void bundleHoldsOnlyTheIcon();
};

void AppTest::runsTheWindow_data()
{
    QTest::addColumn<int>("requestedExit");
    QTest::addColumn<int>("expectedExit");
    QTest::newRow("closing the window ends with 0") << -1 << 0;
    QTest::newRow("the event loop's code is the exit code") << 7 << 7;
}

void AppTest::runsTheWindow()
{
    QFETCH(int, requestedExit);
    QFETCH(int, expectedExit);

    observed = {};
    exitCodeToRequest = requestedExit;
    QByteArray program("netvane"), extra("--not-an-option"), word("word");
    char *argv[] = {program.data(), extra.data(), word.data(), nullptr};
    int argc = 3;
    const ConfigFolder config;
    QCOMPARE(netVaneMain(argc, argv), expectedExit);

    QVERIFY(observed.ran);
    QVERIFY(observed.visible);
    QCOMPARE(observed.title, QString("NetVane"));
    const QList<QSize> sizes = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {256, 256}};
    QCOMPARE(observed.iconSizes, sizes);
    QCOMPARE(observed.arguments, QStringList({"netvane", "--not-an-option", "word"}));
    // In the language that this run's locale chooses.
    QCOMPARE(observed.texts,
             qEnvironmentVariable("NETVANE_EXPECTED_LANGUAGE") == "en" ? english : written);
}

#ifndef Q_OS_WIN
// Windows has no locale variables that a child could be given: under Wine
// a program started from another has the other's locale whatever its
// environment says, so the Windows build runs runsTheWindow() in each
// language instead.
void AppTest::language_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("LC_ALL en_US") << QStringList{"LC_ALL=en_US.UTF-8"} << english;
    QTest::newRow("LC_ALL zh_CN") << QStringList{"LC_ALL=zh_CN.UTF-8"} << written;
    QTest::newRow("no translation") << QStringList{"LC_ALL=de_DE.UTF-8"} << written;
    QTest::newRow("en_US") << QStringList{"LANG=en_US.UTF-8"} << english;
    QTest::newRow("en_GB") << QStringList{"LANG=en_GB.UTF-8"} << english;
    QTest::newRow("C") << QStringList{"LANG=C.UTF-8"} << written;
    QTest::newRow("POSIX") << QStringList{"LANG=POSIX"} << written;
    QTest::newRow("no locale") << QStringList{} << written;
    QTest::newRow("zh_CN") << QStringList{"LANG=zh_CN.UTF-8"} << written;
    QTest::newRow("zh_TW") << QStringList{"LANG=zh_TW.UTF-8"} << written;
    QTest::newRow("LANGUAGE before LANG")
        << QStringList{"LANG=zh_CN.UTF-8", "LANGUAGE=en"} << english;
    QTest::newRow("the first with a translation")
        << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=de:en"} << english;
    QTest::newRow("past a language Qt does not know")
        << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=ber:en"} << english;
    // As with gettext.
    QTest::newRow("C, whatever LANGUAGE says")
        << QStringList{"LANG=C.UTF-8", "LANGUAGE=en"} << written;
}

void AppTest::language()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, texts);

    // The program starts afresh in the locale, as from a shell: main
    // chooses the texts from it.
    QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"})
        system.remove(variable);
    for (const QString &assignment : environment)
        system.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    system.insert("NETVANE_SHOW_TEXTS", "1");
    QProcess program;
    program.setProcessEnvironment(system);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(testProgram, QStringList());
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).split('\n'), texts);
}
#endif

void AppTest::iconFile()
{
    QResource resource(":/resources/1.ico");
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    const QByteArray ico = resource.uncompressedData();

    auto u16 = [&ico](qsizetype at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
    auto u32 = [&ico](qsizetype at) { return qFromLittleEndian<quint32>(ico.constData() + at); };
    QVERIFY(ico.size() > 6);
    QCOMPARE(u16(0), quint16(0)); // reserved
    QCOMPARE(u16(2), quint16(1)); // type: icon
    QCOMPARE(u16(4), quint16(5)); // five images
    QVERIFY(ico.size() > 6 + 5 * 16);

    const int sizes[] = {16, 24, 32, 48, 256};
    for (int i = 0; i < 5; ++i) {
        const qsizetype entry = 6 + 16 * i;
        const int size = sizes[i];
        QCOMPARE(quint8(ico.at(entry)), quint8(size % 256)); // 0 stands for 256
        QCOMPARE(quint8(ico.at(entry + 1)), quint8(size % 256));
        QCOMPARE(u16(entry + 6), quint16(32)); // bits per pixel
        const quint32 length = u32(entry + 8);
        const quint32 offset = u32(entry + 12);
        QVERIFY(offset + length <= quint32(ico.size()));
        const QByteArray image = ico.mid(offset, length);
        if (size < 256) {
            // BITMAPINFOHEADER: width, height of colour plus mask, 32 bits, no compression
            QCOMPARE(qFromLittleEndian<quint32>(image.constData()), quint32(40));
            QCOMPARE(qFromLittleEndian<qint32>(image.constData() + 4), qint32(size));
            QCOMPARE(qFromLittleEndian<qint32>(image.constData() + 8), qint32(2 * size));
            QCOMPARE(qFromLittleEndian<quint16>(image.constData() + 14), quint16(32));
            QCOMPARE(qFromLittleEndian<quint32>(image.constData() + 16), quint32(0));
        } else {
            // PNG signature, then IHDR: width, height, bit depth 8, colour type 6 (RGBA)
            QVERIFY(image.startsWith("\x89PNG\r\n\x1a\n"));
            QCOMPARE(image.mid(12, 4), QByteArray("IHDR"));
            QCOMPARE(qFromBigEndian<quint32>(image.constData() + 16), quint32(256));
            QCOMPARE(qFromBigEndian<quint32>(image.constData() + 20), quint32(256));
            QCOMPARE(quint8(image.at(24)), quint8(8));
            QCOMPARE(quint8(image.at(25)), quint8(6));
        }
    }

    QImageReader reader(":/resources/1.ico");
    QCOMPARE(reader.imageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QCOMPARE(image.size(), QSize(sizes[i], sizes[i]));
        QVERIFY(image.hasAlphaChannel());
    }
}

// Every file in the resource tree, the program's and Qt's own.
static QStringList resourceFiles()
{
    QStringList files;
    QDirIterator it(":/", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

void AppTest::bundleHoldsOnlyTheIcon()
{
    // What goes away when the program's bundle is unregistered is its content.
    const QStringList withBundle = resourceFiles();
    Q_CLEANUP_RESOURCE(icon);
    const QStringList withoutBundle = resourceFiles();
    Q_INIT_RESOURCE(icon);
    QCOMPARE(resourceFiles(), withBundle);

    QStringList bundle = withBundle;
    for (const QString &file : withoutBundle)
        bundle.removeOne(file);
    QCOMPARE(bundle, QStringList{":/resources/1.ico"});
}

int main(int argc, char *argv[])
{
    // Started by language(): the program's main runs, and what its window
    // showed is written out, a text a line.
    if (qEnvironmentVariableIsSet("NETVANE_SHOW_TEXTS")) {
        const ConfigFolder config;
        const int code = netVaneMain(argc, argv);
        std::fputs(observed.texts.join('\n').toUtf8().constData(), stdout);
        return code;
    }
    testProgram = QFileInfo(QFile::decodeName(argv[0])).absoluteFilePath();
    AppTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_app.moc"
