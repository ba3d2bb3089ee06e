#ifndef WINDOW_KNOWNDEVICEMODEL_H
#define WINDOW_KNOWNDEVICEMODEL_H

#include "server/knowndevices.h"

#include <QAbstractTableModel>
#include <QList>

// The known devices as the dialog's list shows them, in the engine's order.
// It keeps a copy of the engine's list, shared and so made at no cost, that
// changes between the two signals of a reset only, as a view needs: the
// engine changes its own before it says so.
class KnownDeviceModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        macColumn,
        ipColumn,
        netmaskColumn,
        nameColumn,
        bootFileColumn,
        columns
    };

    explicit KnownDeviceModel(QObject *parent = nullptr);

    void setDevices(const QList<KnownDevice> &devices);
    const QList<KnownDevice> &devices() const { return shown; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<KnownDevice> shown;
};

#endif // WINDOW_KNOWNDEVICEMODEL_H
