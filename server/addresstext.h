#ifndef SERVER_ADDRESSTEXT_H
#define SERVER_ADDRESSTEXT_H

// The rules for an address or a netmask typed as text: four groups of one
// to three decimal digits joined by dots. Qt 6.4's QHostAddress reads a
// group that starts with 0 as octal, yet the row editors make operators
// type three digits a group ("192.168.008.010"), so the groups are read
// here, in decimal, whatever Qt version is in use.

#include <QString>

namespace addressText {

// Whether the text is an address that may be given to a device: four groups
// of at most 255, not all of them zero.
bool isUsable(const QString &text);
// The text with each dot-separated group's leading zeros taken away, and an
// empty group made "0": "192.168.001.010" gives "192.168.1.10".
QString withoutLeadingZeros(const QString &text);
// Whether the text is a netmask: four groups of at most 255 whose bits are
// ones down to a point and zeros after it (0.0.0.0 and 255.255.255.255
// among them).
bool isNetmask(const QString &text);

} // namespace addressText

#endif // SERVER_ADDRESSTEXT_H
