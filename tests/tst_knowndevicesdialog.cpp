// The known devices' dialog over an engine that does not listen, driven as
// the operator drives it: entries added, changed and taken away through the
// widgets, files imported and exported, the options, and the list following
// what the engine changes itself; and the record, as its view follows it
// and as its CSV writes it.

#include "knowndevicesfixture.h"
#include "windowfixture.h"

#include "server/engine.h"
#include "server/knowndevices.h"
#include "window/eventrecordmodel.h"
#include "window/knowndeviceeditor.h"
#include "window/knowndevicemodel.h"
#include "window/knowndevicesdialog.h"
#include "window/recordtexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

namespace {

// The two entries that init() puts into the engine, as described() and shownRow() write them.
// Tests that expect an unchanged list compare with these, so they have to change together with
// init().
const QString cam = "00:0C:29:AB:CD:01 198.18.0.61 255.255.255.0 cam-01";
// It has no name, so the text ends in the space that comes before the name.
const QString plc = "00:0C:29:AB:CD:02 198.18.0.62 255.255.255.0 ";

// 10,000 devices, each with an address of its own.
QList<KnownDevice> manyDevices()
{
    QList<KnownDevice> devices;
    for (quint32 i = 0; i < 10000; ++i) {
        QByteArray chaddr = QByteArray::fromHex("020000000000");
        // The counter goes into the last two bytes, high byte first, so that no two devices share
        // a hardware address.
        chaddr[4] = char(i >> 8);
        chaddr[5] = char(i);
        devices.append({chaddr, QHostAddress(0xC6120000 + i + 1), QHostAddress("255.255.0.0"),
                        QString("cam-%1").arg(i)});
    }
    return devices;
}

// Every event has the same hardware address and is no BOOTP one; a test that wants BOOTP sets the
// field afterwards. The values are given by position, so they must keep the order of the fields in
// DeviceEvent.
DeviceEvent madeEvent(DeviceEvent::Kind kind, const QDateTime &time, const QString &name,
                      const QHostAddress &address = {}, const RowStatus &status = {})
{
    return {time, kind, QByteArray::fromHex("000c29abcdef"), name, address, false, status};
}

// Refusals and failures are expected in red and successes not, so tests check this beside the
// text.
bool isRed(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

} // namespace

// Each test gets a new engine with two entries and a folder of its own from init(), may prepare
// the engine further, and then opens the dialog with showDialog(), which also looks up the widgets
// the tests use. It then acts through clicks, keys or the dialog's import and export calls, and
// compares both the engine's list and what the view shows. The helpers return bool and are wrapped
// in DONE, because a QVERIFY inside a helper would leave only the helper and let the test run on.
class KnownDevicesDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these two around every test slot, and around every data row of a slot, so no
    // row sees what another one did.
    void init();
    void cleanup();

    void entry_data();
    void entry();
    void keyboard();
    void editorMeanwhile();
    void remove_data();
    void remove();
    void import_data();
    void import();
    void exportReadBack();
    void exportFails_data();
    void exportFails();
    void exportCutShort_data();
    void exportCutShort();
    void options_data();
    void options();
    void followsEngine();
    void bootPage();
    void tenThousand();
    void recordModel();
    void isoTime_data();
    void isoTime();
    void recordCsv();

private:
    bool showDialog();
    // The row's line of the list view, as the operator reads it.
    QString shownRow(int row) const;
    bool clickRow(int row, Qt::KeyboardModifiers modifiers = {});
    QStringList selectedRows() const;
    // This only builds the path; a test that needs the file has to write it first.
    QString file(const QString &name) const { return dir->filePath(name); }

    // Declared before the dialog, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the engine outlives the dialog even without cleanup().
    std::unique_ptr<Engine> engine;
    std::unique_ptr<KnownDevicesDialog> dialog;
    std::unique_ptr<QTemporaryDir> dir;
    // These five belong to the dialog and are found anew by showDialog(). They are null before the
    // first call and dangle once the dialog is reset.
    QTableView *knownView = nullptr;
    QPushButton *addDevice = nullptr;
    QPushButton *editDevice = nullptr;
    QPushButton *removeDevices = nullptr;
    QLabel *message = nullptr;
};

void KnownDevicesDialogTest::init()
{
    // Each test starts from the same two entries, in a folder of its own.
    engine = std::make_unique<Engine>();
    engine->setKnownDevices({device("00:0C:29:AB:CD:01", "198.18.0.61", "cam-01"),
                             device("00:0C:29:AB:CD:02", "198.18.0.62")});
    dir = std::make_unique<QTemporaryDir>();
    // When this fails, Qt Test does not run the test slot.
    QVERIFY(dir->isValid());
}

void KnownDevicesDialogTest::cleanup()
{
    // The dialog goes first because it works on the engine through a plain pointer. The folder
    // goes last, and its files with it.
    dialog.reset();
    engine.reset();
    dir.reset();
}

bool KnownDevicesDialogTest::showDialog()
{
    // No parent, so the unique_ptr is the one owner.
    dialog = std::make_unique<KnownDevicesDialog>(engine.get(), nullptr);
    dialog->show();
    // Clicks need rows that are laid out and a window that is really on the screen.
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return notDone("the dialog was not exposed");
    // The chain stops at the first widget that is not found. The names are the widgets' object
    // names, so renaming one in the dialog breaks every test that opens it.
    return findWidget(knownView, dialog.get(), "knownView") &&
           findWidget(addDevice, dialog.get(), "addDevice") &&
           findWidget(editDevice, dialog.get(), "editDevice") &&
           findWidget(removeDevices, dialog.get(), "removeDevices") &&
           findWidget(message, dialog.get(), "knownMessage");
}

