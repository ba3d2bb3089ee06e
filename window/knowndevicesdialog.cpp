/*
 * Lets the operator change the engine's known devices, read its event record and set up network
 * booting, on three tabs above one message line. The engine owns the data: edits, removals and
 * imports are handed to it, and its knownDevicesChanged signal leads to showKnownDevices(), which
 * refills the model and finds the selection again by hardware address. New events come in through
 * eventRecorded, and the option boxes write straight to the engine. Reading and writing files
 * happens here too, with the outcome told on the message line.
 */
#include "knowndevicesdialog.h"

#include "bootpage.h"
#include "eventrecordmodel.h"
#include "knowndeviceeditor.h"
#include "knowndevicemodel.h"
#include "recordtexts.h"
#include "tooltip.h"

#include "server/engine.h"
#include "server/knowndevices.h"
#include "server/knowndevicestore.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStandardPaths>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <climits>
#include <initializer_list>

namespace {

// How often the count of unanswered datagrams is looked at: the engine
// counts them without a signal.
constexpr int notKnownMilliseconds = 1000;
constexpr char csvFilter[] = "CSV (*.csv)";

QPushButton *button(const QString &name, const QString &text, const QString &accessibleName)
{
    auto *made = new QPushButton(text);
    made->setObjectName(name);
    made->setAccessibleName(accessibleName);
    return made;
}

QCheckBox *checkBox(const QString &name, const QString &text, bool checked)
{
    auto *made = new QCheckBox(text);
    made->setObjectName(name);
    made->setAccessibleName(text);
    made->setChecked(checked);
    return made;
}

QLabel *messageLine(const QString &name, const QString &accessibleName)
{
    // A label that is to look empty holds one space, never an empty text.
    auto *label = new QLabel(" ");
    label->setObjectName(name);
    label->setAccessibleName(accessibleName);
    // File names and the file's own text are shown as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A view of whole rows that the operator reads and selects, but does not
// edit in place; the widths fixed, since measuring 10,000 rows would cost
// the opening its speed.
QTableView *tableView(const QString &name, const QString &accessibleName, QAbstractItemModel *model,
                      std::initializer_list<int> widths)
{
    auto *view = new QTableView;
    view->setObjectName(name);
    view->setAccessibleName(accessibleName);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    // Widths go to the columns from the left. The callers pass one fewer than the model has
    // columns, as the last one stretches over what is left.
    int column = 0;
    for (const int width : widths)
        view->setColumnWidth(column++, width);
    return view;
}

// A key that does its work while the widget has the focus, and only then.
QShortcut *shortcut(const QKeySequence &keys, QWidget *widget)
{
    auto *made = new QShortcut(keys, widget);
    made->setContext(Qt::WidgetShortcut);
    return made;
}

// Runs of neighbouring rows as one range each, so that selecting thousands
// of rows again costs a few ranges.
QItemSelection rowsSelection(const QAbstractItemModel *model, const QList<int> &rows)
{
    QItemSelection selection;
    const int last = model->columnCount() - 1;
    // The rows must be ascending and without duplicates, or neighbours are not found. Rows 2, 3,
    // 4, 7 give two ranges, 2 to 4 and 7 to 7; no rows give an empty selection.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i;
        while (end + 1 < rows.size() && rows.at(end + 1) == rows.at(end) + 1)
            ++end;
        selection.select(model->index(rows.at(i), 0), model->index(rows.at(end), last));
        i = end + 1;
    }
    return selection;
}

} // namespace

