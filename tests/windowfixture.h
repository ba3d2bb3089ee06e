#ifndef TESTS_WINDOWFIXTURE_H
#define TESTS_WINDOWFIXTURE_H

// The window under test, reached as the operator reaches it: widgets by their
// Designer object names, clicks, and typing into the rows' editors.
//
// A helper that touches a widget returns false when the widget is missing or
// disabled, and says which and why in whyNotDone(); DONE() at the call site
// then fails the test function there with those words, as QVERIFY2 does:
//     DONE(click(selectPort));
//     FAIL! 'click(selectPort)' returned FALSE. (selectPort is disabled)

#include "server/engine.h"
#include "window/netvane.h"

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QObject>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

#define DONE(helperCall) QVERIFY2(helperCall, whyNotDone())

// What kept the last helper from its work.
inline QByteArray &lastProblem()
{
    static QByteArray problem;
    return problem;
}
inline const char *whyNotDone()
{
    return lastProblem().constData();
}
inline bool notDone(const QByteArray &problem)
{
    lastProblem() = problem;
    return false;
}

// What a tool tip shows: QToolTip reads a text that looks like HTML as HTML.
inline QString shownToolTip(const QString &toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    return document.toPlainText();
}

// Sets `found` to the child of `window` with that Designer name.
template <typename T> bool findWidget(T *&found, const QObject *window, const char *name)
{
    found = window->findChild<T *>(QLatin1String(name));
    return found || notDone(QByteArray("no ") + T::staticMetaObject.className() + " named \"" +
                            name + "\" in the window");
}

// A click of the operator's, on an enabled button.
inline bool click(QPushButton *button)
{
    if (!button)
        return notDone("no button to click");
    if (!button->isEnabled())
        return notDone(button->objectName().toUtf8() + " is disabled");
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// Replaces what an enabled editor holds by what the keys type.
inline bool typeInto(QLineEdit *edit, const QString &keys)
{
    if (!edit)
        return notDone("no editor to type into");
    if (!edit->isEnabled())
        return notDone("the editor is disabled");
    edit->clear();
    QTest::keyClicks(edit, keys);
    return true;
}

// Makes `item` the current one of an enabled combo box.
inline bool choose(QComboBox *combo, const QString &item)
{
    if (!combo)
        return notDone("no combo box to choose from");
    const QByteArray name = combo->objectName().toUtf8();
    if (!combo->isEnabled())
        return notDone(name + " is disabled");
    const int index = combo->findText(item);
    if (index < 0)
        return notDone("no item \"" + item.toUtf8() + "\" in " + name);
    combo->setCurrentIndex(index);
    return true;
}

// A press of the set-address button, and the wait while the engine looks
// for the addresses on the link before it offers them (a second at most,
// unless the system checks an older answer again).
inline bool pressSetAddress(const Engine *engine, QPushButton *setAddress)
{
    if (!click(setAddress))
        return false;
    return QTest::qWaitFor([&] { return !engine->checkingAddresses(); }, 20000) ||
           notDone("the addresses were still being checked after 20 s");
}

// What a menu opened from the keyboard showed: whether it opened, the names
// of its actions, and whether the one asked for was chosen.
struct MenuSeen
{
    bool opened = false;
    QStringList actions;
    bool chosen = false;
};

// Opens `target`'s menu by a key, as the operator does, and chooses the
// enabled action named `choice` in it; without one, or with none of that
// name, closes it.
inline MenuSeen useMenu(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers,
                        const char *choice = nullptr)
{
    MenuSeen seen;
    // The menu runs a loop of its own: it is looked at from there.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        seen.opened = true;
        for (const QAction *action : menu->actions()) {
            if (!action->isSeparator())
                seen.actions.append(action->objectName());
        }
        QAction *wanted = choice ? menu->findChild<QAction *>(QLatin1String(choice)) : nullptr;
        if (!wanted || !wanted->isEnabled()) {
            menu->close();
            return;
        }
        menu->setActiveAction(wanted);
        QTest::keyClick(menu, Qt::Key_Return);
        seen.chosen = true;
    });
    target->setFocus();
    QTest::keyClick(target, key, modifiers);
    return seen;
}

