#ifndef WINDOW_KNOWNDEVICESDIALOG_H
#define WINDOW_KNOWNDEVICESDIALOG_H

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class Engine;
class EventRecordModel;
class KnownDeviceEditor;
class KnownDeviceModel;
struct KnownDevice;

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLabel;
class QPushButton;
class QTableView;
class QWidget;
QT_END_NAMESPACE

// The known devices and the record of what became of the devices, beside
// the window, which stays usable meanwhile: the operator watches the devices
// while the list changes. Every change goes to the engine at once; the
// window saves the list and the options when they change, so the dialog
// writes a file only when the operator exports one.
class KnownDevicesDialog : public QDialog
{
    Q_OBJECT

public:
    KnownDevicesDialog(Engine *engine, QWidget *parent);

    // The file's devices in place of the list, unless it cannot be read or
    // a line of it is bad: then nothing of it is taken, and the message names
    // the first bad lines. Whether the list was replaced.
    bool importFrom(const QString &path);
    // The list as readCsv reads it back; the record as recordCsv writes it.
    // Whether the file was written whole.
    bool exportTo(const QString &path);
    bool exportRecordTo(const QString &path);
    // What went wrong outside the dialog with the list, the window's save of
    // it, in the dialog's message; the detail in its tool tip.
    void showProblem(const QString &text, const QString &detail);

signals:
    // The operator changed an option; the engine has it already.
    void optionsChanged();
    // The operator changed a boot setting; the engine has it already.
    void bootChanged();

private:
    QWidget *listPage();
    QWidget *recordPage();
    void addDevice();
    void editDevice();
    void openEditor(const KnownDevice *editing);
    void putEdited(const KnownDeviceEditor *editor);
    void removeDevices();
    void chooseImport();
    void chooseExport();
    void chooseRecordExport();
    void takeOptions();
    void showKnownDevices();
    void selectDevices(const QList<QByteArray> &chaddrs, const QByteArray &current);
    void enableEditing();
    void showRecord();
    void showNotKnown();
    bool writeFile(const QString &path, const QByteArray &bytes);
    void showMessage(const QString &text, const QString &detail, bool problem);
    QString chosenFile(const QString &title, const QString &name, bool save);

    Engine *engine = nullptr;
    KnownDeviceModel *knownModel = nullptr;
    EventRecordModel *recordModel = nullptr;
    QTableView *knownView = nullptr;
    QTableView *recordView = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *editButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *importButton = nullptr;
    QPushButton *exportButton = nullptr;
    QPushButton *exportRecordButton = nullptr;
    QCheckBox *offerAtOnceBox = nullptr;
    QCheckBox *rememberBox = nullptr;
    QCheckBox *onlyKnownBox = nullptr;
    QLabel *notKnownLabel = nullptr;
    // Under both pages: what became of the last import or export, or of the
    // window's save.
    QLabel *messageLabel = nullptr;
    // The folder of the last file chosen, where the next file dialog opens.
    QString folder;
};

#endif // WINDOW_KNOWNDEVICESDIALOG_H
