// How the engine tells, from a list of interfaces, the state of the link it
// serves, whether that link changed, and where an address lies as seen from
// it: made-up lists, so that the rules are tried the same on Linux and on
// Windows (under Wine), where the watch looks at the link itself.

#include "server/chosenlink.h"

#include <QTest>

// Tries three free functions on made-up interface lists: the state of the chosen link, whether two
// lists differ for it, and where an address lies as seen from it. Rows start from ethernet2() and
// wifi(), and changed() alters a copy where a row needs another condition. Expected enum values
// travel through the tables as ints. The list type is declared to the meta-type system because the
// test tables hold whole lists as columns.
Q_DECLARE_METATYPE(QList<LinkEntry>)

namespace {

// The link that each test asks about. Its name and address match what ethernet2() returns, and 7
// is that function's default index.
const ServerLink chosen{QHostAddress("198.18.0.1"), "Ethernet 2", 7};

// A healthy chosen interface: up, running and holding the chosen address. Another index stands for
// an adapter that the system has numbered anew.
LinkEntry ethernet2(int index = 7)
{
    return {"Ethernet 2", index, true, true, {QHostAddress("198.18.0.1")}};
}

LinkEntry wifi()
{
    return {"Wi-Fi", 3, true, true, {QHostAddress("198.18.5.20")}};
}

// Takes the entry by value, so the caller's entry keeps its state. The change may be a lambda or a
// plain function such as takeAddress().
template <typename Change> LinkEntry changed(LinkEntry entry, Change change)
{
    change(entry);
    return entry;
}

// Empties the whole list, so the interface also loses the subnets that placeOnLink() could match.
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
    void placeOnLink_data();
    void placeOnLink();
};

void ChosenLinkTest::lookAtLink_data()
{
    QTest::addColumn<QList<LinkEntry>>("links");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("index");

    QTest::newRow("up with a carrier and the address")
        << QList<LinkEntry>{wifi(), ethernet2()} << int(LinkState::Present) << 7;
    // A link that is gone reports index 0, not the index it had before.
    QTest::newRow("no interface of the name: the adapter is pulled")
        << QList<LinkEntry>{wifi()} << int(LinkState::Gone) << 0;
    QTest::newRow("another interface holds the address, none has the name")
        << QList<LinkEntry>{changed(ethernet2(9), [](LinkEntry &e) { e.name = "Ethernet 3"; })}
        << int(LinkState::Gone) << 0;
    // The other holder of the address comes first in the list and is not running. A search by
    // address would stop there, at index 9; the name leads to index 7.
    QTest::newRow("the name decides between two interfaces with the address")
        << QList<LinkEntry>{changed(ethernet2(9),
                                    [](LinkEntry &e) {
                                        e.name = "Ethernet 3";
                                        e.running = false;
                                    }),
                            ethernet2()}
        << int(LinkState::Present) << 7;
    // Holding some address is not enough: the state asks for the chosen one.
    QTest::newRow("without the chosen address, another one kept")
        << QList<LinkEntry>{changed(
               ethernet2(), [](LinkEntry &e) { e.addresses = {QHostAddress("198.18.10.1")}; })}
        << int(LinkState::WithoutAddress) << 7;
    // Both conditions hold here, and the missing address takes precedence over the interface being
    // down.
    QTest::newRow("without the address and down: the address is said")
        << QList<LinkEntry>{changed(ethernet2(),
                                    [](LinkEntry &e) {
                                        takeAddress(e);
                                        e.up = e.running = false;
                                    })}
        << int(LinkState::WithoutAddress) << 7;
    // Running is false as well, so Down must be tested before NoCarrier.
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

    // The leading :: reaches the free function; without it the name would mean this test slot,
    // which takes no arguments.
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
    // Neither state nor index moves, so this is no change, although placeOnLink() would now count
    // a further address as the link's own.
    QTest::newRow("a second address on the chosen interface")
        << present
        << QList<LinkEntry>{wifi(), changed(ethernet2(),
                                            [](LinkEntry &e) {
                                                e.addresses.append(QHostAddress("198.18.10.1"));
                                            })}
        << false;
    // Both looks say Present. The index going from 7 to 8 is the sole difference, so comparing
    // states alone would miss it.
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

    // A change is an inequality between two looks, so whatever lookAtLink() leaves out of its
    // result cannot count as one.
    QCOMPARE(::lookAtLink(after, chosen) != ::lookAtLink(before, chosen), isChange);
}

void ChosenLinkTest::placeOnLink_data()
{
    QTest::addColumn<QList<LinkEntry>>("links");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("placement");

    // Ethernet 2 holds 198.18.0.1/24 and 198.18.10.1/24 (and an IPv6
    // address); the Wi-Fi 198.18.5.20/24.
    const QList<LinkEntry> links{{"Wi-Fi", 3, true, true, {{QHostAddress("198.18.5.20"), 24}}},
                                 {"Ethernet 2",
                                  7,
                                  true,
                                  true,
                                  {{QHostAddress("198.18.0.1"), 24},
                                   {QHostAddress("fe80::1"), 64},
                                   {QHostAddress("198.18.10.1"), 24}}}};
    const int own = int(Placement::OwnAddress), on = int(Placement::OnLink),
              off = int(Placement::OffLink);
    QTest::newRow("the chosen address") << links << "198.18.0.1" << own;
    // The list holds the Wi-Fi alone, so the answer has to come from the chosen link's stored
    // address, not from the list.
    QTest::newRow("the chosen address, while the link is gone")
        << QList<LinkEntry>{links.first()} << "198.18.0.1" << own;
    QTest::newRow("another address of the link") << links << "198.18.10.1" << own;
    QTest::newRow("in the chosen address's subnet") << links << "198.18.0.50" << on;
    QTest::newRow("in the link's other subnet") << links << "198.18.10.200" << on;
    // The Wi-Fi's /24 contains this address, but subnets of other interfaces do not count.
    QTest::newRow("in another interface's subnet") << links << "198.18.5.7" << off;
    QTest::newRow("the other interface's address") << links << "198.18.5.20" << off;
    QTest::newRow("in none of them") << links << "198.18.40.5" << off;
    // The same address is on the link in an earlier row; with no addresses left there is no subnet
    // to match it.
    QTest::newRow("the link without subnets")
        << QList<LinkEntry>{changed(ethernet2(), takeAddress)} << "198.18.0.50" << off;
}

void ChosenLinkTest::placeOnLink()
{
    QFETCH(QList<LinkEntry>, links);
    QFETCH(QString, address);
    QFETCH(int, placement);

    QCOMPARE(int(::placeOnLink(QHostAddress(address), links, chosen)), placement);
}

// Creates a QCoreApplication without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(ChosenLinkTest)
#include "tst_chosenlink.moc"
