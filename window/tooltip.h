#ifndef WINDOW_TOOLTIP_H
#define WINDOW_TOOLTIP_H

#include <QString>
#include <QTextDocument>

// A plain text as a tool tip shows it: QToolTip reads a text that looks like
// HTML as HTML, and much of what tool tips say came from the network.
inline QString asToolTip(const QString &plain)
{
    return plain.isEmpty() ? QString() : Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

#endif // WINDOW_TOOLTIP_H
