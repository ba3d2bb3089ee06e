#ifndef WINDOW_KNOWNDEVICEEDITOR_H
#define WINDOW_KNOWNDEVICEEDITOR_H

#include "server/knowndevices.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
QT_END_NAMESPACE

// The small dialog in which the operator adds a known device or changes
// one. The values are read by the rules of the list's CSV, and one the list
// cannot take is refused with the reason in the dialog, which stays open.
class KnownDeviceEditor : public QDialog
{
    Q_OBJECT

public:
    // A new entry when `editing` is null, else that one's. The list is the
    // engine's, looked at when the operator presses OK, so that it holds
    // what changed meanwhile.
    KnownDeviceEditor(const KnownDeviceList &list, const KnownDevice *editing, QWidget *parent);

    // What was typed, once accepted.
    const KnownDevice &device() const { return typed; }
    // The hardware address of the entry that was edited; empty for a new one.
    const QByteArray &edited() const { return original; }

    void accept() override;

private:
    // Why the list cannot take what was typed, or nothing; reads it into typed.
    QString whyRefused();

    const KnownDeviceList &list;
    QByteArray original;
    KnownDevice typed;
    QLineEdit *macEdit = nullptr;
    QLineEdit *ipEdit = nullptr;
    QLineEdit *netmaskEdit = nullptr;
    QLineEdit *nameEdit = nullptr;
    QLineEdit *bootFileEdit = nullptr;
    QLabel *problemLabel = nullptr;
};

#endif // WINDOW_KNOWNDEVICEEDITOR_H
