// One whole working cycle of the program, from main to its return: scan,
// connect to lab0, a client's DISCOVER, set-address, its REQUEST and the
// ACK, disconnect, close. Under the asan preset LeakSanitizer looks at the
// process when it ends, so anything the cycle leaks fails this test.

#include "labsupport.h"
#include "windowfixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#define main netVaneMain
#include "app/main.cpp"
#undef main

namespace {

const QByteArray mac = lab::macAddress(1);
const QByteArray xid = QByteArray::fromHex("5a5a5a5a");

// How far the cycle got, as the running program showed it.
QStringList steps;

// A fixture helper that cannot do its work fails the test function, which
// runs main, and ends the cycle there.
void runCycle(netVane *window)
{
    WindowForm form;
    DONE(form.findIn(window));
    lab::Peer client(1);
    if (!client.start())
        return;
    DONE(click(form.checkPort));
    if (form.scanCombo->currentText() != lab::lab0Item)
        return;
    DONE(click(form.selectPort));
    steps << "connected";

    client.send(lab::clientMessage(1, mac, xid));
    if (!QTest::qWaitFor([&] { return window->devices().size() == 1; }, 20000))
        return;
    steps << "recorded";

    DONE(typeInto(form.editor(0, 1), "198.18.0.90"));
    DONE(pressSetAddress(form.engine, form.setAddress));
    if (client.takeUntilMarker().size() != 1)
        return;
    steps << "offered";

    client.send(lab::clientMessage(3, mac, xid));
    if (!QTest::qWaitFor(
            [&] {
                return form.table->item(0, 3)->foreground() ==
                       QBrush(Qt::darkGreen, Qt::SolidPattern);
            },
            20000) ||
        client.takeUntilMarker().size() != 1)
        return;
    steps << "acknowledged";

    DONE(click(form.selectPort));
    if (!window->devices().isEmpty() || !form.table->isRowHidden(0))
        return;
    steps << "disconnected";
}

void driveTheProgram()
{
    QTimer::singleShot(0, [] {
        netVane *window = programWindow();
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
    const ConfigFolder config;
    const int exitCode = netVaneMain(argc, argv);
    if (QTest::currentTestFailed())
        return; // a helper has said why
    QCOMPARE(exitCode, 0);
    QCOMPARE(steps,
             QStringList({"connected", "recorded", "offered", "acknowledged", "disconnected"}));
}

QTEST_APPLESS_MAIN(CycleLabTest)
#include "tst_lab_cycle.moc"
