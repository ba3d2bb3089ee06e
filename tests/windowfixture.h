#ifndef TESTS_WINDOWFIXTURE_H
#define TESTS_WINDOWFIXTURE_H

// The window under test, reached as the operator reaches it: widgets by their
// Designer object names, clicks, and typing into the rows' editors.

#include "window/netvane.h"

#include <QComboBox>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QUdpSocket>

#include <memory>

class WindowFixture : public QObject
{
protected:
    template <typename T> T *widget(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QTableWidget *table() const { return widget<QTableWidget>("tableWidget"); }
    QLineEdit *editor(int row, int column) const
    {
        return qobject_cast<QLineEdit *>(table()->cellWidget(row, column));
    }
    QUdpSocket *socket() const { return window->findChild<QUdpSocket *>(); }

    void click(const char *button)
    {
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
    }
    static void typeInto(QLineEdit *edit, const QString &keys)
    {
        edit->clear();
        QTest::keyClicks(edit, keys);
    }

    bool showNewWindow()
    {
        window = std::make_unique<netVane>();
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Scans, chooses `item` and connects.
    bool listenOn(const QString &item)
    {
        click("checkPort");
        auto *combo = widget<QComboBox>("scanCombo");
        if (combo->findText(item) < 0)
            return false;
        combo->setCurrentIndex(combo->findText(item));
        click("selectPort");
        return socket()->state() == QAbstractSocket::BoundState;
    }

    std::unique_ptr<netVane> window;
};

#endif // TESTS_WINDOWFIXTURE_H
