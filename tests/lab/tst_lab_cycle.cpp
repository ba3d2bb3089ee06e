// One whole working cycle of the program, from main to its return: scan,
// connect to lab0, a client's DISCOVER, set-address, its REQUEST and the
// ACK, disconnect, close. Under the asan preset LeakSanitizer looks at the
// process when it ends, so anything the cycle leaks fails this test.

#include "labsupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "window/netvane.h"

#define main netVaneMain
#include "app/main.cpp"
#undef main

namespace {

const QByteArray mac = lab::macAddress(1);
const QByteArray xid = QByteArray::fromHex("5a5a5a5a");

// How far the cycle got, as the running program showed it.
QStringList steps;

template <typename T> T *widget(netVane *window, const char *name)
{
    return window->findChild<T *>(QLatin1String(name));
}

void click(netVane *window, const char *name)
{
    QTest::mouseClick(widget<QPushButton>(window, name), Qt::LeftButton);
}

void runCycle(netVane *window)
{
    lab::Peer client(1);
    if (!client.start())
        return;
    click(window, "checkPort");
    if (widget<QComboBox>(window, "scanCombo")->currentText() != "198.18.0.1 (lab0)")
        return;
    click(window, "selectPort");
    steps << "connected";

    client.send(lab::clientMessage(1, mac, xid));
    if (!QTest::qWaitFor([&] { return window->devices().size() == 1; }, 20000))
        return;
    steps << "recorded";

    auto *table = widget<QTableWidget>(window, "tableWidget");
    auto *ip = qobject_cast<QLineEdit *>(table->cellWidget(0, 1));
    ip->clear();
    QTest::keyClicks(ip, "198.18.0.90");
    click(window, "setAddress");
    if (client.takeUntilMarker().size() != 1)
        return;
    steps << "offered";

    client.send(lab::clientMessage(3, mac, xid));
    if (!QTest::qWaitFor(
            [&] {
                return table->item(0, 3)->foreground() == QBrush(Qt::darkGreen, Qt::SolidPattern);
            },
            20000) ||
        client.takeUntilMarker().size() != 1)
        return;
    steps << "acknowledged";

    click(window, "selectPort");
    if (!window->devices().isEmpty() || !table->isRowHidden(0))
        return;
    steps << "disconnected";
}

void driveTheProgram()
{
    QTimer::singleShot(0, [] {
        netVane *window = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *candidate = qobject_cast<netVane *>(w))
                window = candidate;
        }
        if (window)
            runCycle(window);
        // Closed the way a user closes it, whatever happened above.
        if (window)
            window->close();
        else
            QCoreApplication::exit(99);
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(driveTheProgram)

class CycleLabTest : public QObject
{
    Q_OBJECT

private slots:
    void wholeCycle();
};

void CycleLabTest::wholeCycle()
{
    REQUIRE_LAB();
    lab::pinToOneCpu(); // so that the marker comes back after the replies
    QByteArray program("netvane");
    char *argv[] = {program.data(), nullptr};
    int argc = 1;
    QCOMPARE(netVaneMain(argc, argv), 0);
    QCOMPARE(steps,
             QStringList({"connected", "recorded", "offered", "acknowledged", "disconnected"}));
}

QTEST_APPLESS_MAIN(CycleLabTest)
#include "tst_lab_cycle.moc"