// The cells come from the view's own model by display role, so this tests what is shown and not
// what the engine holds.
QString KnownDevicesDialogTest::shownRow(int row) const
{
    // As described() writes an entry.
    const QAbstractItemModel *model = knownView->model();
    QStringList cells;
    // The columns before the boot file are joined with single spaces, so an empty name still
    // leaves its space at the end, as in plc.
    for (int column = 0; column < KnownDeviceModel::bootFileColumn; ++column)
        cells.append(model->index(row, column).data().toString());
    const QString bootFile = model->index(row, KnownDeviceModel::bootFileColumn).data().toString();
    return cells.join(' ') + (bootFile.isEmpty() ? QString() : " boot:" + bootFile);
}

bool KnownDevicesDialogTest::clickRow(int row, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex index = knownView->model()->index(row, 0);
    if (!index.isValid())
        return notDone("no row " + QByteArray::number(row) + " in the list");
    // A row outside the visible part has no usable rectangle, so in a long list the click would
    // miss without the scrolling.
    knownView->scrollTo(index);
    // The viewport is the widget that takes an item view's mouse events, and visualRect() is in
    // its coordinates.
    QTest::mouseClick(knownView->viewport(), Qt::LeftButton, modifiers,
                      knownView->visualRect(index).center());
    return true;
}

// Uses the selection model's rows, in which every column has to be selected.
QStringList KnownDevicesDialogTest::selectedRows() const
{
    QStringList rows;
    for (const QModelIndex &index : knownView->selectionModel()->selectedRows())
        rows.append(shownRow(index.row()));
    // The selection comes in no fixed row order, so it is sorted here, and an expected list of
    // several rows has to be sorted as well.
    rows.sort();
    return rows;
}

// The fields hold what is typed, and "after" is the engine's whole list once OK is pressed. For a
// refused row that is the list from init(), which shows that nothing was taken.
void KnownDevicesDialogTest::entry_data()
{
    QTest::addColumn<int>("edited"); // the row edited; -1: a new entry
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refused"); // the reason shown; empty: taken
    QTest::addColumn<QStringList>("after");

    const QString fresh = "00:0C:29:AB:CD:03 198.18.0.63 255.255.255.0 cam-03";
    QTest::newRow("added, colons") << -1 << "00:0C:29:AB:CD:03"
                                   << "198.18.0.63"
                                   << "255.255.255.0"
                                   << "cam-03" << QString() << QStringList{cam, plc, fresh};
    QTest::newRow("added, Cisco's dots, leading zeros, spaces around the name")
        << -1 << "000c.29ab.cd03"
        << "198.018.000.063"
        << "255.255.000.000"
        << " plc 3 " << QString()
        << QStringList{cam, plc, "00:0C:29:AB:CD:03 198.18.0.63 255.255.0.0 plc 3"};
    QTest::newRow("added, netmask left empty: 255.255.255.0")
        << -1 << "00-0c-29-ab-cd-03"
        << "198.18.0.63"
        << ""
        << "cam-03" << QString() << QStringList{cam, plc, fresh};
    // The message repeats the text as it was typed, as there is no parsed address to show.
    QTest::newRow("refused: five bytes") << -1 << "00:0C:29:AB:CD"
                                         << "198.18.0.63"
                                         << "255.255.255.0"
                                         << ""
                                         << "硬件地址无效：00:0C:29:AB:CD" << QStringList{cam, plc};
    QTest::newRow("refused: an address past 255")
        << -1 << "00:0C:29:AB:CD:03"
        << "198.18.0.256"
        << "255.255.255.0"
        << ""
        << "IP地址无效：198.18.0.256" << QStringList{cam, plc};
    // An address cannot be left out as the netmask can, and the message ends at its colon because
    // there is nothing to repeat.
    QTest::newRow("refused: no address") << -1 << "00:0C:29:AB:CD:03"
                                         << ""
                                         << "255.255.255.0"
                                         << ""
                                         << "IP地址无效：" << QStringList{cam, plc};
    // A netmask is a run of one bits followed by zero bits; here ones come again after zeros.
    QTest::newRow("refused: a netmask with a hole")
        << -1 << "00:0C:29:AB:CD:03"
        << "198.18.0.63"
        << "255.0.255.0"
        << ""
        << "子网掩码无效：255.0.255.0" << QStringList{cam, plc};
    // The duplicate is found by its bytes, and the message shows the usual form with colons rather
    // than the text typed.
    QTest::newRow("refused: a hardware address on the list, written otherwise")
        << -1 << "000C29ABCD01"
        << "198.18.0.63"
        << "255.255.255.0"
        << ""
        << "硬件地址 00:0C:29:AB:CD:01 已在列表中" << QStringList{cam, plc};
    QTest::newRow("refused: the address cam-01 keeps, with leading zeros")
        << -1 << "00:0C:29:AB:CD:03"
        << "198.18.000.061"
        << "255.255.255.0"
        << ""
        << "IP地址 198.18.0.61 已属于 cam-01 (00:0C:29:AB:CD:01)" << QStringList{cam, plc};
    // With no name to show, the hardware address stands alone and without brackets.
    QTest::newRow("refused: the address an unnamed entry keeps")
        << -1 << "00:0C:29:AB:CD:03"
        << "198.18.0.62"
        << "255.255.255.0"
        << ""
        << "IP地址 198.18.0.62 已属于 00:0C:29:AB:CD:02" << QStringList{cam, plc};

    // The search for another holder of the address has to leave out the entry being edited, or no
    // entry could be saved with its address unchanged.
    QTest::newRow("edited: its own address kept, a new netmask and name, in place")
        << 0 << "00:0C:29:AB:CD:01"
        << "198.18.0.61"
        << "255.255.0.0"
        << "cam-01 left" << QString()
        << QStringList{"00:0C:29:AB:CD:01 198.18.0.61 255.255.0.0 cam-01 left", plc};
    // The list is keyed by hardware address, and putting one it does not know adds it at the end.
    // The edit must therefore replace the entry at its place.
    QTest::newRow("edited: a new hardware address keeps its place")
        << 0 << "00:0C:29:AB:CD:09"
        << "198.18.0.61"
        << "255.255.255.0"
        << "cam-01" << QString()
        << QStringList{"00:0C:29:AB:CD:09 198.18.0.61 255.255.255.0 cam-01", plc};
    QTest::newRow("edited: a new address")
        << 1 << "00:0C:29:AB:CD:02"
        << "198.18.0.70"
        << "255.255.255.0"
        << "" << QString() << QStringList{cam, "00:0C:29:AB:CD:02 198.18.0.70 255.255.255.0 "};
    QTest::newRow("edited, refused: the other entry's address")
        << 1 << "00:0C:29:AB:CD:02"
        << "198.18.0.61"
        << "255.255.255.0"
        << ""
        << "IP地址 198.18.0.61 已属于 cam-01 (00:0C:29:AB:CD:01)" << QStringList{cam, plc};
    // A changed hardware address is checked against the other entries too; otherwise the edit
    // would leave two entries for one device or lose one.
    QTest::newRow("edited, refused: the other entry's hardware address")
        << 0 << "00:0C:29:AB:CD:02"
        << "198.18.0.61"
        << "255.255.255.0"
        << "cam-01"
        << "硬件地址 00:0C:29:AB:CD:02 已在列表中" << QStringList{cam, plc};
}

