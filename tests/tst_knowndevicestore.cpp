// The known devices' list and their options on disk, each test in a folder
// of its own: what a load finds, the way back, and that no file the
// operator keeps is lost, half written, or written over when it could not
// be read.

#include "knowndevicesfixture.h"

#include "server/knowndevicestore.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

// What stands at the store's path when a row's test begins. Folder puts a directory under the
// file's name, so opening it as a file fails whatever the user's rights are.
enum class Found
{
    Nothing,
    File,
    Folder
};

// The first name holds both non-ASCII text and a comma, so a list that comes back equal has got
// through UTF-8 encoding and the CSV separator alike.
const QList<KnownDevice> bench = {device("00:0C:29:AB:CD:01", "198.18.0.61", "一号相机, left"),
                                  device("00:0C:29:AB:CD:02", "198.18.0.62", "plc")};

// The file's bytes; none when it cannot be read.
std::optional<QByteArray> bytesOf(const QString &path)
{
    // Keeping nullopt apart from an empty array matters to the callers: a missing file must fail a
    // comparison even where the expected content is empty.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Writes a file for a test to start from, making its folder.
bool put(const QString &path, const QByteArray &bytes)
{
    // The chain stops at the first failure, so the file is opened only once its folder exists.
    // WriteOnly truncates, which lets a test call this again to replace a file. The flush makes a
    // failure to hand over buffered bytes show in the result, and the file is closed on return,
    // before the store looks at it.
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// The keys of an INI file as "section/key" to their values, read by hand:
// QSettings would give what it keeps of the file in memory rather than
// what the disk holds.
QMap<QString, QString> iniKeys(const QByteArray &file)
{
    // A line is cut at its first '=', so a value may hold more of them. "[boot]" followed by
    // "file=pxelinux.0" gives "boot/file" with the value "pxelinux.0". Trimming also takes off the
    // '\r' of a CRLF file. Lines that are neither a section nor a key are skipped, and a key given
    // twice keeps its last value.
    QMap<QString, QString> keys;
    QString section;
    for (const QByteArray &line : file.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        // For "[boot]", six characters long, mid(1, 4) leaves "boot".
        if (text.startsWith('[') && text.endsWith(']'))
            section = text.mid(1, text.size() - 2);
        else if (const qsizetype equals = text.indexOf('='); equals > 0)
            keys.insert(section + '/' + text.left(equals).trimmed(),
                        text.mid(equals + 1).trimmed());
    }
    return keys;
}

} // namespace

// QTest keeps the table's cells as QVariants, so a type of our own needs this before addColumn and
// QFETCH can use it. The macro specialises a template and has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Found)
Q_DECLARE_METATYPE(KnownDevice)

class KnownDeviceStoreTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest pairs the slots by name: it runs X_data() to fill a table and then X() once for each
    // row. A slot renamed without its partner loses its rows, and its QFETCH calls then find no
    // data. bootRoundTrip() has no table and runs once.
    void load_data();
    void load();
    void saveAndLoad_data();
    void saveAndLoad();
    void failedSaveKeepsWhatIsThere_data();
    void failedSaveKeepsWhatIsThere();
    void writeCutShort_data();
    void writeCutShort();
    void unreadableListMovedAside_data();
    void unreadableListMovedAside();
    void changedListMovedAside_data();
    void changedListMovedAside();
    void loadOptions_data();
    void loadOptions();
    void optionsRoundTrip_data();
    void optionsRoundTrip();
    void loadBoot_data();
    void loadBoot();
    void bootRoundTrip();
    void unreadableSettingsNotWritten_data();
    void unreadableSettingsNotWritten();
};