KnownDevicesDialog::KnownDevicesDialog(Engine *engine, QWidget *parent)
    : QDialog(parent), engine(engine),
      folder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
{
    setObjectName("knownDevicesDialog");
    setWindowTitle(tr("已知设备"));
    // The window stays usable: the operator watches the devices meanwhile.
    setModal(false);

    auto *tabs = new QTabWidget;
    tabs->setObjectName("knownTabs");
    tabs->addTab(listPage(), tr("已知设备"));
    tabs->addTab(recordPage(), tr("记录"));
    auto *boot = new BootPage(engine);
    connect(boot, &BootPage::bootChanged, this, &KnownDevicesDialog::bootChanged);
    tabs->addTab(boot, tr("网络启动"));
    messageLabel = messageLine("knownMessage", tr("消息"));
    auto *buttons = new QDialogButtonBox;
    QPushButton *close = button("closeKnown", tr("关闭"), tr("关闭"));
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &KnownDevicesDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(messageLabel);
    layout->addWidget(buttons);
    resize(760, 520);

    // Connected after the pages are built, because these slots use the models, views and labels
    // that listPage() and recordPage() create.
    connect(engine, &Engine::knownDevicesChanged, this, &KnownDevicesDialog::showKnownDevices);
    connect(engine, &Engine::eventRecorded, this, &KnownDevicesDialog::showRecord);
    auto *notKnownTimer = new QTimer(this);
    connect(notKnownTimer, &QTimer::timeout, this, &KnownDevicesDialog::showNotKnown);
    notKnownTimer->start(notKnownMilliseconds);
    // The timer first fires after a full interval, so the count is shown once by hand.
    showNotKnown();
    // Nothing is selected yet, and no selection signal has come to say so: this turns the edit and
    // remove buttons off at the start.
    enableEditing();
}

QWidget *KnownDevicesDialog::listPage()
{
    auto *page = new QWidget;
    page->setObjectName("knownPage");
    // A view does not own its model, so the dialog is made the parent and deletes it.
    knownModel = new KnownDeviceModel(this);
    knownModel->setDevices(engine->knownDevices().devices());
    knownView = tableView("knownView", tr("已知设备"), knownModel, {150, 130, 130, 150});
    addButton = button("addDevice", tr("添加…"), tr("添加"));
    editButton = button("editDevice", tr("编辑…"), tr("编辑"));
    removeButton = button("removeDevices", tr("删除"), tr("删除"));
    importButton = button("importCsv", tr("导入CSV…"), tr("导入CSV"));
    exportButton = button("exportCsv", tr("导出CSV…"), tr("导出CSV"));
    const KnownDeviceOptions &options = engine->knownOptions();
    offerAtOnceBox = checkBox("offerAtOnce", tr("向已知设备立即提供其地址"), options.offerAtOnce);
    rememberBox =
        checkBox("rememberAcknowledged", tr("记住已确认的设备"), options.rememberAcknowledged);
    onlyKnownBox = checkBox("onlyKnown", tr("只应答已知设备"), options.onlyKnown);

    connect(addButton, &QPushButton::clicked, this, &KnownDevicesDialog::addDevice);
    connect(editButton, &QPushButton::clicked, this, &KnownDevicesDialog::editDevice);
    connect(removeButton, &QPushButton::clicked, this, &KnownDevicesDialog::removeDevices);
    connect(importButton, &QPushButton::clicked, this, &KnownDevicesDialog::chooseImport);
    connect(exportButton, &QPushButton::clicked, this, &KnownDevicesDialog::chooseExport);
    // Connected only now that the boxes show the engine's options: filling them in must not count
    // as the operator's change and run takeOptions().
    for (QCheckBox *box : {offerAtOnceBox, rememberBox, onlyKnownBox})
        connect(box, &QCheckBox::toggled, this, &KnownDevicesDialog::takeOptions);
    // The view has a selection model only once its model is set, and setting another model would
    // replace it and lose this connection. The model is therefore refilled, never exchanged.
    connect(knownView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &KnownDevicesDialog::enableEditing);
    connect(knownView, &QTableView::doubleClicked, this, &KnownDevicesDialog::editDevice);
    // Enter in the list edits the row rather than pressing the dialog's
    // default button; Delete takes the rows away, Insert adds one.
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(shortcut(keys, knownView), &QShortcut::activated, this,
                &KnownDevicesDialog::editDevice);
    // These keys reach the slots without passing through the buttons, so a disabled button does
    // not hold them back. removeDevices() and editDevice() check the selection themselves for that
    // reason.
    connect(shortcut(QKeySequence::Delete, knownView), &QShortcut::activated, this,
            &KnownDevicesDialog::removeDevices);
    connect(shortcut(QKeySequence(Qt::Key_Insert), knownView), &QShortcut::activated, this,
            &KnownDevicesDialog::addDevice);

    auto *buttons = new QHBoxLayout;
    for (QPushButton *each : {addButton, editButton, removeButton})
        buttons->addWidget(each);
    buttons->addStretch();
    buttons->addWidget(importButton);
    buttons->addWidget(exportButton);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(knownView);
    layout->addLayout(buttons);
    for (QCheckBox *box : {offerAtOnceBox, rememberBox, onlyKnownBox})
        layout->addWidget(box);
    return page;
}