// Opens the editor with the add or the edit button, checks what its fields start with, types all
// four and presses OK. A taken entry closes the editor and leaves its row selected; a refused one
// keeps it open with the reason in red until it is cancelled.
void KnownDevicesDialogTest::entry()
{
    QFETCH(int, edited);
    QFETCH(QString, mac);
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, name);
    QFETCH(QString, refused);
    QFETCH(QStringList, after);

    DONE(showDialog());
    // The edit button works on the selected row, so a row is selected first.
    if (edited >= 0)
        DONE(clickRow(edited));
    DONE(click(edited < 0 ? addDevice : editDevice));
    // A QPointer turns null when the editor is deleted, which is how the test sees that it has
    // closed.
    const QPointer<KnownDeviceEditor> editor = dialog->findChild<KnownDeviceEditor *>();
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    QLineEdit *macEdit = nullptr;
    QLineEdit *ipEdit = nullptr;
    QLineEdit *netmaskEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLabel *problem = nullptr;
    QPushButton *ok = nullptr;
    QPushButton *cancel = nullptr;
    DONE(findWidget(macEdit, editor, "editorMac") && findWidget(ipEdit, editor, "editorIp") &&
         findWidget(netmaskEdit, editor, "editorNetmask") &&
         findWidget(nameEdit, editor, "editorName") &&
         findWidget(problem, editor, "editorProblem") && findWidget(ok, editor, "editorOk") &&
         findWidget(cancel, editor, "editorCancel"));
    // An edit starts from the entry, a new one from the usual netmask.
    const QString before =
        QStringList{macEdit->text(), ipEdit->text(), netmaskEdit->text(), nameEdit->text()}.join(
            ' ');
    // For a new entry the address fields and the name are empty, so joining the four leaves two
    // spaces before the netmask and one after it.
    const QString entryBefore =
        edited < 0 ? QString("  255.255.255.0 ") : QStringList{cam, plc}.at(edited);
    QCOMPARE(before, entryBefore);

    DONE(typeInto(macEdit, mac));
    DONE(typeInto(ipEdit, ip));
    DONE(typeInto(netmaskEdit, netmask));
    DONE(typeInto(nameEdit, name));
    DONE(click(ok));
    // Checked right after the click, so the list has to change within it and not at some later
    // event.
    QCOMPARE(described(engine->knownDevices().devices()), after);
    if (refused.isEmpty()) {
        // QTRY_VERIFY keeps processing events while it waits, which lets a deletion put off to the
        // event loop happen.
        QTRY_VERIFY(!editor);
        // The view shows the list, the entry selected.
        QCOMPARE(knownView->model()->rowCount(), after.size());
        // A new entry is the last row, while an edited one stays in the row it had.
        QCOMPARE(selectedRows(), QStringList{after.at(edited < 0 ? after.size() - 1 : edited)});
        return;
    }
    // The editor stays open after a refusal, so the operator can correct the field at fault
    // without typing the others again.
    QVERIFY(editor->isVisible());
    QCOMPARE(problem->text(), refused);
    QVERIFY(isRed(problem));
    DONE(click(cancel));
    QTRY_VERIFY(!editor);
    // Leaving through cancel must not take the refused values after all.
    QCOMPARE(described(engine->knownDevices().devices()), after);
}

void KnownDevicesDialogTest::keyboard()
{
    // Enter on a row edits it rather than pressing the dialog's default
    // button; Escape leaves the editor, then the dialog.
    DONE(showDialog());
    // The second row, so that an editor that simply opened on the first entry would be noticed.
    DONE(clickRow(1));
    QTest::keyClick(knownView, Qt::Key_Return);
    const QPointer<KnownDeviceEditor> editor = dialog->findChild<KnownDeviceEditor *>();
    QVERIFY(editor);
    QCOMPARE(editor->findChild<QLineEdit *>("editorMac")->text(), QString("00:0C:29:AB:CD:02"));
    // Had Enter reached a default button that closes the dialog, it would be hidden by now.
    QVERIFY(dialog->isVisible());
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!editor);
    // The first Escape belongs to the editor alone; the dialog below it stays, and the list is as
    // it was.
    QVERIFY(dialog->isVisible());
    QCOMPARE(described(engine->knownDevices().devices()), (QStringList{cam, plc}));
    QTest::keyClick(knownView, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
}