// The devices and bad columns hold the text that described() makes of the results. In the rows
// with a problem the devices are empty: a list is taken whole or not at all.
void KnownDeviceStoreTest::load_data()
{
    QTest::addColumn<Found>("found");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<bool>("problem");
    QTest::addColumn<QStringList>("bad");

    QTest::newRow("no file: an empty list, no problem")
        << Found::Nothing << QByteArray() << QStringList() << false << QStringList();
    // This file uses semicolons, CRLF line ends and a MAC without colons, and has no column for
    // the mask; the device still comes out with 255.255.255.0.
    QTest::newRow("a good file") << Found::File
                                 << QByteArray("mac;ip;name\r\n000C29ABCD01;198.18.0.61;cam\r\n")
                                 << QStringList{"00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0 cam"}
                                 << false << QStringList();
    QTest::newRow("a bad line: no device at all, the line named")
        << Found::File
        << QByteArray("mac,ip\n000C29ABCD01,198.18.0.61\n000C29ABCD02,198.18.0.256\n")
        << QStringList() << true << QStringList{"3: IP地址无效：198.18.0.256"};
    QTest::newRow("not UTF-8 (GBK)")
        << Found::File << QByteArray("mac,ip,name\n000C29ABCD01,198.18.0.61,\xD2\xBB\xBA\xC5\n")
        << QStringList() << true << QStringList{"2: 不是UTF-8文本"};
    // A problem with the file as a whole names no line, so bad stays empty although problem is
    // true.
    QTest::newRow("a folder in the file's place: cannot be opened")
        << Found::Folder << QByteArray() << QStringList() << true << QStringList();
}

void KnownDeviceStoreTest::load()
{
    QFETCH(Found, found);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, devices);
    QFETCH(bool, problem);
    QFETCH(QStringList, bad);
    // A new folder for each row, removed when the function returns, so no row sees what another
    // one left.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    KnownDeviceStore store(folder.path());
    if (found == Found::File)
        QVERIFY(put(store.listPath(), file));
    if (found == Found::Folder)
        QVERIFY(QDir().mkpath(store.listPath()));

    const KnownDeviceStore::Loaded loaded = store.load();
    QCOMPARE(described(loaded.devices), devices);
    QCOMPARE(bool(loaded.problem), problem);
    QCOMPARE(described(loaded.bad), bad);
    // The store remembers a failed load. A later save relies on this to know that the file in its
    // way must be kept.
    QCOMPARE(store.keepsUnreadableFile(), problem);
    // The operator is told which file.
    if (problem)
        QVERIFY2(loaded.problem.message.contains(QDir::toNativeSeparators(store.listPath())),
                 qPrintable(loaded.problem.message));
    // Loading only reads: the bytes are the same afterwards, for a good file and for a bad one.
    if (found == Found::File)
        QCOMPARE(bytesOf(store.listPath()), file);
}

void KnownDeviceStoreTest::saveAndLoad_data()
{
    QTest::addColumn<QString>("subfolder"); // of the temporary folder
    QTest::addColumn<bool>("earlierList");
    QTest::addColumn<QList<KnownDevice>>("devices");

    // Neither "new" nor "deeper" exists, so save() has to make the whole path.
    QTest::newRow("into a folder not made yet") << "new/deeper" << false << bench;
    QTest::newRow("over an earlier list") << "" << true << bench;
    // Saving no devices still has to leave a file, equal to what writeCsv() gives for an empty
    // list. A removed file would read as nullopt and fail the comparison.
    QTest::newRow("an empty list over an earlier one") << "" << true << QList<KnownDevice>();
}

void KnownDeviceStoreTest::saveAndLoad()
{
    QFETCH(QString, subfolder);
    QFETCH(bool, earlierList);
    QFETCH(QList<KnownDevice>, devices);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // An empty subfolder gives the temporary folder itself.
    const QString folder = QDir(temporary.path()).filePath(subfolder);
    KnownDeviceStore store(folder);
    if (earlierList) {
        // A Problem tests true when something went wrong, so !save() means success. The earlier
        // list comes from this same store, which is why the next save may write over it and moves
        // nothing aside.
        QVERIFY(!store.save({device("02:00:00:00:00:09", "10.0.0.9", "earlier")}));
        QCOMPARE(store.load().devices.size(), 1);
    }

    const Problem problem = store.save(devices);
    QVERIFY2(!problem, qPrintable(problem.message + ": " + problem.detail));
    QCOMPARE(store.movedAsideTo(), QString());
    // The whole list and nothing else: no temporary file left beside it.
    QCOMPARE(bytesOf(store.listPath()), knownDevices::writeCsv(devices));
    // Hidden is included so that a leftover temporary file whose name begins with a dot would be
    // seen too.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"devices.csv"});
    // A second store has only the disk to go by, so nothing the first one holds in memory can make
    // this pass.
    KnownDeviceStore later(folder);
    const KnownDeviceStore::Loaded loaded = later.load();
    QVERIFY(!loaded.problem);
    QCOMPARE(described(loaded.devices), described(devices));
}