QWidget *KnownDevicesDialog::recordPage()
{
    auto *page = new QWidget;
    page->setObjectName("recordPage");
    // The model keeps a reference to the engine's record, so the engine must outlive it.
    recordModel = new EventRecordModel(engine->record(), this);
    recordView = tableView("recordView", tr("记录"), recordModel, {140, 130, 120, 90, 110});
    notKnownLabel = messageLine("notKnownLabel", tr("未应答的数据报"));
    exportRecordButton = button("exportRecord", tr("导出CSV…"), tr("导出记录CSV"));
    connect(exportRecordButton, &QPushButton::clicked, this,
            &KnownDevicesDialog::chooseRecordExport);

    auto *buttons = new QHBoxLayout;
    // The label takes all spare width, which keeps the export button in its place at the edge when
    // the text changes.
    buttons->addWidget(notKnownLabel, 1);
    buttons->addWidget(exportRecordButton);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(recordView);
    layout->addLayout(buttons);
    return page;
}

void KnownDevicesDialog::addDevice()
{
    openEditor(nullptr);
}

void KnownDevicesDialog::editDevice()
{
    // selectedRows() lists each row once, however many columns it has. A double click or Enter may
    // come with none or several selected, and then there is no one entry to edit.
    const QModelIndexList rows = knownView->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    // The pointer leads into the model's list and holds only until the next setDevices(). That is
    // enough, because the editor copies what it needs while it is constructed and does not keep
    // the pointer.
    openEditor(&knownModel->devices().at(rows.first().row()));
}

void KnownDevicesDialog::openEditor(const KnownDevice *editing)
{
    // Not modal, as the dialog is not: the operator may copy a hardware
    // address from the window's table meanwhile. One editor at a time.
    if (auto *open = findChild<KnownDeviceEditor *>(QString(), Qt::FindDirectChildrenOnly);
        open && open->isVisible()) {
        // A closed editor remains a child until its deferred deletion runs, hence the test for
        // visibility above: it must not keep a new one from opening.
        open->raise();
        open->activateWindow();
        return;
    }
    auto *editor = new KnownDeviceEditor(engine->knownDevices(), editing, this);
    // The editor is still alive when putEdited() reads it, since deleteLater waits for the event
    // loop, whichever of the two signals comes first.
    connect(editor, &QDialog::accepted, this, [this, editor] { putEdited(editor); });
    connect(editor, &QDialog::finished, editor, &QObject::deleteLater);
    editor->show();
}

void KnownDevicesDialog::putEdited(const KnownDeviceEditor *editor)
{
    const KnownDevice &device = editor->device();
    const QByteArray &was = editor->edited();
    // The entry is put on its own when it is new, when its hardware address is unchanged, or when
    // the edited one has left the list while the editor was open, so that there is no place left
    // to keep.
    if (was.isEmpty() || was == device.chaddr || !engine->knownDevices().find(was)) {
        engine->putKnownDevice(device);
    } else {
        // An entry given another hardware address keeps its place in the list.
        QList<KnownDevice> devices = engine->knownDevices().devices();
        // Works on a copy that is then handed over whole. With A, B, C in the list and B changed
        // to D, the engine gets A, D, C.
        for (KnownDevice &each : devices) {
            if (each.chaddr == was)
                each = device;
        }
        engine->setKnownDevices(devices);
    }
    // Has to follow the engine's change, because selectDevices() looks the address up in the
    // model, which is refilled through showKnownDevices().
    selectDevices({device.chaddr}, device.chaddr);
}

