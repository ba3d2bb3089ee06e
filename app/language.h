#ifndef APP_LANGUAGE_H
#define APP_LANGUAGE_H

#include <QString>

class QCoreApplication;

// Installs the translations for the first of the system's languages that has
// one: NetVane's own, which are built into the program, and Qt's (the line
// editors' context menu), where the system has them. The program's texts are
// written in Chinese, so a Chinese system, C and POSIX keep them as written.
//
// Returns the language of NetVane's translation ("en"), or an empty string
// for the texts as written.
QString installTranslations(QCoreApplication &app);

#endif // APP_LANGUAGE_H
