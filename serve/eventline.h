#ifndef SERVE_EVENTLINE_H
#define SERVE_EVENTLINE_H

// What netvane-serve prints of an event: one line, as text for people and
// simple scripts, or as one JSON object.

#include "server/eventrecord.h"

#include <QByteArray>

// The line, without its end: TIME EVENT MAC ADDRESS NAME [(DETAIL)], each
// empty field "-", where no field but the name and the detail holds a
// space and none holds a control character.
QByteArray eventText(const DeviceEvent &event);

// The same as a JSON object: time, event, mac, address, name, detail and
// why (null where there is none), and a transfer's file and bytes.
QByteArray eventJson(const DeviceEvent &event);

#endif // SERVE_EVENTLINE_H