void KnownDeviceStoreTest::failedSaveKeepsWhatIsThere_data()
{
    QTest::addColumn<QString>("folder");   // the store's, in the temporary folder
    QTest::addColumn<QString>("inTheWay"); // the file there, which must stay as it is

    // A read-only folder would not do: root writes there all the same.
    QTest::newRow("the folder is a file") << "netvane"
                                          << "netvane";
    // Here making the folder itself fails, as "netvane" is a plain file and cannot hold "config".
    QTest::newRow("the folder would be below a file") << "netvane/config"
                                                      << "netvane";
}

void KnownDeviceStoreTest::failedSaveKeepsWhatIsThere()
{
    QFETCH(QString, folder);
    QFETCH(QString, inTheWay);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir top(temporary.path());
    const QByteArray bytes = knownDevices::writeCsv(bench);
    QVERIFY(put(top.filePath(inTheWay), bytes));
    KnownDeviceStore store(top.filePath(folder));

    // The list's path lies below a plain file, so no list can exist there. That counts as having
    // no list yet, not as a problem; only the save has to fail.
    QVERIFY(!store.load().problem);
    const Problem problem = store.save(bench);
    QVERIFY(problem);
    QVERIFY2(problem.message.contains(QDir::toNativeSeparators(store.listPath())),
             qPrintable(problem.message));
    // The options are saved in the same folder and have to fail in the same way, without harm to
    // the file in the way.
    QVERIFY(store.saveOptions({}));
    QCOMPARE(bytesOf(top.filePath(inTheWay)), bytes);
    QCOMPARE(top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{inTheWay});
}

void KnownDeviceStoreTest::writeCutShort_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("unreadable");

    // The two rows differ in what save() has to do first: a list that was read may be replaced,
    // while an unreadable one would be moved aside, and that move must not outlast a failed write.
    QTest::newRow("a list it read") << knownDevices::writeCsv(bench) << false;
    QTest::newRow("a list it could not read: back in its place")
        << QByteArray("mac,ip\n000C29ABCD01,198.18.0.256\n") << true;
}

void KnownDeviceStoreTest::writeCutShort()
{
#ifndef Q_OS_UNIX
    QSKIP("Windows has no limit of a file's size to cut a write short with");
#else
    QFETCH(QByteArray, list);
    QFETCH(bool, unreadable);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    KnownDeviceStore store(folder.path());
    QVERIFY(put(store.listPath(), list));
    // The settings take 2013 bytes: 12 for "[boot]" with its line end and "file=", 2000 for the
    // value and 1 for the last line end. Their size sets the limit below.
    const QByteArray settings = "[boot]\nfile=" + QByteArray(2000, 'x') + '\n';
    QVERIFY(put(store.settingsPath(), settings));
    QCOMPARE(bool(store.load().problem), unreadable);
    QList<KnownDevice> longer;
    for (quint32 i = 1; i <= 100; ++i) {
        QByteArray chaddr = QByteArray::fromHex("020000000000");
        chaddr[5] = char(i);
        longer.append({chaddr, QHostAddress(0x0A000000 + i), QHostAddress("255.0.0.0"),
                       QString("cam-%1").arg(i)});
    }

    // Room for the files as they are and not for what is added.
    Problem listProblem;
    Problem settingsProblem;
    {
        // The limit is 2013 + 10 = 2023 bytes. The new section and its three keys need more than
        // the 10 bytes left, and 100 devices need more than 2023. The limit lives in its own
        // block, and the results are declared outside it, so that the checks and the test's own
        // output run after it has ended.
        const FileSizeLimit limit(rlim_t(settings.size() + 10));
        QVERIFY(limit.isSet());
        listProblem = store.save(longer);
        settingsProblem = store.saveOptions({true, true, true});
    }
    QVERIFY(listProblem);
    QVERIFY(settingsProblem);
    QCOMPARE(bytesOf(store.listPath()), list);
    QCOMPARE(bytesOf(store.settingsPath()), settings);
    // Neither a partly written temporary file nor a list moved aside may remain, only the two
    // files the test began with.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"devices.csv", "netvane.conf"}));
    // The failed save must not change what the store knows of the file. Were the flag cleared
    // here, the next save could write over a list that was not read.
    QCOMPARE(store.keepsUnreadableFile(), unreadable);
    QCOMPARE(store.movedAsideTo(), QString());
#endif
}

