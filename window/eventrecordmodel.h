#ifndef WINDOW_EVENTRECORDMODEL_H
#define WINDOW_EVENTRECORDMODEL_H

#include "server/eventrecord.h"

#include <QAbstractTableModel>

// The record as the dialog shows it, the newest first. It reads the
// engine's record itself: a copy, shared, would make the engine copy the
// whole record at its next event.
class EventRecordModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        timeColumn,
        macColumn,
        nameColumn,
        eventColumn,
        addressColumn,
        detailColumn,
        columns
    };

    explicit EventRecordModel(const EventRecord &record, QObject *parent = nullptr);

    // Takes in what the record gained: the new event as a row at the top,
    // or the whole record anew once it dropped its oldest.
    void follow();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const EventRecord &record;
    // The events in view, the record's first ones, and how many the record
    // had dropped then.
    qsizetype shown = 0;
    qint64 dropped = 0;
};

#endif // WINDOW_EVENTRECORDMODEL_H
