#ifndef SERVER_PROBLEM_H
#define SERVER_PROBLEM_H

#include <QCoreApplication>
#include <QString>

// What kept an operation from its work; an empty value when nothing did.
// Every operation on the system that can fail (binding a port, sending,
// asking the link, reading its tables, watching it) returns one.
struct Problem
{
    // What the operator is told, in a few words; left to the caller where
    // what failed means something only to it (a send, a look at the link).
    QString message;
    QString detail; // the system's own words, for the tool tip and the debug output

    bool isEmpty() const { return message.isEmpty() && detail.isEmpty(); }
    explicit operator bool() const { return !isEmpty(); }
};

// A failure in the system's words alone, for the caller to put in its own
// for the operator; never empty, so that it is never taken for success.
inline Problem systemFailure(const QString &words)
{
    return {{}, words.isEmpty() ? QStringLiteral("failed, and the system said nothing") : words};
}

// The operator's words of what the server side finds, in the window's
// translation context: one translation file holds every text the operator
// reads, whichever side words it.
class Words
{
    Q_DECLARE_TR_FUNCTIONS(netVane)
};

#endif // SERVER_PROBLEM_H