void KnownDevicesDialogTest::editorMeanwhile()
{
    // The editor leaves the window usable and judges by the list as it is
    // when OK is pressed: here the engine remembered a device meanwhile. A
    // second press of add brings the same editor forward.
    DONE(showDialog());
    DONE(click(addDevice));
    const QPointer<KnownDeviceEditor> editor = dialog->findChild<KnownDeviceEditor *>();
    QVERIFY(editor);
    // A modal editor would block the second press of the add button that follows.
    QVERIFY(!editor->isModal());
    DONE(click(addDevice));
    // Counts the dialog's children, so a second editor hidden behind the first would show up too.
    QCOMPARE(dialog->findChildren<KnownDeviceEditor *>().size(), 1);
    engine->putKnownDevice(device("00:0C:29:AB:CD:03", "198.18.0.63", "cam-03"));
    DONE(typeInto(editor->findChild<QLineEdit *>("editorMac"), "00:0C:29:AB:CD:04"));
    DONE(typeInto(editor->findChild<QLineEdit *>("editorIp"), "198.18.0.63"));
    DONE(click(editor->findChild<QPushButton *>("editorOk")));
    QCOMPARE(editor->findChild<QLabel *>("editorProblem")->text(),
             QString("IP地址 198.18.0.63 已属于 cam-03 (00:0C:29:AB:CD:03)"));
    // The two entries from init() and the one the engine added; the refused one is not among them.
    QCOMPARE(engine->knownDevices().devices().size(), 3);
}

void KnownDevicesDialogTest::remove_data()
{
    // Rows in the order they are clicked, numbered as they stand before anything is removed.
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("byKey"); // the Delete key, not the button
    QTest::addColumn<QStringList>("left");

    const QString third = "00:0C:29:AB:CD:03 198.18.0.63 255.255.255.0 cam-03";
    const QString fourth = "00:0C:29:AB:CD:04 198.18.0.64 255.255.255.0 cam-04";
    QTest::newRow("one") << QList<int>{1} << false << QStringList{cam, third, fourth};
    // Once row 0 is gone, the row that was 2 is row 1. Removing by the old numbers from the top
    // would take cam-04 in place of cam-03.
    QTest::newRow("two apart") << QList<int>{0, 2} << false << QStringList{plc, fourth};
    QTest::newRow("all four") << QList<int>{0, 1, 2, 3} << false << QStringList();
    // Clicked from the bottom up, so the result must not depend on the order of selection.
    QTest::newRow("two, by the Delete key") << QList<int>{3, 1} << true << QStringList{cam, third};
}

void KnownDevicesDialogTest::remove()
{
    QFETCH(QList<int>, rows);
    QFETCH(bool, byKey);
    QFETCH(QStringList, left);

    engine->putKnownDevice(device("00:0C:29:AB:CD:03", "198.18.0.63", "cam-03"));
    engine->putKnownDevice(device("00:0C:29:AB:CD:04", "198.18.0.64", "cam-04"));
    DONE(showDialog());
    // Nothing is selected when the dialog opens, so there is nothing to remove.
    QVERIFY(!removeDevices->isEnabled());
    DONE(clickRow(rows.first()));
    // The first click selects one row and drops any other selection; with Control held, each
    // further click adds its row.
    for (const int row : rows.mid(1))
        DONE(clickRow(row, Qt::ControlModifier));
    QCOMPARE(knownView->selectionModel()->selectedRows().size(), rows.size());
    // Editing works on a single entry, so the button is off as soon as two rows are selected.
    QCOMPARE(editDevice->isEnabled(), rows.size() == 1);
    if (byKey)
        QTest::keyClick(knownView, Qt::Key_Delete);
    else
        DONE(click(removeDevices));
    QCOMPARE(described(engine->knownDevices().devices()), left);
    QCOMPARE(knownView->model()->rowCount(), left.size());
    // The selection went with its rows and must not pass to a neighbour, where a second press
    // would delete another device.
    QVERIFY(!removeDevices->isEnabled());
}

void KnownDevicesDialogTest::import_data()
{
    // Null and empty differ here: an empty array would still write a file, one of no bytes.
    QTest::addColumn<QByteArray>("contents"); // null: no file at all
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("shown"); // the message, or how it starts for the system's words

    QTest::newRow("good: the list replaced")
        << QByteArray("mac,ip,netmask,name\n00:0C:29:AB:CD:07,198.18.0.77,,tester\n"
                      "00:0C:29:AB:CD:08,198.18.0.78,255.255.0.0,\"a, b\"\n")
        << true
        << QStringList{"00:0C:29:AB:CD:07 198.18.0.77 255.255.255.0 tester",
                       "00:0C:29:AB:CD:08 198.18.0.78 255.255.0.0 a, b"}
        << "已从 devices.csv 导入 2 台设备";
    QTest::newRow("one bad line: nothing taken")
        << QByteArray("mac,ip\n00:0C:29:AB:CD:07,198.18.0.77\n00:0C:29:AB:CD:08,198.18.0.300\n")
        << false << QStringList{cam, plc}
        << "未导入 devices.csv，已知设备没有改变：\n第 3 行：IP地址无效：198.18.0.300";
    // Each of the eight lines after the first keeps the first one's address again.
    QByteArray eightBad = "mac,ip\n00:0C:29:AB:CD:07,198.18.0.77\n";
    for (int i = 0; i < 8; ++i)
        eightBad += "00:0C:29:AB:CD:0" + QByteArray::number(i) + ",198.18.0.77\n";
    QTest::newRow("eight bad lines: five named, the rest counted")
        << eightBad << false << QStringList{cam, plc}
        << "未导入 devices.csv，已知设备没有改变：\n"
           "第 3 行：IP地址 198.18.0.77 已在第 2 行\n第 4 行：IP地址 198.18.0.77 已在第 2 行\n"
           "第 5 行：IP地址 198.18.0.77 已在第 2 行\n第 6 行：IP地址 198.18.0.77 已在第 2 行\n"
           "第 7 行：IP地址 198.18.0.77 已在第 2 行\n……还有 3 行有误";
    QTest::newRow("no header: nothing taken")
        << QByteArray("00:0C:29:AB:CD:07,198.18.0.77\n") << false << QStringList{cam, plc}
        << "未导入 devices.csv，已知设备没有改变：\n第 1 行：第一行没有mac列";
    // Only the start is compared, as what follows the colon is the system's text and differs
    // between platforms and languages.
    QTest::newRow("no file: the system's words")
        << QByteArray() << false << QStringList{cam, plc} << "无法读取 devices.csv：";
}

