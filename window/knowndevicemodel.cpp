/*
 * Serves a list of known devices to a table view, one device a row and one field a column, as
 * plain display text. Rows and the list's indexes are the same numbers, so the dialog can use a
 * selected row to look into devices().
 */
#include "knowndevicemodel.h"

#include "knowndevicesdialog.h"

#include "dhcp/dhcpmessage.h"

KnownDeviceModel::KnownDeviceModel(QObject *parent) : QAbstractTableModel(parent) {}

void KnownDeviceModel::setDevices(const QList<KnownDevice> &devices)
{
    // A reset makes the view forget its selection and current row. A caller that wants them back
    // has to note the hardware addresses before this call, since the old row numbers may mean
    // other devices afterwards.
    beginResetModel();
    shown = devices;
    endResetModel();
}

int KnownDeviceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown.size());
}

int KnownDeviceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant KnownDeviceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shown.size() || role != Qt::DisplayRole)
        return {};
    const KnownDevice &device = shown.at(index.row());
    switch (index.column()) {
    case macColumn:
        return dhcp::hardwareAddressText(device.chaddr);
    case ipColumn:
        return device.ip.toString();
    case netmaskColumn:
        return device.netmask.toString();
    case nameColumn:
        return device.name;
    case bootFileColumn:
        return device.bootFile;
    }
    return {};
}

QVariant KnownDeviceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case macColumn:
        return KnownDevicesDialog::tr("硬件地址");
    case ipColumn:
        return KnownDevicesDialog::tr("IP地址");
    case netmaskColumn:
        return KnownDevicesDialog::tr("子网掩码");
    case nameColumn:
        return KnownDevicesDialog::tr("名称");
    case bootFileColumn:
        return KnownDevicesDialog::tr("启动文件");
    }
    return {};
}