void KnownDevicesDialog::removeDevices()
{
    const QModelIndexList rows = knownView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const QList<KnownDevice> &shown = knownModel->devices();
    if (rows.size() == 1) {
        engine->removeKnownDevice(shown.at(rows.first().row()).chaddr);
        return;
    }
    // One new list, not one removal a row: each removal walks the whole list.
    QList<bool> gone(shown.size(), false);
    // The selected rows come in no promised order, so they are marked first and the list is then
    // walked once. With 5 devices and rows 3 and 1 selected, devices 0, 2 and 4 are kept in their
    // order.
    for (const QModelIndex &row : rows)
        gone[row.row()] = true;
    QList<KnownDevice> kept;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!gone.at(i))
            kept.append(shown.at(i));
    }
    engine->setKnownDevices(kept);
}

void KnownDevicesDialog::chooseImport()
{
    const QString path = chosenFile(tr("导入已知设备"), QString(), false);
    if (!path.isEmpty())
        importFrom(path);
}

void KnownDevicesDialog::chooseExport()
{
    const QString path = chosenFile(tr("导出已知设备"), "known-devices.csv", true);
    if (!path.isEmpty())
        exportTo(path);
}

void KnownDevicesDialog::chooseRecordExport()
{
    const QString path = chosenFile(tr("导出记录"), "netvane-record.csv", true);
    if (!path.isEmpty())
        exportRecordTo(path);
}

QString KnownDevicesDialog::chosenFile(const QString &title, const QString &name, bool save)
{
    // A name is offered inside the folder used last; without one the dialog just opens that
    // folder. A cancelled dialog returns an empty path and leaves the folder as it was, and the
    // callers then do nothing.
    const QString start = name.isEmpty() ? folder : QDir(folder).filePath(name);
    const QString path = save ? QFileDialog::getSaveFileName(this, title, start, csvFilter)
                              : QFileDialog::getOpenFileName(this, title, start, csvFilter);
    if (!path.isEmpty())
        folder = QFileInfo(path).absolutePath();
    return path;
}

bool KnownDevicesDialog::importFrom(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const QString shownPath = QDir::toNativeSeparators(path);
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // Catches both a file that did not open and a read that broke off midway. Without the second
    // test, the first part of a list could pass for all of it and replace the engine's.
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        showMessage(tr("无法读取 %1：%2").arg(name, file.errorString()), shownPath, true);
        return false;
    }
    const knownDevices::Read read = knownDevices::readCsv(bytes);
    // One bad line refuses the whole file: setKnownDevices() is not reached, so the list is never
    // half imported.
    if (!read.bad.isEmpty()) {
        const QStringList lines = QStringList{tr("未导入 %1，已知设备没有改变：").arg(name)} +
                                  knownDevices::badLinesText(read.bad);
        showMessage(lines.join('\n'), shownPath, true);
        return false;
    }
    // Said first: the window's save of the new list, which may fail, speaks last.
    showMessage(tr("已从 %1 导入 %n 台设备", nullptr, int(read.devices.size())).arg(name),
                shownPath, false);
    // The file's devices take the place of the list rather than joining it, so a device the file
    // lacks is gone afterwards.
    engine->setKnownDevices(read.devices);
    return true;
}

bool KnownDevicesDialog::exportTo(const QString &path)
{
    // Exports the engine's full list, whatever rows are selected.
    const QList<KnownDevice> &devices = engine->knownDevices().devices();
    if (!writeFile(path, knownDevices::writeCsv(devices)))
        return false;
    showMessage(
        tr("已导出 %n 台设备到 %1", nullptr, int(devices.size())).arg(QFileInfo(path).fileName()),
        QDir::toNativeSeparators(path), false);
    return true;
}

bool KnownDevicesDialog::exportRecordTo(const QString &path)
{
    const QList<DeviceEvent> &events = engine->record().events();
    if (!writeFile(path, recordCsv(events)))
        return false;
    showMessage(
        tr("已导出 %n 条记录到 %1", nullptr, int(events.size())).arg(QFileInfo(path).fileName()),
        QDir::toNativeSeparators(path), false);
    return true;
}

bool KnownDevicesDialog::writeFile(const QString &path, const QByteArray &bytes)
{
    // An empty text means success; otherwise it is the reason, shown here so that the callers need
    // only return false and leave their own message out.
    const QString error = writeWhole(path, bytes);
    if (error.isEmpty())
        return true;
    showMessage(tr("无法写入 %1：%2").arg(QFileInfo(path).fileName(), error),
                QDir::toNativeSeparators(path), true);
    return false;
}