void KnownDevicesDialogTest::import()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, imported);
    QFETCH(QStringList, after);
    QFETCH(QString, shown);

    const QString path = file("devices.csv");
    // The QFile closes at the end of this block, so the bytes are on disk before the dialog reads
    // them.
    if (!contents.isNull()) {
        QFile written(path);
        QVERIFY(written.open(QIODevice::WriteOnly));
        QCOMPARE(written.write(contents), contents.size());
    }
    DONE(showDialog());
    QSignalSpy changed(engine.get(), &Engine::knownDevicesChanged);
    QCOMPARE(dialog->importFrom(path), imported);
    QCOMPARE(described(engine->knownDevices().devices()), after);
    // One signal for the whole file, not one for each device, and none when nothing was taken.
    QCOMPARE(changed.size(), imported ? 1 : 0);
    QCOMPARE(knownView->model()->rowCount(), after.size());
    if (contents.isNull()) {
        // Followed by the system's own words.
        QVERIFY2(message->text().startsWith(shown) && message->text().size() > shown.size(),
                 qPrintable(message->text()));
    } else {
        QCOMPARE(message->text(), shown);
    }
    QCOMPARE(isRed(message), !imported);
}

void KnownDevicesDialogTest::exportReadBack()
{
    // Names that need quotes, one a formula, and one in Chinese.
    engine->setKnownDevices({device("00:0C:29:AB:CD:01", "198.18.0.61", "bench \"2\", left"),
                             device("00:0C:29:AB:CD:02", "198.18.0.62", "=cmd|' /C calc'!A0"),
                             device("00:0C:29:AB:CD:03", "198.18.0.63", "一号相机", "255.255.0.0"),
                             device("00:0C:29:AB:CD:04", "198.18.0.64")});
    DONE(showDialog());
    // Four different cells: one with a comma and quotes, one starting like a formula, one outside
    // ASCII and one empty.
    QVERIFY(dialog->exportTo(file("out.csv")));
    QCOMPARE(message->text(), QString("已导出 4 台设备到 out.csv"));
    QVERIFY(!isRed(message));
    QFile written(file("out.csv"));
    QVERIFY(written.open(QIODevice::ReadOnly));
    const knownDevices::Read read = knownDevices::readCsv(written.readAll());
    QVERIFY(read.bad.isEmpty());
    // The ' written before the formula has to be gone again, or the name would differ from the
    // engine's.
    QCOMPARE(described(read.devices), described(engine->knownDevices().devices()));

    // The record as recordCsv writes it: here no event yet, the header alone.
    QVERIFY(dialog->exportRecordTo(file("record.csv")));
    QCOMPARE(message->text(), QString("已导出 0 条记录到 record.csv"));
    QFile record(file("record.csv"));
    QVERIFY(record.open(QIODevice::ReadOnly));
    // The :: reaches the free function, which the test slot of the same name hides inside this
    // class. No event gives the header alone, as the count of 0 says.
    QCOMPARE(record.readAll(), ::recordCsv({}));
}

void KnownDevicesDialogTest::exportFails_data()
{
    QTest::addColumn<bool>("record"); // the record's export, not the list's

    QTest::newRow("the list") << false;
    QTest::newRow("the record") << true;
}

void KnownDevicesDialogTest::exportFails()
{
    QFETCH(bool, record);

    DONE(showDialog());
    // The folder is never created, so the file cannot be opened for writing.
    const QString path = file("missing/out.csv");
    QVERIFY(!(record ? dialog->exportRecordTo(path) : dialog->exportTo(path)));
    // The message gives the file's name without its path.
    const QString shown = "无法写入 out.csv：";
    QVERIFY2(message->text().startsWith(shown) && message->text().size() > shown.size(),
             qPrintable(message->text()));
    QVERIFY(isRed(message));
    QVERIFY(!QFile::exists(path));

    // A later success says so, no longer in red.
    QVERIFY(record ? dialog->exportRecordTo(file("out.csv")) : dialog->exportTo(file("out.csv")));
    // The label is used again for the next result, so the red of the failure has to be taken back.
    QVERIFY(!isRed(message));
}

void KnownDevicesDialogTest::exportCutShort_data()
{
    // The same two rows, so that both exports are also tried against a full disk.
    exportFails_data();
}

