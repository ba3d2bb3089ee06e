#include "addresstext.h"

#include <QRegularExpression>

#include <optional>

namespace {

// Four groups of one to three digits, each read as a decimal number of at
// most 255, composed with the first group in the most significant byte.
std::optional<quint32> dottedQuadValue(const QString &text)
{
    static const QRegularExpression dottedQuad(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)");
    const QRegularExpressionMatch match = dottedQuad.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    quint32 value = 0;
    for (int group = 1; group <= 4; ++group) {
        const uint octet = match.capturedView(group).toUInt(nullptr, 10);
        if (octet > 255)
            return std::nullopt;
        value = value << 8 | octet;
    }
    return value;
}

} // namespace

bool addressText::isUsable(const QString &text)
{
    const std::optional<quint32> address = dottedQuadValue(text);
    return address && *address != 0;
}

QString addressText::withoutLeadingZeros(const QString &text)
{
    // Group by group, by hand: a known devices' list has two addresses a
    // line, and a regular expression for each group was most of its read.
    const QStringView whole(text);
    QString result;
    result.reserve(text.size() + 1);
    for (qsizetype start = 0;;) {
        qsizetype end = whole.indexOf(u'.', start);
        if (end < 0)
            end = whole.size();
        qsizetype first = start;
        while (first < end && whole.at(first) == u'0')
            ++first;
        if (first == end)
            result += u'0';
        else
            result += whole.sliced(first, end - first);
        if (end == whole.size())
            return result;
        result += u'.';
        start = end + 1;
    }
}

bool addressText::isNetmask(const QString &text)
{
    const std::optional<quint32> mask = dottedQuadValue(text);
    if (!mask)
        return false;
    // Contiguous: the zero bits below the ones form one run down to bit 0,
    // so their complement plus one is a single bit (or 0 for 255.255.255.255).
    const quint32 hostBits = ~*mask;
    return (hostBits & (hostBits + 1)) == 0;
}