void KnownDeviceStoreTest::unreadableListMovedAside_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("loadFirst");
    QTest::addColumn<bool>("earlierAside"); // devices.csv.unreadable taken already
    QTest::addColumn<QString>("aside");

    // Both lines are well formed; the file is bad because the second one repeats the first one's
    // MAC with another address.
    const QByteArray bad("mac,ip\n000C29ABCD01,198.18.0.61\n000C29ABCD01,198.18.0.62\n");
    QTest::newRow("a bad line") << bad << true << false << "devices.csv.unreadable";
    QTest::newRow("not UTF-8 (GBK)")
        << QByteArray("mac,ip,name\r\n000C29ABCD01,198.18.0.61,\xD2\xBB\xBA\xC5\r\n") << true
        << false << "devices.csv.unreadable";
    // The plain name is taken, so the new file gets the suffix "-2" and the one kept earlier is
    // left alone.
    QTest::newRow("an earlier one kept aside already")
        << bad << true << true << "devices.csv.unreadable-2";
    // Without a load the store has no flag to go by, so save() has to look at the file itself
    // before replacing it.
    QTest::newRow("saved with no load before") << bad << false << false << "devices.csv.unreadable";
}

void KnownDeviceStoreTest::unreadableListMovedAside()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loadFirst);
    QFETCH(bool, earlierAside);
    QFETCH(QString, aside);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir folder(temporary.path());
    KnownDeviceStore store(folder.path());
    QVERIFY(put(store.listPath(), file));
    const QByteArray earlier("an earlier file kept aside");
    if (earlierAside)
        QVERIFY(put(folder.filePath("devices.csv.unreadable"), earlier));

    if (loadFirst) {
        QVERIFY(store.load().problem);
        QVERIFY(store.keepsUnreadableFile());
        QVERIFY(store.load().problem); // a second look does not change it either
        QCOMPARE(bytesOf(store.listPath()), file);
    }

    const Problem problem = store.save(bench);
    QVERIFY2(!problem, qPrintable(problem.message + ": " + problem.detail));
    QCOMPARE(store.movedAsideTo(), folder.filePath(aside));
    // The file set aside holds the very bytes the operator had, including those that are not
    // UTF-8.
    QCOMPARE(bytesOf(folder.filePath(aside)), file);
    if (earlierAside)
        QCOMPARE(bytesOf(folder.filePath("devices.csv.unreadable")), earlier);
    // Once the bad file is out of the way the flag is down, and the list in place is the one just
    // written.
    QVERIFY(!store.keepsUnreadableFile());
    QCOMPARE(described(KnownDeviceStore(folder.path()).load().devices), described(bench));

    // The list it wrote is its own: the next save writes over it.
    const QStringList files = folder.entryList(QDir::Files | QDir::Hidden);
    // movedAsideTo() tells of the last save only, so it is empty again here. The unchanged set of
    // names shows that no second copy was put aside.
    QVERIFY(!store.save({}));
    QCOMPARE(store.movedAsideTo(), QString());
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), files);
}

void KnownDeviceStoreTest::changedListMovedAside_data()
{
    QTest::addColumn<QByteArray>("atLoad"); // empty: no file
    QTest::addColumn<QByteArray>("meanwhile");

    const QByteArray good("mac,ip\n000C29ABCD01,198.18.0.61\n");
    QTest::newRow("edited in a spreadsheet while it ran")
        << good << QByteArray("mac,ip\n000C29ABCD09,198.18.0.69\n");
    // Having found no file is also something the store remembers; a file that turns up later is as
    // foreign to it as an edited one.
    QTest::newRow("copied in after a load that found none")
        << QByteArray() << QByteArray("mac,ip\n000C29ABCD09,198.18.0.69\n");
}