// An export that fails halfway must report it and leave the file that was there untouched. Writing
// straight over the old file would already have destroyed it by the time the space ran out.
void KnownDevicesDialogTest::exportCutShort()
{
#ifdef Q_OS_UNIX
    QFETCH(bool, record);

    DONE(showDialog());
    const QString path = file("out.csv");
    const QByteArray before = "what was there\r\n";
    QFile there(path);
    QVERIFY(there.open(QIODevice::WriteOnly) && there.write(before) == before.size());
    // Closing flushes the old contents to disk, and it must happen before the limit is set.
    there.close();
    // Worked out beforehand to know how long the whole export will be, since the limit depends on
    // it.
    const QByteArray whole = record ? ::recordCsv(engine->record().events())
                                    : knownDevices::writeCsv(engine->knownDevices().devices());
    bool exported = true;
    {
        // Room for half of it, as on a disk that fills meanwhile.
        const FileSizeLimit limit(rlim_t(whole.size() / 2));
        QVERIFY(limit.isSet());
        exported = record ? dialog->exportRecordTo(path) : dialog->exportTo(path);
    }
    // The limit object is gone by now, so what follows runs without it.
    QVERIFY(!exported);
    QVERIFY2(message->text().startsWith("无法写入 out.csv："), qPrintable(message->text()));
    QVERIFY(isRed(message));
    QVERIFY(there.open(QIODevice::ReadOnly));
    // Compared byte for byte: neither half of the new export nor an emptied file is allowed.
    QCOMPARE(there.readAll(), before);
#else
    QSKIP("a file size limit is set by setrlimit");
#endif
}

void KnownDevicesDialogTest::options_data()
{
    QTest::addColumn<QString>("box");
    // The number is the option's place in the list that chosen() builds, so the two must keep the
    // same order.
    QTest::addColumn<int>("option"); // 0 offerAtOnce, 1 rememberAcknowledged, 2 onlyKnown

    QTest::newRow("offer at once") << "offerAtOnce" << 0;
    QTest::newRow("remember acknowledged") << "rememberAcknowledged" << 1;
    QTest::newRow("only known") << "onlyKnown" << 2;
}

void KnownDevicesDialogTest::options()
{
    QFETCH(QString, box);
    QFETCH(int, option);

    // Reads the engine anew at each call, so it gives the options as they are after a key press.
    const auto chosen = [this] {
        const KnownDeviceOptions &options = engine->knownOptions();
        return QList<bool>{options.offerAtOnce, options.rememberAcknowledged, options.onlyKnown};
    };
    // The boxes start from the engine's options, whatever they are.
    engine->setKnownOptions({true, false, true});
    DONE(showDialog());
    QCheckBox *checkBox = nullptr;
    DONE(findWidget(checkBox, dialog.get(), qPrintable(box)));
    QList<bool> expected = chosen();
    QCOMPARE(checkBox->isChecked(), expected.at(option));

    QSignalSpy optionsChanged(dialog.get(), &KnownDevicesDialog::optionsChanged);
    // Two presses turn the option over and back again, whichever way it started.
    for (int press = 1; press <= 2; ++press) {
        checkBox->setFocus();
        QTest::keyClick(checkBox, Qt::Key_Space);
        expected[option] = !expected.at(option);
        // All three options are compared, so a box that also changed another option, or the wrong
        // one, is caught.
        QCOMPARE(chosen(), expected);
        QCOMPARE(checkBox->isChecked(), expected.at(option));
        // One signal a press; a second one could come from a box that is set again by the engine's
        // answer.
        QCOMPARE(optionsChanged.size(), press);
    }
}

void KnownDevicesDialogTest::bootPage()
{
    // The page starts from the engine's settings, and each edit left goes
    // to the engine at once.
    BootSettings before;
    // A folder that exists, so that the page has no complaint about it at the start.
    before.folder = dir->path();
    before.bios = "old.0";
    engine->setBootSettings(before);
    DONE(showDialog());
    QLineEdit *folder = nullptr, *bios = nullptr, *ipxe = nullptr;
    QComboBox *servers = nullptr;
    QLabel *problem = nullptr;
    DONE(findWidget(folder, dialog.get(), "bootFolder"));
    DONE(findWidget(bios, dialog.get(), "bootBios"));
    DONE(findWidget(ipxe, dialog.get(), "bootIpxe"));
    DONE(findWidget(servers, dialog.get(), "serverAddresses"));
    DONE(findWidget(problem, dialog.get(), "bootProblem"));
    // The field shows the path with the platform's separators, which are backslashes on Windows,
    // while the engine and QTemporaryDir use forward slashes.
    QCOMPARE(QDir::fromNativeSeparators(folder->text()), dir->path());
    QCOMPARE(bios->text(), QString("old.0"));
    QSignalSpy changed(dialog.get(), &KnownDevicesDialog::bootChanged);
    // This hides the fixture's helper of the same name: here the field is left with Tab, because
    // an edit is taken when the field is left and not at each key.
    const auto typeInto = [](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab); // leaving it takes it
    };

    typeInto(bios, "undionly.kpxe");
    QCOMPARE(engine->bootSettings().bios, QString("undionly.kpxe"));
    // The other settings have to survive an edit of one.
    QCOMPARE(engine->bootSettings().folder, dir->path());
    QCOMPARE(changed.size(), 1);
    // No problem is shown as a single space, not as an empty text.
    QCOMPARE(problem->text(), QString(" "));

    // A name that no reply can carry is refused; the engine keeps its own.
    ipxe->setText(QString("boot") + QChar(0x07) + "new");
    // Setting the text from code does not emit editingFinished, so the signal is sent by hand in
    // place of leaving the field.
    emit ipxe->editingFinished();
    QCOMPARE(engine->bootSettings().ipxe, QString());
    QVERIFY(problem->text().contains("启动文件名不能含有控制字符"));
    QVERIFY(isRed(problem));
    // Still the one from the BIOS file name: a refused value must not be announced as a change.
    QCOMPARE(changed.size(), 1);

    // A folder that is not there is taken, and told.
    typeInto(ipxe, "boot.ipxe");
    typeInto(folder, dir->filePath("none"));
    // Unlike the control character above, a missing folder does not keep the value out; it reaches
    // the engine and the label carries a warning.
    QCOMPARE(engine->bootSettings().folder, dir->filePath("none"));
    QCOMPARE(engine->bootSettings().ipxe, QString("boot.ipxe"));
    QVERIFY(problem->text().contains("启动文件夹不存在"));

    servers->setFocus();
    QTest::keyClick(servers, Qt::Key_Down);
    QCOMPARE(engine->bootSettings().servers, dhcp::ServerAddresses::ThisMachine);
    // The BIOS file, the iPXE file, the folder and the choice of servers, one signal each; the
    // refused name adds none.
    QCOMPARE(changed.size(), 4);
}

