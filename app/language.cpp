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

} // namespace

QString installTranslations(QCoreApplication &app)
{
    // Most wanted first: LANGUAGE's list on Linux, the user's list on
    // Windows, else the locale's own language.
    const QStringList wanted = QLocale::system().uiLanguages();
    for (const QString &name : wanted) {
        const QLocale locale(name);
        if (locale.language() == QLocale::C)
            return {};
        if (locale.language() == QLocale::Chinese) {
            installQtTranslation(app, locale);
            return {};
        }
        const QString language = QLocale::languageToCode(locale.language());
        auto *translator = new QTranslator(&app);
        if (!translator->load(":/i18n/netvane_" + language)) {
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        installQtTranslation(app, locale);
        qDebug() << "translation:" << language;
        return language;
    }
    return {};
}