void KnownDevicesDialog::showProblem(const QString &text, const QString &detail)
{
    showMessage(text, detail, true);
}

void KnownDevicesDialog::showMessage(const QString &text, const QString &detail, bool problem)
{
    // Begins from the dialog's own palette each time, so a plain message after a red one gets the
    // normal colour back.
    QPalette palette = this->palette();
    if (problem)
        palette.setColor(QPalette::WindowText, Qt::red);
    messageLabel->setPalette(palette);
    messageLabel->setText(text.isEmpty() ? QString(" ") : text);
    // The file's own text, shown as it is in the tool tip too.
    messageLabel->setToolTip(asToolTip(detail));
}

void KnownDevicesDialog::takeOptions()
{
    // The three values are matched to the fields by position, and all are booleans: a changed
    // order would still compile but set the wrong options. The signal follows once the engine has
    // them, so a listener reads the new state.
    engine->setKnownOptions(
        {offerAtOnceBox->isChecked(), rememberBox->isChecked(), onlyKnownBox->isChecked()});
    emit optionsChanged();
}

void KnownDevicesDialog::showKnownDevices()
{
    // The operator's selection stays on the same devices, wherever they are now.
    const QList<KnownDevice> &was = knownModel->devices();
    // The addresses must be gathered before setDevices(): the reset clears the selection, and the
    // row numbers fit only the old list, which was refers to until it is replaced.
    QList<QByteArray> selected;
    for (const QModelIndex &row : knownView->selectionModel()->selectedRows())
        selected.append(was.at(row.row()).chaddr);
    // Noted apart from the selection, as the current row need not be a selected one.
    const QModelIndex current = knownView->selectionModel()->currentIndex();
    const QByteArray currentChaddr =
        current.isValid() ? was.at(current.row()).chaddr : QByteArray();
    knownModel->setDevices(engine->knownDevices().devices());
    selectDevices(selected, currentChaddr);
}

void KnownDevicesDialog::selectDevices(const QList<QByteArray> &chaddrs, const QByteArray &current)
{
    const QList<KnownDevice> &shown = knownModel->devices();
    const QSet<QByteArray> wanted(chaddrs.cbegin(), chaddrs.cend());
    QList<int> rows;
    int currentRow = -1;
    if (!wanted.isEmpty() || !current.isEmpty()) {
        // One walk finds all rows, in the ascending order that rowsSelection() needs. With A, B,
        // C, D shown and D and B wanted, rows becomes 1, 3. Addresses no longer in the list are
        // passed over.
        for (int i = 0; i < shown.size(); ++i) {
            if (wanted.contains(shown.at(i).chaddr))
                rows.append(i);
            if (shown.at(i).chaddr == current)
                currentRow = i;
        }
    }
    QItemSelectionModel *selection = knownView->selectionModel();
    if (currentRow >= 0) {
        const QModelIndex index = knownModel->index(currentRow, 0);
        // NoUpdate moves only the keyboard's row; the selection is set as a whole below.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        knownView->scrollTo(index);
    }
    selection->select(rowsSelection(knownModel, rows), QItemSelectionModel::ClearAndSelect);
    // Called outright, because a model reset clears the selection without a selectionChanged
    // signal. If no device is found again, nothing else would turn the buttons off.
    enableEditing();
}

void KnownDevicesDialog::enableEditing()
{
    const qsizetype selected = knownView->selectionModel()->selectedRows().size();
    editButton->setEnabled(selected == 1);
    removeButton->setEnabled(selected > 0);
}

void KnownDevicesDialog::showRecord()
{
    // Runs for each recorded event, so the model normally sees one more at a time and can insert a
    // row, which keeps the operator's selection.
    recordModel->follow();
    showNotKnown();
}

void KnownDevicesDialog::showNotKnown()
{
    const qint64 heard = engine->notKnownHeard();
    // The plural form takes an int while the count has 64 bits, so it is capped: 3,000,000,000
    // shows as 2,147,483,647 rather than wrapping to a negative number.
    notKnownLabel->setText(heard == 0 ? QString(" ")
                                      : tr("未应答不在列表中的设备发来的 %n 个数据报", nullptr,
                                           int(qMin<qint64>(heard, INT_MAX))));
}