void KnownDevicesDialogTest::followsEngine()
{
    // What the engine changes itself (it remembers acknowledged devices) is
    // shown at once, and the operator's selection stays on its device.
    DONE(showDialog());
    DONE(clickRow(1));
    engine->putKnownDevice(device("00:0C:29:AB:CD:03", "198.18.0.63", "cam-03"));
    QCOMPARE(knownView->model()->rowCount(), 3);
    QCOMPARE(shownRow(2), QString("00:0C:29:AB:CD:03 198.18.0.63 255.255.255.0 cam-03"));
    // A row added below must not clear or move the selection, as rebuilding the view without
    // restoring it would.
    QCOMPARE(selectedRows(), QStringList{plc});

    QList<KnownDevice> reordered = engine->knownDevices().devices();
    // The selected entry moves from row 1 to row 0, so a selection kept by row number would now be
    // on cam-01.
    std::swap(reordered[0], reordered[1]);
    engine->setKnownDevices(reordered);
    QCOMPARE(shownRow(0), plc);
    QCOMPARE(selectedRows(), QStringList{plc});
    QVERIFY(editDevice->isEnabled());

    engine->removeKnownDevice(QByteArray::fromHex("000c29abcd02"));
    QCOMPARE(knownView->model()->rowCount(), 2);
    // The device is gone, and the selection goes with it instead of falling to the entry that took
    // its row.
    QVERIFY(selectedRows().isEmpty());
    // The buttons have to follow a selection that changed without any click.
    QVERIFY(!editDevice->isEnabled());
    QVERIFY(!removeDevices->isEnabled());
}

void KnownDevicesDialogTest::tenThousand()
{
    // A production line's list opens at once, takes a change at once, and
    // goes at once when all of it is deleted.
    engine->setKnownDevices(manyDevices());
    QElapsedTimer clock;
    clock.start();
    DONE(showDialog());
    const qint64 opened = clock.elapsed();
    QCOMPARE(knownView->model()->rowCount(), 10000);
    // The last row checks both counters: 9999 is 0x270F, seen in the hardware address, and the
    // address is one further, 39 * 256 + 16.
    QCOMPARE(shownRow(9999), QString("02:00:00:00:27:0F 198.18.39.16 255.255.0.0 cam-9999"));
    QVERIFY2(opened < 1000 * slowdown, qPrintable(QString("opened in %1 ms").arg(opened)));

    clock.restart();
    engine->putKnownDevice(device("00:0C:29:AB:CD:03", "198.18.200.1", "cam-03"));
    // Work that the change only posted, such as a repaint, is run here so that it counts in the
    // time.
    QCoreApplication::processEvents();
    const qint64 changed = clock.elapsed();
    QCOMPARE(knownView->model()->rowCount(), 10001);
    QVERIFY2(changed < 1000 * slowdown, qPrintable(QString("changed in %1 ms").arg(changed)));

    knownView->setFocus();
    // Selecting all happens before the clock restarts, so the last figure is for the deletion
    // alone.
    QTest::keyClick(knownView, Qt::Key_A, Qt::ControlModifier);
    clock.restart();
    DONE(click(removeDevices));
    const qint64 removed = clock.elapsed();
    // Checked before the time, since a press that deleted nothing would be quick as well.
    QVERIFY(engine->knownDevices().devices().isEmpty());
    QVERIFY2(removed < 1000 * slowdown, qPrintable(QString("deleted in %1 ms").arg(removed)));
    qDebug() << "10,000 entries opened in" << opened << "ms, changed in" << changed
             << "ms, deleted in" << removed << "ms";
}

void KnownDevicesDialogTest::recordModel()
{
    // The newest first, each event a row at the top as it comes; once the
    // record drops its oldest, the view shows the record as it is now.
    EventRecord record;
    // The model reads the record by reference but learns of new events only when follow() is
    // called, so each append below needs one before the rows are compared.
    EventRecordModel model(record);
    const QDateTime time(QDate(2026, 12, 25), QTime(16, 5, 3));
    const auto row = [&](int row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells.append(model.index(row, column).data().toString());
        return cells.join('|');
    };
    // The two spies tell a row put in at the top from a full reset, in which a view would lose its
    // selection and scroll position.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    record.append(madeEvent(DeviceEvent::Seen, time, "cam-07"));
    model.follow();
    RowStatus offered;
    offered.kind = RowStatus::Offered;
    offered.address = QHostAddress("198.18.0.61");
    record.append(
        madeEvent(DeviceEvent::Offered, time.addSecs(1), "cam-07", offered.address, offered));
    model.follow();
    QCOMPARE(model.rowCount(), 2);
    // The newer event is row 0 though it was appended second. The last cell is taken from
    // statusCell(), so the test does not repeat its wording.
    QCOMPARE(row(0), QString("2026-12-25 16:05:04|00:0C:29:AB:CD:EF|cam-07|已提供|198.18.0.61|") +
                         statusCell(offered).text);
    // A seen event has no address yet, so that cell is empty, and its detail is the protocol.
    QCOMPARE(row(1), QString("2026-12-25 16:05:03|00:0C:29:AB:CD:EF|cam-07|已发现||DHCP"));
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(reset.size(), 0);

    // Fills the record to a tenth more than it keeps, without following. The loop can end only if
    // the record holds that many before it drops any; the append after it goes past that and makes
    // it drop its oldest.
    while (record.events().size() < EventRecord::kept + EventRecord::kept / 10)
        record.append(madeEvent(DeviceEvent::Released, time, "old"));
    model.follow();
    record.append(madeEvent(DeviceEvent::Seen, time, "newest"));
    model.follow();
    QVERIFY(record.dropped() > 0);
    QCOMPARE(model.rowCount(), record.events().size());
    QCOMPARE(model.index(0, EventRecordModel::nameColumn).data().toString(), QString("newest"));
    // One for each follow() since the count of 0: the first had a great many events to catch up
    // with, the second found the oldest ones dropped.
    QCOMPARE(reset.size(), 2);
}