void KnownDeviceStoreTest::changedListMovedAside()
{
    QFETCH(QByteArray, atLoad);
    QFETCH(QByteArray, meanwhile);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir folder(temporary.path());
    KnownDeviceStore store(folder.path());
    if (!atLoad.isEmpty())
        QVERIFY(put(store.listPath(), atLoad));
    // The load has to come before the file is changed, since it fixes what the store compares with
    // at the save.
    QVERIFY(!store.load().problem);

    // The operator's own file is not written over: it stays beside.
    QVERIFY(put(store.listPath(), meanwhile));
    QVERIFY(!store.save(bench));
    // The suffix is ".changed" here, as the file could be read, and not the ".unreadable" of a
    // list that could not.
    QCOMPARE(store.movedAsideTo(), folder.filePath("devices.csv.changed"));
    QCOMPARE(bytesOf(folder.filePath("devices.csv.changed")), meanwhile);
    QCOMPARE(described(KnownDeviceStore(folder.path()).load().devices), described(bench));

    // What it wrote itself it writes over again.
    QVERIFY(!store.save({}));
    QCOMPARE(store.movedAsideTo(), QString());
    QCOMPARE(folder.entryList(QDir::Files), QStringList({"devices.csv", "devices.csv.changed"}));
}

void KnownDeviceStoreTest::loadOptions_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<bool>("offerAtOnce");
    QTest::addColumn<bool>("rememberAcknowledged");
    QTest::addColumn<bool>("onlyKnown");
    QTest::addColumn<bool>("problem");

    // The defaults are offerAtOnce off, rememberAcknowledged on and onlyKnown off. The rows below
    // fall back on them for a key that is absent.
    QTest::newRow("no file: the defaults") << QByteArray() << false << true << false << false;
    QTest::newRow("other keys alone: the defaults")
        << QByteArray("[boot]\nfile=pxelinux.0\n") << false << true << false << false;
    QTest::newRow("each key the other way")
        << QByteArray("[knownDevices]\nofferAtOnce=true\nrememberAcknowledged=false\n"
                      "onlyKnown=true\n")
        << true << false << true << false;
    // Spaces around '=', CRLF line ends and any mix of capitals are accepted. rememberAcknowledged
    // is not in the file and so keeps its default, true.
    QTest::newRow("written by hand, in capitals")
        << QByteArray("[knownDevices]\nofferAtOnce = TRUE\r\nonlyKnown=True\r\n") << true << true
        << true << false;
    // A "no" taken for true would let the server answer unknown devices.
    QTest::newRow("neither true nor false: that key's default, and a problem")
        << QByteArray("[knownDevices]\nofferAtOnce=true\nonlyKnown=no\n") << true << true << false
        << true;
}

void KnownDeviceStoreTest::loadOptions()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, offerAtOnce);
    QFETCH(bool, rememberAcknowledged);
    QFETCH(bool, onlyKnown);
    QFETCH(bool, problem);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    KnownDeviceStore store(folder.path());
    if (!file.isEmpty())
        QVERIFY(put(store.settingsPath(), file));

    // Filled in beforehand so that it counts as a problem: rows that expect none pass only if
    // loadOptions() clears it on success.
    Problem found{"not set", "not set"};
    const KnownDeviceOptions options = store.loadOptions(&found);
    QCOMPARE(options.offerAtOnce, offerAtOnce);
    QCOMPARE(options.rememberAcknowledged, rememberAcknowledged);
    // QVariant::toBool() gives true for text other than an empty one, "0" and "false", so "no"
    // would turn into true. The last row expects the default, false, while offerAtOnce from the
    // same file still holds.
    QCOMPARE(options.onlyKnown, onlyKnown);
    QCOMPARE(bool(found), problem);
}

void KnownDeviceStoreTest::optionsRoundTrip_data()
{
    QTest::addColumn<bool>("offerAtOnce");
    QTest::addColumn<bool>("rememberAcknowledged");
    QTest::addColumn<bool>("onlyKnown");

    QTest::newRow("all off") << false << false << false;
    QTest::newRow("all on") << true << true << true;
    // The mixed row would show rememberAcknowledged trading places with either of its neighbours,
    // which the rows of equal values cannot.
    QTest::newRow("only known devices, offered at once") << true << false << true;
}

