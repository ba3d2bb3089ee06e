#include "language.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace {

// Where Qt's own translations are: in the Windows zip, beside the program;
// elsewhere, where Qt was installed.
QString qtTranslationsFolder()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + "/translations";
#else
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
}

// Qt's translation for the locale, if there is one.
void installQtTranslation(QCoreApplication &app, const QLocale &locale)
{
    auto *translator = new QTranslator(&app);
    if (translator->load(locale, "qtbase", "_", qtTranslationsFolder())) {
        QCoreApplication::installTranslator(translator);
        qDebug() << "Qt translation:" << translator->filePath();
    } else {
        delete translator;
    }
}

// Whether the locale that messages are shown in is C or POSIX, where, as
// with gettext, LANGUAGE's list does not count (Qt would take it).
bool messagesInC()
{
#ifdef Q_OS_WIN
    return false;
#else
    for (const char *variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty()) {
            const QString language = name.section('.', 0, 0);
            return language == "C" || language == "POSIX";
        }
    }
    return true;
#endif
}

// NetVane's own translation into the language, if there is one.
bool installOwnTranslation(QCoreApplication &app, const QString &language)
{
    auto *translator = new QTranslator(&app);
    if (!translator->load(":/i18n/netvane_" + language)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    qDebug() << "translation:" << language;
    return true;
}

QString fallBack(QCoreApplication &app, const QString &otherwise)
{
    if (otherwise.isEmpty() || !installOwnTranslation(app, otherwise))
        return {};
    return otherwise;
}

} // namespace

QString installTranslations(QCoreApplication &app, const QString &otherwise)
{
    if (messagesInC())
        return fallBack(app, otherwise);
    // Most wanted first: LANGUAGE's list on Linux if it is set, else the
    // locale's language; the user's list on Windows.
    const QStringList wanted = QLocale::system().uiLanguages();
    for (const QString &name : wanted) {
        const QLocale locale(name);
        // A language that Qt does not know is C to it.
        if (locale.language() == QLocale::C)
            continue;
        if (locale.language() == QLocale::Chinese) {
            installQtTranslation(app, locale);
            return {};
        }
        const QString language = QLocale::languageToCode(locale.language());
        if (!installOwnTranslation(app, language))
            continue;
        installQtTranslation(app, locale);
        return language;
    }
    return fallBack(app, otherwise);
}
