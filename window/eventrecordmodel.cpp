/*
 * Turns the engine's event record into table rows without holding any events of its own. The
 * number of rows moves only in follow(), which the owner calls once the record has changed; until
 * then rowCount() and data() keep to the count noted last. Cell texts are made when the view asks
 * for them, so a long record costs little to open.
 */
#include "eventrecordmodel.h"

#include "knowndevicesdialog.h"
#include "recordtexts.h"
#include "tooltip.h"

#include "dhcp/dhcpmessage.h"

#include <QBrush>

EventRecordModel::EventRecordModel(const EventRecord &record, QObject *parent)
    : QAbstractTableModel(parent), record(record), shown(record.events().size()),
      dropped(record.dropped())
{}

void EventRecordModel::follow()
{
    const qsizetype now = record.events().size();
    // One event more and none dropped is the only case that is a plain insertion: from 5 to 6
    // events, row 0 is new and the others move down. A full record that drops one for each it
    // takes keeps its size, so the size alone would not show the change.
    if (now == shown + 1 && record.dropped() == dropped) {
        beginInsertRows(QModelIndex(), 0, 0);
        shown = now;
        endInsertRows();
        return;
    }
    beginResetModel();
    shown = now;
    dropped = record.dropped();
    endResetModel();
}

int EventRecordModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(shown);
}

int EventRecordModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant EventRecordModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shown)
        return {};
    // Counted back from shown: with 5 events in view, row 0 reads event 4 and row 4 reads event 0.
    const DeviceEvent &event = record.events().at(shown - 1 - index.row());
    if (index.column() == detailColumn) {
        const Shown detail = eventDetail(event);
        if (role == Qt::DisplayRole)
            return detail.text;
        if (role == Qt::ToolTipRole && !detail.toolTip.isEmpty())
            return asToolTip(detail.toolTip);
        if (role == Qt::ForegroundRole && detail.colour)
            return QBrush(*detail.colour);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case timeColumn:
        return event.time.toString("yyyy-MM-dd HH:mm:ss");
    case macColumn:
        return dhcp::hardwareAddressText(event.chaddr);
    case nameColumn:
        return event.name;
    case eventColumn:
        return eventName(event.kind);
    case addressColumn:
        return event.address.isNull() ? QString() : event.address.toString();
    }
    return {};
}

QVariant EventRecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case timeColumn:
        return KnownDevicesDialog::tr("时间");
    case macColumn:
        return KnownDevicesDialog::tr("硬件地址");
    case nameColumn:
        return KnownDevicesDialog::tr("名称");
    case eventColumn:
        return KnownDevicesDialog::tr("事件");
    case addressColumn:
        return KnownDevicesDialog::tr("地址");
    case detailColumn:
        return KnownDevicesDialog::tr("详情");
    }
    return {};
}