void KnownDeviceStoreTest::optionsRoundTrip()
{
    QFETCH(bool, offerAtOnce);
    QFETCH(bool, rememberAcknowledged);
    QFETCH(bool, onlyKnown);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // A folder not made yet, and a file with what later features keep in it.
    const QString folder = QDir(temporary.path()).filePath("new");
    KnownDeviceStore store(folder);
    // onlyKnown is there to be replaced, and "later" is a key in the store's own section that it
    // does not know. [General] is there because QSettings treats that section specially, as the
    // home of keys with no group.
    QVERIFY(put(store.settingsPath(), "[General]\nlanguage=en\n\n[boot]\nfile=pxelinux.0\n"
                                      "server=198.18.0.1\n\n[knownDevices]\nonlyKnown=false\n"
                                      "later=kept\n"));

    const Problem problem = store.saveOptions({offerAtOnce, rememberAcknowledged, onlyKnown});
    QVERIFY2(!problem, qPrintable(problem.message + ": " + problem.detail));
    const auto text = [](bool on) { return on ? QString("true") : QString("false"); };
    const std::optional<QByteArray> written = bytesOf(store.settingsPath());
    QVERIFY(written);
    // The whole map is compared, so a key lost, added or moved to another section fails as much as
    // a wrong value does.
    QCOMPARE(iniKeys(*written),
             (QMap<QString, QString>{
                 {"General/language", "en"},
                 {"boot/file", "pxelinux.0"},
                 {"boot/server", "198.18.0.1"},
                 {"knownDevices/later", "kept"},
                 {"knownDevices/offerAtOnce", text(offerAtOnce)},
                 {"knownDevices/rememberAcknowledged", text(rememberAcknowledged)},
                 {"knownDevices/onlyKnown", text(onlyKnown)},
             }));

    Problem found;
    const KnownDeviceOptions options = KnownDeviceStore(folder).loadOptions(&found);
    QVERIFY(!found);
    QCOMPARE(options.offerAtOnce, offerAtOnce);
    QCOMPARE(options.rememberAcknowledged, rememberAcknowledged);
    QCOMPARE(options.onlyKnown, onlyKnown);
}

void KnownDeviceStoreTest::loadBoot_data()
{
    QTest::addColumn<QByteArray>("file"); // empty: none
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("bios");
    QTest::addColumn<QString>("ipxe");
    QTest::addColumn<bool>("thisMachine");
    QTest::addColumn<bool>("problem");

    QTest::newRow("no file: nothing to boot, the fixed addresses") << QByteArray() << ""
                                                                   << ""
                                                                   << "" << false << false;
    // The file name keys stand in [boot], but the choice of server addresses comes from [reply].
    QTest::newRow("as written by hand")
        << QByteArray("[boot]\nfolder=/srv/tftp\nbios=undionly.kpxe\nipxe=boot.ipxe\n"
                      "[reply]\nserverAddresses=thisMachine\n")
        << "/srv/tftp"
        << "undionly.kpxe"
        << "boot.ipxe" << true << false;
    // QSettings reads it as a list, whose items it trims.
    QTest::newRow("a comma, not quoted, as a hand writes it")
        << QByteArray("[boot]\nfolder=/srv/tftp,old\nbios=a, b.0\n") << "/srv/tftp,old"
        << "a,b.0"
        << "" << false << false;
    // One bad value does not spoil the rest: bios is still read from the same file.
    QTest::newRow("a server-address setting of neither kind: fixed, and a problem")
        << QByteArray("[boot]\nbios=a.0\n[reply]\nserverAddresses=mine\n") << ""
        << "a.0"
        << "" << false << true;
    // 256 bytes is one more than the 255 that the one-byte length of a DHCP option can count. Only
    // bios is dropped; ipxe is kept.
    QTest::newRow("a name no reply can carry: none, and a problem")
        << QByteArray("[boot]\nbios=" + QByteArray(256, 'x') + "\nipxe=b.ipxe\n") << ""
        << ""
        << "b.ipxe" << false << true;
}

void KnownDeviceStoreTest::loadBoot()
{
    QFETCH(QByteArray, file);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    KnownDeviceStore store(folder.path());
    if (!file.isEmpty())
        QVERIFY(put(store.settingsPath(), file));

    Problem found{"not set", "not set"};
    const BootSettings boot = store.loadBoot(&found);
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    // The types must match exactly, which is why the enum is turned into a bool before it is
    // compared.
    QTEST(boot.folder, "folder");
    QTEST(boot.bios, "bios");
    QTEST(boot.ipxe, "ipxe");
    QTEST(boot.servers == dhcp::ServerAddresses::ThisMachine, "thisMachine");
    QTEST(bool(found), "problem");
}

