// How the window tells, from a list of interfaces, the state of the link it
// serves and whether that link changed: made-up lists, so that the rules are
// tried the same on Linux and on Windows (under Wine), where the watch looks
// at the link itself.

#include "window/chosenlink.h"

#include <QTest>

Q_DECLARE_METATYPE(QList<LinkEntry>)

namespace {

const ServerLink chosen{QHostAddress("198.18.0.1"), "Ethernet 2", 7};

LinkEntry ethernet2(int index = 7)
{
    return {"Ethernet 2", index, true, true, {QHostAddress("198.18.0.1")}};
}

LinkEntry wifi()
{
    return {"Wi-Fi", 3, true, true, {QHostAddress("198.18.5.20")}};
}

template <typename Change> LinkEntry changed(LinkEntry entry, Change change)
{
    change(entry);
    return entry;
}

void takeAddress(LinkEntry &entry)
{
    entry.addresses.clear();
}

} // namespace

class ChosenLinkTest : public QObject
{
    Q_OBJECT

private slots:
    void lookAtLink_data();
    void lookAtLink();
    void whatCountsAsAChange_data();
    void whatCountsAsAChange();
};

void ChosenLinkTest::lookAtLink_data()
{
    QTest::addColumn<QList<LinkEntry>>("links");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("index");

    QTest::newRow("up with a carrier and the address")
        << QList<LinkEntry>{wifi(), ethernet2()} << int(LinkState::Present) << 7;
    QTest::newRow("no interface of the name: the adapter is pulled")
        << QList<LinkEntry>{wifi()} << int(LinkState::Gone) << 0;
    QTest::newRow("another interface holds the address, none has the name")
        << QList<LinkEntry>{changed(ethernet2(9), [](LinkEntry &e) { e.name = "Ethernet 3"; })}
        << int(LinkState::Gone) << 0;
    QTest::newRow("the name decides between two interfaces with the address")
        << QList<LinkEntry>{changed(ethernet2(9),
                                    [](LinkEntry &e) {
                                        e.name = "Ethernet 3";
                                        e.running = false;
                                    }),
                            ethernet2()}
        << int(LinkState::Present) << 7;
    QTest::newRow("without the chosen address, another one kept")
        << QList<LinkEntry>{changed(
               ethernet2(), [](LinkEntry &e) { e.addresses = {QHostAddress("198.18.10.1")}; })}
        << int(LinkState::WithoutAddress) << 7;
    QTest::newRow("without the address and down: the address is said")
        << QList<LinkEntry>{changed(ethernet2(),
                                    [](LinkEntry &e) {
                                        takeAddress(e);
                                        e.up = e.running = false;
                                    })}
        << int(LinkState::WithoutAddress) << 7;
    QTest::newRow("down") << QList<LinkEntry>{changed(
                                 ethernet2(), [](LinkEntry &e) { e.up = e.running = false; })}
                          << int(LinkState::Down) << 7;
    QTest::newRow("up without a carrier")
        << QList<LinkEntry>{changed(ethernet2(), [](LinkEntry &e) { e.running = false; })}
        << int(LinkState::NoCarrier) << 7;
}

void ChosenLinkTest::lookAtLink()
{
    QFETCH(QList<LinkEntry>, links);
    QFETCH(int, state);
    QFETCH(int, index);

    const LinkLook look = ::lookAtLink(links, chosen);
    QCOMPARE(int(look.state), state);
    QCOMPARE(look.index, index);
}

void ChosenLinkTest::whatCountsAsAChange_data()
{
    QTest::addColumn<QList<LinkEntry>>("before");
    QTest::addColumn<QList<LinkEntry>>("after");
    QTest::addColumn<bool>("isChange");

    const QList<LinkEntry> present{wifi(), ethernet2()};
    QTest::newRow("the same list") << present << present << false;
    QTest::newRow("another adapter plugged in")
        << present
        << QList<LinkEntry>{wifi(), ethernet2(),
                            changed(ethernet2(12), [](LinkEntry &e) { e.name = "Ethernet 4"; })}
        << false;
    QTest::newRow("another adapter lost its address")
        << present << QList<LinkEntry>{changed(wifi(), takeAddress), ethernet2()} << false;
    QTest::newRow("a second address on the chosen interface")
        << present
        << QList<LinkEntry>{wifi(), changed(ethernet2(),
                                            [](LinkEntry &e) {
                                                e.addresses.append(QHostAddress("198.18.10.1"));
                                            })}
        << false;
    QTest::newRow("plugged back between two looks: a new index under the name")
        << present << QList<LinkEntry>{wifi(), ethernet2(8)} << true;
    QTest::newRow("the adapter pulled") << present << QList<LinkEntry>{wifi()} << true;
    QTest::newRow("the chosen address removed")
        << present << QList<LinkEntry>{wifi(), changed(ethernet2(), takeAddress)} << true;
    QTest::newRow("the chosen address back")
        << QList<LinkEntry>{wifi(), changed(ethernet2(), takeAddress)} << present << true;
    QTest::newRow("the cable pulled")
        << present
        << QList<LinkEntry>{wifi(), changed(ethernet2(), [](LinkEntry &e) { e.running = false; })}
        << true;
}

void ChosenLinkTest::whatCountsAsAChange()
{
    QFETCH(QList<LinkEntry>, before);
    QFETCH(QList<LinkEntry>, after);
    QFETCH(bool, isChange);

    QCOMPARE(::lookAtLink(after, chosen) != ::lookAtLink(before, chosen), isChange);
}

QTEST_GUILESS_MAIN(ChosenLinkTest)
#include "tst_chosenlink.moc"