void KnownDevicesDialogTest::isoTime_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected"); // empty: its local offset, whatever it is here

    const QDate date(2026, 12, 25);
    const QTime time(16, 5, 3);
    // QTimeZone takes seconds east of UTC, so 3600 is +01:00.
    QTest::newRow("an hour east") << QDateTime(date, time, QTimeZone(3600))
                                  << "2026-12-25T16:05:03+01:00";
    // The same moment one hour lower: 16:05:03 at +01:00 is 15:05:03 in UTC.
    QTest::newRow("UTC: +00:00, not Z")
        << QDateTime(date, time, QTimeZone(3600)).toUTC() << "2026-12-25T15:05:03+00:00";
    // 12,600 seconds are 3 hours and 30 minutes, which checks the sign and an offset that is not
    // in whole hours.
    QTest::newRow("three and a half hours west")
        << QDateTime(date, time, QTimeZone(-12600)) << "2026-12-25T16:05:03-03:30";
    // The offset depends on the machine, so for these two rows only the form and the moment are
    // checked. Winter and summer are both there because the offset may differ between them.
    QTest::newRow("local time in winter") << QDateTime(date, time) << QString();
    QTest::newRow("local time in summer") << QDateTime(QDate(2026, 7, 1), time) << QString();
}

void KnownDevicesDialogTest::isoTime()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);

    const QString written = ::isoTime(time);
    if (!expected.isEmpty())
        QCOMPARE(written, expected);
    // The offset is required in digits, so a time ending in Z or with no offset does not match.
    static const QRegularExpression form(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$");
    QVERIFY2(form.match(written).hasMatch(), qPrintable(written));
    // The same moment, read back.
    QCOMPARE(QDateTime::fromString(written, Qt::ISODate), time);
}

void KnownDevicesDialogTest::recordCsv()
{
    const QDate date(2026, 12, 25);
    // This name has neither a separator nor a double quote, so its cell gets the ' and no quotes
    // around it.
    DeviceEvent bootp = madeEvent(
        DeviceEvent::Seen, QDateTime(date, QTime(16, 5, 3), QTimeZone(3600)), "=cmd|' /C calc'!A0");
    bootp.bootp = true;
    RowStatus offered;
    offered.kind = RowStatus::Offered;
    offered.address = QHostAddress("198.18.0.61");
    RowStatus badText;
    badText.kind = RowStatus::BadAddressText;
    // One second after the first event and given in UTC, so the file has two different offsets,
    // +01:00 and +00:00.
    const QDateTime utc = QDateTime(date, QTime(16, 5, 4), QTimeZone(3600)).toUTC();
    // Written in the order given, unlike the view, which turns the record round to show the newest
    // first. Each name tries another rule: \"-1;x\" needs both the ' and the quotes, and the empty
    // one needs nothing.
    const QList<DeviceEvent> events = {
        bootp,
        madeEvent(DeviceEvent::Offered, utc, "bench \"2\", left", offered.address, offered),
        madeEvent(DeviceEvent::Refused, utc, "-1;x", {}, badText),
        madeEvent(DeviceEvent::Seen, utc, "two\nlines"),
        madeEvent(DeviceEvent::TableFull, utc, ""),
        madeEvent(DeviceEvent::NotKnown, utc, "@home"),
    };
    // Every cell that a spreadsheet would run starts with ', and a cell
    // with a separator, a quote or a line break is quoted.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "time,mac,name,event,address,detail\r\n"
        "2026-12-25T16:05:03+01:00,00:0C:29:AB:CD:EF,'=cmd|' /C calc'!A0,seen,,BOOTP\r\n"
        "2026-12-25T15:05:04+00:00,00:0C:29:AB:CD:EF,\"bench \"\"2\"\", left\",offered,"
        "198.18.0.61," +
        statusCell(offered).text.toUtf8() +
        "\r\n"
        "2026-12-25T15:05:04+00:00,00:0C:29:AB:CD:EF,\"'-1;x\",refused,,请输入正确IP\r\n"
        "2026-12-25T15:05:04+00:00,00:0C:29:AB:CD:EF,\"two\nlines\",seen,,DHCP\r\n"
        "2026-12-25T15:05:04+00:00,00:0C:29:AB:CD:EF,,tableFull,,十行都已占用，未应答\r\n"
        "2026-12-25T15:05:04+00:00,00:0C:29:AB:CD:EF,'@home,notKnown,,只应答已知设备，未应答\r\n";
    // Compared as a whole, so the byte-order mark, the header, the CRLF ends and the empty address
    // cells are all fixed by it.
    QCOMPARE(::recordCsv(events), expected);
}

// Widgets need a full application object, so this is not the guiless main.
QTEST_MAIN(KnownDevicesDialogTest)
#include "tst_knowndevicesdialog.moc"
