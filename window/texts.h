#ifndef WINDOW_TEXTS_H
#define WINDOW_TEXTS_H

// What the window's cells and labels say of the engine's state, as plain
// functions: nothing is read back from a widget, and each can be tried on a
// made-up state. They need no widget, so netvane-serve prints the same.

#include "server/device.h"
#include "server/otherservers.h"

#include <QList>
#include <QString>

#include <optional>

// A status cell's or a label's look: its text and tool tip, both plain text
// (the window shows the tool tip through asToolTip), and the text's colour,
// where it sets one (a blank row keeps the colour it had).
struct Shown
{
    QString text;
    QString toolTip;
    std::optional<Qt::GlobalColor> colour;
};

// The status cell of a row that says this.
Shown statusCell(const RowStatus &status);

// The tool tip of a device's hardware address: how it asked, and what it
// says of itself, as plain text.
QString addressToolTip(const Device::Record &record);

// The label at the right of the status bar, which names the other DHCP
// servers heard, the newest first.
Shown otherServersLabel(const QList<OtherServers::Server> &servers);

#endif // WINDOW_TEXTS_H
