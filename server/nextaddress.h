#ifndef SERVER_NEXTADDRESS_H
#define SERVER_NEXTADDRESS_H

#include <QHostAddress>

#include <functional>
#include <optional>

// The address for the next new device, after the one the operator set
// last: the first one after `last` in its subnet (`netmask`) that is not
// `taken` (held by a known device, another row or this machine: asked of
// each address it passes, so that a long list need not be copied) and is
// neither the subnet's network nor its broadcast address (a /31 has
// neither, RFC 3021; a /32 is the one address). None past the subnet's end.
std::optional<QHostAddress> nextAddress(const QHostAddress &last, const QHostAddress &netmask,
                                        const std::function<bool(quint32)> &taken);

#endif // SERVER_NEXTADDRESS_H