void KnownDeviceStoreTest::bootRoundTrip()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    KnownDeviceStore store(folder.path());
    // true is the opposite of onlyKnown's default, so reading it back at the end proves that
    // saveBoot() kept the key and not that the default was used.
    QVERIFY(put(store.settingsPath(), "[knownDevices]\nonlyKnown=true\n"));
    BootSettings boot;
    // Every name differs from the others, so two fields stored under each other's key would show.
    // This one adds non-ASCII text and a space.
    boot.folder = QDir(folder.path()).filePath("启动 files");
    // The value holds a single backslash. It is the escape character of QSettings' INI format, so
    // it comes back only if it was escaped when written.
    boot.bios = "pxe\\undionly.kpxe";
    boot.uefi64 = "ipxe.efi";
    boot.uefiArm32 = "a32.efi";
    boot.uefiArm64 = "a64.efi";
    boot.ubootArm32 = "zImage";
    boot.ubootArm64 = "Image";
    boot.ipxe = "http://198.18.0.1/boot.ipxe";
    boot.servers = dhcp::ServerAddresses::ThisMachine;
    const Problem problem = store.saveBoot(boot);
    QVERIFY2(!problem, qPrintable(problem.message + ": " + problem.detail));

    Problem found;
    QVERIFY(KnownDeviceStore(folder.path()).loadBoot(&found) == boot);
    QVERIFY(!found);
    // The other keys stay.
    QVERIFY(KnownDeviceStore(folder.path()).loadOptions().onlyKnown);
}

void KnownDeviceStoreTest::unreadableSettingsNotWritten_data()
{
    QTest::addColumn<Found>("found");
    QTest::addColumn<QByteArray>("file");

    // What QSettings reports as a format error; it writes such a file over,
    // dropping the line, once a key is set.
    QTest::newRow("a line that is no key=value")
        << Found::File
        << QByteArray("[knownDevices]\nonlyKnown=true\nboot from the left port\n[boot]\nfile=x\n");
    // Without the closing bracket the line is not a section, so onlyKnown=true has no section to
    // belong to.
    QTest::newRow("a section that never closes")
        << Found::File << QByteArray("[knownDevices\nonlyKnown=true\n");
    QTest::newRow("a folder named netvane.conf") << Found::Folder << QByteArray();
}

void KnownDeviceStoreTest::unreadableSettingsNotWritten()
{
    QFETCH(Found, found);
    QFETCH(QByteArray, file);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QDir folder(temporary.path());
    KnownDeviceStore store(folder.path());
    if (found == Found::File)
        QVERIFY(put(store.settingsPath(), file));
    if (found == Found::Folder)
        QVERIFY(folder.mkdir("netvane.conf"));

    // Also the second time, when the process has read the file before.
    for (int look = 0; look < 2; ++look) {
        Problem problem;
        const KnownDeviceOptions options = store.loadOptions(&problem);
        QVERIFY(problem);
        QVERIFY2(problem.message.contains(QDir::toNativeSeparators(store.settingsPath())),
                 qPrintable(problem.message));
        // The first row's file says onlyKnown=true before its bad line, yet the default comes
        // back: from a file with a format error no value is taken.
        QCOMPARE(options.onlyKnown, false);
        QVERIFY(store.saveOptions({true, true, true}));
    }
    // A store that has not loaded anything has to refuse as well, so the check belongs to the save
    // and does not depend on an earlier load.
    QVERIFY(KnownDeviceStore(folder.path()).saveOptions({true, true, true}));

    if (found == Found::File)
        QCOMPARE(bytesOf(store.settingsPath()), file);
    else
        QVERIFY(QDir(store.settingsPath()).isEmpty());
    // Unlike an unreadable list, the settings are not moved aside: the save is refused and nothing
    // new appears in the folder.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"netvane.conf"});
}

// The guiless main needs no display, as it makes a QCoreApplication. The .moc file is included
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(KnownDeviceStoreTest)
#include "tst_knowndevicestore.moc"
