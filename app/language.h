#ifndef APP_LANGUAGE_H
#define APP_LANGUAGE_H

#include <QString>

class QCoreApplication;

// Installs the translations for the first of the system's languages that has
// one: NetVane's own, which are built into the program, and Qt's (the line
// editors' context menu), where the system has them. The program's texts are
// written in Chinese, so a Chinese system, C and POSIX keep them as written.
//
// Where the texts would stay as written but for a Chinese system (C, POSIX,
// a language NetVane has no translation for), the translation of
// `otherwise` is installed instead, when there is one: netvane-serve speaks
// English there, as command-line tools do.
//
// Returns the language of NetVane's translation ("en"), or an empty string
// for the texts as written.
QString installTranslations(QCoreApplication &app, const QString &otherwise = QString());

#endif // APP_LANGUAGE_H
