#ifndef WINDOW_RECORDTEXTS_H
#define WINDOW_RECORDTEXTS_H

// What the record's view and its CSV say of each event, as plain functions,
// so that each can be tried on made-up events.

#include "texts.h"

#include "server/eventrecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// The event's kind in the operator's words.
QString eventName(DeviceEvent::Kind kind);

// What the event's detail says: how a new device asked, why one was turned
// away, or what its row's status cell said then.
Shown eventDetail(const DeviceEvent &event);

// The time in ISO 8601 with its offset from UTC, which UTC writes as
// +00:00 too (2026-12-25T16:05:03+01:00): Qt 6.4's Qt::ISODate gives a
// local time no offset at all, and UTC a "Z".
QString isoTime(const QDateTime &time);

// The record, the oldest first, as CSV with the header
// time,mac,name,event,address,detail: the events' keys in English for
// scripts, each cell safe from a spreadsheet's formulas, and the byte-order
// mark and CRLF of the known devices' list.
QByteArray recordCsv(const QList<DeviceEvent> &events);

#endif // WINDOW_RECORDTEXTS_H
