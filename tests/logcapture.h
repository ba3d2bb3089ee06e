#ifndef TESTS_LOGCAPTURE_H
#define TESTS_LOGCAPTURE_H

// The debug lines the program writes, as the tests read them.

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The debug lines written while it exists, in order (other messages pass on).
class LogCapture
{
public:
    LogCapture()
    {
        captured().clear();
        previous() = qInstallMessageHandler(capture);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const { return captured(); }
    void clear() { captured().clear(); }

private:
    static QStringList &captured()
    {
        static QStringList lines;
        return lines;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtDebugMsg)
            captured().append(message);
        else if (previous())
            previous()(type, context, message);
    }
};

#endif // TESTS_LOGCAPTURE_H