// The window that the program's main shows, once its event loop runs.
inline netVane *programWindow()
{
    netVane *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *candidate = qobject_cast<netVane *>(w))
            window = candidate;
    }
    return window;
}

// The window keeps its known devices and settings in the user's config
// folder. Each test's windows get one of their own, empty at first, in Qt's
// test location under an application name no other test program or run
// shares, so that tests running at once never meet; it goes with this.
class ConfigFolder
{
public:
    ConfigFolder()
    {
        static int made = 0;
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(
            QString("netvane-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++made));
        folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir(folder).removeRecursively();
    }
    ~ConfigFolder() { QDir(folder).removeRecursively(); }
    ConfigFolder(const ConfigFolder &) = delete;
    ConfigFolder &operator=(const ConfigFolder &) = delete;

    QString path() const { return folder; }
    QString filePath(const QString &name) const { return QDir(folder).filePath(name); }

private:
    QString folder;
};

// The form's widgets that the tests reach, each found once by its Designer
// name, here rather than at each use; the window's engine and its own
// socket (the watch of the other servers holds another). A test whose
// window main makes (tst_lab_cycle) finds them with a WindowForm of its own.
struct WindowForm
{
    QPushButton *checkPort = nullptr;
    QPushButton *selectPort = nullptr;
    QPushButton *setAddress = nullptr;
    QComboBox *scanCombo = nullptr;
    QLabel *displayLabel = nullptr;
    QLabel *listenLabel = nullptr;
    QLabel *otherServerLabel = nullptr; // in the status bar
    QTableWidget *table = nullptr;
    Engine *engine = nullptr;
    QUdpSocket *socket = nullptr;

    bool findIn(const netVane *window)
    {
        return findWidget(checkPort, window, "checkPort") &&
               findWidget(selectPort, window, "selectPort") &&
               findWidget(setAddress, window, "setAddress") &&
               findWidget(scanCombo, window, "scanCombo") &&
               findWidget(displayLabel, window, "displayLabel") &&
               findWidget(listenLabel, window, "listenLabel") &&
               findWidget(otherServerLabel, window, "otherServerLabel") &&
               findWidget(table, window, "tableWidget") &&
               ((engine = window->findChild<Engine *>(QString(), Qt::FindDirectChildrenOnly)) ||
                notDone("no engine in the window")) &&
               ((socket = engine->findChild<QUdpSocket *>(QString(), Qt::FindDirectChildrenOnly)) ||
                notDone("no socket in the engine"));
    }
    // The row's editor of the address (column 1) or the netmask (column 2).
    QLineEdit *editor(int row, int column) const
    {
        return qobject_cast<QLineEdit *>(table->cellWidget(row, column));
    }
};

class WindowFixture : public QObject, protected WindowForm
{
protected:
    // A new window, with files of its own, or with those of the window
    // before, as a program started again finds them.
    bool showNewWindow(bool sameFiles = false)
    {
        window.reset();
        if (!sameFiles || !config)
            config = std::make_unique<ConfigFolder>();
        window = std::make_unique<netVane>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return notDone("the window was not exposed");
        return findIn(window.get());
    }
    // Scans, chooses `item` and connects.
    bool listenOn(const QString &item)
    {
        if (!click(checkPort) || !choose(scanCombo, item) || !click(selectPort))
            return false;
        return socket->state() == QAbstractSocket::BoundState ||
               notDone("not listening on " + item.toUtf8() + ": " + displayLabel->text().toUtf8());
    }

    bool pressSetAddress() { return ::pressSetAddress(engine, setAddress); }

    std::unique_ptr<ConfigFolder> config;
    std::unique_ptr<netVane> window;
};

#endif // TESTS_WINDOWFIXTURE_H
