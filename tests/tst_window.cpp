// The window as it stands right after construction: the form's widgets, the
// prepared table rows, the socket, the connections and the meta-object; its
// texts in the language that the system's locale chooses, and the room they
// have.

#include "logcapture.h"
#include "windowfixture.h"

#include "app/language.h"
#include "window/knowndevicesdialog.h"
#include "window/texts.h"
#include "window/tooltip.h"

#include "server/knowndevices.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QUdpSocket>

#include "dhcp/dhcpmessage.h"

#include <memory>

// QTest stores a data column under its meta-type. Declaring RowStatus as one lets
// statusCell_data() fill a column with it and statusCell() fetch it back.
Q_DECLARE_METATYPE(RowStatus)

class WindowTest : public WindowFixture
{
    Q_OBJECT

private slots:
    // QTest calls this once, before the first init(), so what it installs is in place before the
    // first window is built.
    void initTestCase();
    // QTest runs init() and cleanup() around each data row as well as around each plain test, so a
    // row may change its window freely without touching the next row.
    void init();
    void cleanup();

    // A slot whose name ends in _data fills the table for the slot named without that ending,
    // which then runs once per row.
    void texts_data();
    void texts();
    void startupState_data();
    void startupState();
    void formTree();
    void tableColumns();
    void tableRow_data();
    void tableRow();
    void toolBarRemoved();
    void banner();
    void socketAndRegistry();
    void connections();
    void metaObject();
    void slotTable_data();
    void slotTable();
    void dhcpSlotsForward();
    void repeatedLifecycle();
    void messagesFit_data();
    void messagesFit();
    void statusCell_data();
    void statusCell();
    void addressToolTip_data();
    void addressToolTip();
    void rowMenuFromKeyboard_data();
    void rowMenuFromKeyboard();
    void settingsBesideABadOne();
    void unreadableListKept_data();
    void unreadableListKept();
    void listNotSaved();
    void badImportChangesNothing();
    void importNotSaved();

private:
    // The known devices' window, opened from the table's menu.
    KnownDevicesDialog *openKnownDevices();
    // A window made anew on the files the test put in its folder.
    void restartWindow();
    // What main's choice of translations chose for this run's locale.
    QString language;
};

// The windows take their texts when they are built, so the translations have to be installed
// first. The language that installTranslations() returns is kept for texts() to compare.
void WindowTest::initTestCase()
{
    language = installTranslations(*qApp);
}

void WindowTest::init()
{
    // Every test looks at a window straight from its constructor, with no
    // files of its own.
    config = std::make_unique<ConfigFolder>();
    // The folder has to come before the window: the constructor reads its settings and its device
    // list from there, which settingsBesideABadOne() and unreadableListKept() rely on when they
    // restart the window.
    window = std::make_unique<netVane>();
}

// Runs after a failed test too. The folder in config stays until the next init() replaces it, so
// the window is destroyed while its folder object still exists.
void WindowTest::cleanup()
{
    window.reset();
}

void WindowTest::texts_data()
{
    // Either the object name of a widget, or "header" with a column number; texts() tells them
    // apart.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("written"); // and shown in C, POSIX and Chinese
    QTest::addColumn<QString>("english");

    // The literals hold UTF-8, so the Chinese texts go through fromUtf8().
    auto row = [](const char *what, const char *written, const char *english) {
        QTest::newRow(what) << QString(what) << QString::fromUtf8(written)
                            << QString::fromUtf8(english);
    };
    row("checkPort", "检测可用端口", "Scan");
    row("selectPort", "连接端口", "Connect");
    row("setAddress", "设置IP地址", "Set address");
    row("statusLabel", "Status:", "Status:");
    // The headers as written are English words already, but the English translation spells the
    // first three differently, so these rows also tell the two languages apart.
    row("header 0", "MacAddress", "MAC address");
    row("header 1", "IP Address", "IP address");
    row("header 2", "NetMask", "Netmask");
    row("header 3", "Status", "Status");
    // After a scan, with the number of addresses it found.
    row("displayLabel", "检测有效端口数量：%1", "Addresses found: %1");
}

// Compares one text with the language the run was started for. The first comparison checks the
// choice of language itself, so a wrong locale shows as that and not as a wrong text.
void WindowTest::texts()
{
    QFETCH(QString, what);
    QFETCH(QString, written);
    QFETCH(QString, english);

    // The ctest run in an English locale says so; the others expect the
    // texts as written.
    const QString expectedLanguage = qEnvironmentVariable("NETVANE_EXPECTED_LANGUAGE");
    // Without the variable the expected language is the empty string, and the texts as written are
    // expected.
    QCOMPARE(language, expectedLanguage);
    QString expected = expectedLanguage == "en" ? english : written;

    // The fixture's pointers, such as table, checkPort and scanCombo, have to be looked up again
    // here, since init() has just built a new window.
    DONE(findIn(window.get()));
    QString shown;
    if (what.startsWith("header ")) {
        // The column is the last character alone: "header 2" gives 2. A column number of two
        // digits would not work here.
        const QTableWidgetItem *header = table->horizontalHeaderItem(what.back().digitValue());
        QVERIFY(header);
        shown = header->text();
    } else if (what == "displayLabel") {
        // Until a scan the label holds a single space, see startupState_data(). The number of
        // addresses depends on the machine, so the expected text takes it from the combo box: with
        // three entries, "Addresses found: 3".
        DONE(click(checkPort));
        expected = expected.arg(scanCombo->count());
        shown = displayLabel->text();
    } else {
        // Buttons and labels both have a "text" property, so one lookup by name serves them
        // without a cast.
        const QWidget *widget = window->findChild<QWidget *>(what);
        QVERIFY2(widget, qPrintable(what));
        shown = widget->property("text").toString();
    }
    QCOMPARE(shown, expected);
}

void WindowTest::startupState_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    auto row = [](const char *object, const char *property, const QVariant &expected) {
        QTest::addRow("%s %s", object, property)
            << QString(object) << QByteArray(property) << expected;
    };
    // With minimum and maximum both equal to the size, the window cannot be resized, which is what
    // lets the widgets below have fixed places.
    const QSize fixed(600, 400);
    row("netVaneClass", "windowTitle", "netVane"); // main sets the real title
    row("netVaneClass", "size", fixed);
    row("netVaneClass", "minimumSize", fixed);
    row("netVaneClass", "maximumSize", fixed);

    // The texts are in texts().
    row("checkPort", "enabled", true);
    row("checkPort", "checkable", false);
    row("checkPort", "default", true);
    row("checkPort", "geometry", QRect(390, 10, 100, 40));
    row("checkPort", "minimumSize", QSize(100, 40));
    row("checkPort", "maximumSize", QSize(100, 40));

    row("selectPort", "enabled", false);
    // A checkable button keeps its state between clicks; it starts unchecked, and disabled until
    // something enables it.
    row("selectPort", "checkable", true);
    row("selectPort", "checked", false);
    row("selectPort", "default", false);
    row("selectPort", "geometry", QRect(490, 10, 100, 40));
    row("selectPort", "minimumSize", QSize(100, 40));
    row("selectPort", "maximumSize", QSize(100, 40));

    row("setAddress", "enabled", false);
    row("setAddress", "checkable", false);
    row("setAddress", "default", false);
    row("setAddress", "geometry", QRect(0, 10, 100, 40));

    row("scanCombo", "count", 0);
    row("scanCombo", "enabled", true);
    row("scanCombo", "editable", false);
    row("scanCombo", "geometry", QRect(110, 10, 271, 40));

    row("statusLabel", "geometry", QRect(10, 340, 71, 30));
    // A single space, not an empty text; the comparison would fail for an empty one.
    row("displayLabel", "text", " ");
    // statusLabel covers x from 10 up to 81 (10 + 71), so this label, starting at 75, lies over
    // its last 6 pixels. formTree() keeps the order that decides which one is on top.
    row("displayLabel", "geometry", QRect(75, 340, 251, 30));
    row("listenLabel", "text", " ");
    row("listenLabel", "geometry", QRect(410, 340, 111, 30));

    row("tableWidget", "enabled", true);
    // The ten rows exist from the start and are hidden; tableRow() checks what each one holds.
    row("tableWidget", "rowCount", 10);
    row("tableWidget", "columnCount", 4);
    row("tableWidget", "geometry", QRect(15, 61, 571, 271));
}

// Reads one property by name through the meta-object system, so one function covers widgets of
// different classes.
void WindowTest::startupState()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    // findChild() looks among descendants and would not find the window itself, hence the separate
    // comparison with its own name.
    QObject *target =
        object == window->objectName() ? window.get() : window->findChild<QObject *>(object);
    QVERIFY2(target, qPrintable(object));
    const QVariant actual = target->property(property.constData());
    // An invalid QVariant means that the object has no such property, so a misspelt name is
    // reported as that instead of as a wrong value.
    QVERIFY2(actual.isValid(), property.constData());
    // The two QVariants are compared with their types: the literal "netVane" became a QString and
    // 10 an int, as the properties give them.
    QCOMPARE(actual, expected);
}

void WindowTest::formTree()
{
    QWidget *central = nullptr;
    QStatusBar *statusBar = nullptr;
    QToolBar *toolBar = nullptr;
    DONE(findWidget(central, window.get(), "centralWidget"));
    QCOMPARE(window->centralWidget(), central);
    DONE(findWidget(statusBar, window.get(), "statusBar"));
    QCOMPARE(window->statusBar(), statusBar);
    // The tool bar remains a child of the window although it is taken out of the window's layout;
    // toolBarRemoved() checks the latter.
    DONE(findWidget(toolBar, window.get(), "mainToolBar"));
    QCOMPARE(toolBar->parent(), window.get());

    // The controls in creation order, which is also their stacking order:
    // displayLabel lies over the right edge of statusLabel.
    const QList<QPair<QString, QByteArray>> expected = {
        {"statusLabel", "QLabel"},       {"setAddress", "QPushButton"}, {"scanCombo", "QComboBox"},
        {"checkPort", "QPushButton"},    {"selectPort", "QPushButton"}, {"displayLabel", "QLabel"},
        {"tableWidget", "QTableWidget"}, {"listenLabel", "QLabel"},
    };
    // children() lists the objects in the order they were added. Comparing the whole list also
    // catches an extra, missing or renamed child, or one of another class.
    QList<QPair<QString, QByteArray>> children;
    for (QObject *child : central->children())
        children.append({child->objectName(), child->metaObject()->className()});
    QCOMPARE(children, expected);
    // A layout would move the widgets and override the geometries that startupState_data()
    // expects.
    QVERIFY(!central->layout());
}

void WindowTest::tableColumns()
{
    DONE(findIn(window.get()));
    const QStringList headers = {"MacAddress", "IP Address", "NetMask", "Status"};
    // The widths add up to 560 pixels, which fits in the table's 571.
    const QList<int> widths = {150, 130, 130, 150};
    for (int column = 0; column < headers.size(); ++column) {
        QTableWidgetItem *header = table->horizontalHeaderItem(column);
        QVERIFY(header);
        QCOMPARE(header->type(), int(QTableWidgetItem::Type));
        QCOMPARE(header->text(), headers.at(column));
        QCOMPARE(table->columnWidth(column), widths.at(column));
    }
    // The index one past the last header, 4, has no item.
    QVERIFY(!table->horizontalHeaderItem(headers.size()));
    // Only the header is in view: no row of the ten is visible.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // rowAt() gives -1 where no row lies at that height; with the ten rows hidden this holds even
    // at the very top of the viewport.
    QCOMPARE(table->rowAt(0), -1);
}

void WindowTest::tableRow_data()
{
    QTest::addColumn<int>("row");
    // Takes the number from the class, so a change of deviceRows changes the rows tested here,
    // while startupState_data() still expects ten.
    for (int row = 0; row < netVane::deviceRows; ++row)
        QTest::addRow("row %d", row) << row;
}

// Columns 0 and 3 hold table items, columns 1 and 2 hold line edits as cell widgets, so the two
// kinds are looked up in different ways.
void WindowTest::tableRow()
{
    QFETCH(int, row);
    DONE(findIn(window.get()));
    QVERIFY(table->isRowHidden(row));

    QTableWidgetItem *mac = table->item(row, 0);
    QVERIFY(mac);
    QCOMPARE(mac->type(), int(QTableWidgetItem::Type));
    QCOMPARE(mac->text(), QString());
    QCOMPARE(mac->textAlignment(), 0x84);
    // Selectable and nothing more: without the enabled and editable flags the operator cannot type
    // into the cell.
    QCOMPARE(mac->flags(), Qt::ItemIsSelectable);
    QCOMPARE(mac->foreground(), QBrush(Qt::darkBlue, Qt::SolidPattern));

    auto *ipEdit = qobject_cast<QLineEdit *>(table->cellWidget(row, 1));
    QVERIFY(ipEdit);
    // In a Qt input mask a 9 stands for a digit that may be left out, and the part after the
    // semicolon is the character shown for a blank.
    QCOMPARE(ipEdit->inputMask(), QString("999.999.999.999;_"));
    // text() leaves the blanks out, so an untouched field reads as its three dots, while
    // displayText() shows the underscores as well. Code that asks whether an address was typed
    // therefore cannot test for an empty string.
    QCOMPARE(ipEdit->text(), QString("..."));
    QCOMPARE(ipEdit->displayText(), QString("___.___.___.___"));

    auto *maskEdit = qobject_cast<QLineEdit *>(table->cellWidget(row, 2));
    QVERIFY(maskEdit);
    QCOMPARE(maskEdit->inputMask(), QString("999.999.999.999;_"));
    QCOMPARE(maskEdit->text(), QString("255.255.255.0"));

    QTableWidgetItem *status = table->item(row, 3);
    QVERIFY(status);
    QCOMPARE(status->type(), int(QTableWidgetItem::Type));
    QCOMPARE(status->text(), QString());
    QCOMPARE(status->flags(), Qt::ItemIsSelectable);
    // An invalid value means the role was never set, so the view's own alignment and colour apply;
    // in column 0 both are set.
    QVERIFY(!status->data(Qt::TextAlignmentRole).isValid());
    QVERIFY(!status->data(Qt::ForegroundRole).isValid());
}

void WindowTest::toolBarRemoved()
{
    window->show();
    // A child of a hidden window is never visible, so isVisible() says something about the tool
    // bar itself only once the window is shown.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QToolBar *toolBar = nullptr;
    DONE(findWidget(toolBar, window.get(), "mainToolBar"));
    QVERIFY(!toolBar->isVisible());
    // NoToolBarArea is the answer for a tool bar that the main window's layout no longer holds.
    QCOMPARE(window->toolBarArea(toolBar), Qt::NoToolBarArea);
    // Nothing sits between the window's top edge and the central widget.
    QCOMPARE(window->centralWidget()->geometry().top(), 0);
}

void WindowTest::banner()
{
    // Started before the constructor, so the measured time can be longer than the banner's but not
    // shorter. Started afterwards, a slow constructor would make the banner seem to end too early.
    QElapsedTimer sinceConstruction;
    sinceConstruction.start();
    // The window from init() has been showing its banner for an unknown time, so a new one is
    // made. It is built before the assignment destroys the old one; for a moment both exist.
    window = std::make_unique<netVane>();
    QStatusBar *bar = window->statusBar();
    QCOMPARE(bar->currentMessage(), QString("Tarnwick 2025"));
    QCOMPARE(bar->styleSheet(), QString("QStatusBar { color: green; }"));

    QTRY_COMPARE_WITH_TIMEOUT(bar->currentMessage(), QString(), 15000);
    // A coarse 5000 ms timer may fire up to 5 % early, never earlier.
    QVERIFY2(sinceConstruction.elapsed() >= 4750,
             qPrintable(QString::number(sinceConstruction.elapsed())));
}

void WindowTest::socketAndRegistry()
{
    // The socket is the engine's; the other servers' watch holds one of its own.
    DONE(findIn(window.get()));
    QCOMPARE(engine->parent(), window.get());
    // Direct children only, so that a socket held by another object below the engine is not
    // counted.
    const QList<QUdpSocket *> sockets =
        engine->findChildren<QUdpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(sockets.size(), 1);
    QCOMPARE(sockets.first()->parent(), engine);
    // Unconnected and with port 0 means not bound yet: building the window does not take a port.
    QCOMPARE(sockets.first()->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(sockets.first()->localPort(), quint16(0));
    QVERIFY(window->devices().isEmpty());
    QVERIFY(engine->devices().isEmpty());
}

// disconnect() also removes the connection it finds. The window is of no use for clicking
// afterwards, which does not matter because the next init() makes another.
void WindowTest::connections()
{
    // disconnect() answers whether exactly this connection was there.
    netVane *w = window.get();
    DONE(findIn(w));
    QVERIFY(
        QObject::disconnect(checkPort, &QAbstractButton::clicked, w, &netVane::onClickedCheckPort));
    QVERIFY(QObject::disconnect(selectPort, &QAbstractButton::clicked, w,
                                &netVane::onClickedSelectPort));
    QVERIFY(QObject::disconnect(setAddress, &QAbstractButton::clicked, w,
                                &netVane::onClickedSetAddressPort));
    // The engine reads its socket itself; the window's slot forwards to it.
    QVERIFY(QObject::disconnect(socket, &QIODevice::readyRead, engine, &Engine::readClients));
}

void WindowTest::metaObject()
{
    const QMetaObject &meta = netVane::staticMetaObject;
    QCOMPARE(meta.className(), "netVane");
    QCOMPARE(meta.superClass(), &QMainWindow::staticMetaObject);
    // methodCount() includes the inherited methods and methodOffset() is where the class's own
    // begin, so the difference counts its own signals, slots and invokable methods. The eleven are
    // the rows 0 to 10 in slotTable_data(); adding one means changing both places.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 11);
    // A count equal to its offset means that the class adds none of its own to those it inherits.
    // The next two lines say the same for enumerators and class infos.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    QCOMPARE(meta.enumeratorCount(), meta.enumeratorOffset());
    QCOMPARE(meta.classInfoCount(), meta.classInfoOffset());
    QCOMPARE(meta.constructorCount(), 0);
    // qt_metacast() answers with the object's address for its own class name and for those of its
    // base classes.
    QCOMPARE(window->qt_metacast("netVane"), static_cast<void *>(window.get()));
    QCOMPARE(window->qt_metacast("QMainWindow"), static_cast<void *>(window.get()));

    // The registered names are qualified with the class, while the signatures in slotTable_data()
    // have the plain deviceList, the way the type is written inside the class.
    QCOMPARE(QMetaType::fromType<netVane::deviceList>().name(), "netVane::deviceList");
    QCOMPARE(QMetaType::fromType<QList<netVane::deviceList>>().name(),
             "QList<netVane::deviceList>");
}

void WindowTest::slotTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("returnType");
    QTest::addColumn<QByteArrayList>("parameterNames");

    // The index counts from the class's first own method, and moc numbers slots in the order they
    // are declared. Moving a slot in the header therefore breaks these rows even when nothing else
    // changes.
    auto row = [](int index, const char *signature, const char *returnType,
                  const QByteArrayList &parameterNames) {
        QTest::addRow("%s is method %d", signature, index)
            << index << QByteArray(signature) << QByteArray(returnType) << parameterNames;
    };
    row(0, "onClickedCheckPort(bool)", "void", {"status_1"});
    row(1, "onClickedSelectPort(bool)", "void", {"status_1"});
    row(2, "onClickedSetAddressPort(bool)", "void", {"status_1"});
    row(3, "do_checkSocketReadyRead()", "void", {});
    row(4, "isDhcpRequest(QByteArray,int)", "bool", {"datagram", "dataType"});
    row(5, "createDhcpReply(deviceList,QHostAddress,int)", "QByteArray",
        {"dev_Item", "offeredIp", "dataType"});
    row(6, "macAddressToString(QByteArray)", "QString", {"macAddress"});
    row(7, "checkHaveMacAddress(QList<deviceList>,QByteArray)", "int", {"Item", "chaddr"});
    row(8, "isIpTextAvaliable(QString)", "bool", {"text"});
    row(9, "removeLeadingZeros(QString)", "QString", {"ip"});
    row(10, "isValidSubnetMask(QString)", "bool", {"subnetMask"});
}

// Names are compared as strings, so renaming a slot, or even one of its parameters, fails here.
void WindowTest::slotTable()
{
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, returnType);
    QFETCH(QByteArrayList, parameterNames);

    const QMetaObject &meta = netVane::staticMetaObject;
    const QMetaMethod method = meta.method(meta.methodOffset() + index);
    // Qt gives signatures in a normalized form, without spaces and with a const reference written
    // as the plain type, so the expected texts have to be in that form too.
    QCOMPARE(method.methodSignature(), signature);
    QCOMPARE(method.methodType(), QMetaMethod::Slot);
    QCOMPARE(method.access(), QMetaMethod::Public);
    QCOMPARE(QByteArray(method.typeName()), returnType);
    QCOMPARE(method.parameterNames(), parameterNames);
}

// The DHCP slots hand their bytes to dhcp::, with the record's fields, and
// the address to offer from the slot's own parameter, not from the record.
void WindowTest::dhcpSlotsForward()
{
    netVane::deviceList record;
    record.row = 7;
    record.chaddr = QByteArray::fromHex("000C29ABCDEF");
    record.xid = QByteArray::fromHex("3903F326");
    record.ip = QHostAddress("10.9.8.7");
    record.netmask = QHostAddress("255.255.0.0");
    const QHostAddress offered("192.168.1.50");
    QCOMPARE(window->createDhcpReply(record, offered, dhcp::dhcpAck),
             dhcp::reply(dhcp::dhcpAck, record.xid, record.chaddr, offered, record.netmask));

    // dhcp::reply() builds the request as well, with another message type; the two addresses are
    // left empty because the checks below look at the type alone.
    const QByteArray discover = dhcp::reply(dhcp::dhcpDiscover, record.xid, record.chaddr, {}, {});
    QVERIFY(window->isDhcpRequest(discover, dhcp::dhcpDiscover));
    QVERIFY(!window->isDhcpRequest(discover, dhcp::dhcpRequest));
    // The expected message has to be announced before the call that prints it, and the test fails
    // if it does not come.
    QTest::ignoreMessage(QtDebugMsg, "Invalid DHCP Magic Cookie!");
    // In a DHCP message the cookie takes the four bytes after the first 236, so a datagram cut to
    // 239 bytes lacks the cookie's last byte and must be refused.
    QVERIFY(!window->isDhcpRequest(discover.left(239), dhcp::dhcpDiscover));

    QCOMPARE(window->macAddressToString(record.chaddr), QString("00:0C:29:AB:CD:EF"));
    netVane::deviceList other;
    other.chaddr = QByteArray::fromHex("020000000002");
    // The answer is a position counted from 1, so that 0 can mean not found: the record is second
    // in the list and gives 2.
    QCOMPARE(window->checkHaveMacAddress({other, record}, record.chaddr), 2);
    QCOMPARE(window->checkHaveMacAddress({other}, record.chaddr), 0);
}

void WindowTest::repeatedLifecycle()
{
    // The destructor deletes the forty cells itself before the table goes;
    // a double deletion would show here (and under AddressSanitizer).
    window.reset();
    for (int round = 0; round < 5; ++round) {
        auto w = std::make_unique<netVane>();
        // Rounds 0, 2 and 4 show the window first and rounds 1 and 3 do not, since a window that
        // was never shown takes another path through its destruction.
        if (round % 2 == 0) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
        QTableWidget *table = w->findChild<QTableWidget *>("tableWidget");
        // A QPointer turns null when its object is destroyed, so a cell widget that outlived the
        // window would be seen below. One is taken from the last row and one from the first.
        QPointer<QWidget> ipEdit = table->cellWidget(netVane::deviceRows - 1, 1);
        QPointer<QWidget> maskEdit = table->cellWidget(0, 2);
        QPointer<QTableWidget> tableGuard = table;
        w.reset();
        QVERIFY(ipEdit.isNull());
        QVERIFY(maskEdit.isNull());
        QVERIFY(tableGuard.isNull());
    }
}

void WindowTest::messagesFit_data()
{
    QTest::addColumn<QByteArray>("label");
    QTest::addColumn<QString>("text");

    // Each message the window shows the operator, as written and in English,
    // with its longest parts: the longest dotted address, a USB adapter's
    // 15-character interface name.
    const QString address = "255.255.255.255", name = "enx00e04c6800f1";
    // Loaded from the resource but not installed, so both languages are measured in the same run,
    // whatever the locale.
    QTranslator english;
    QVERIFY(english.load(":/i18n/netvane_en.qm"));
    // Collected here and checked once at the end, so that a single failure names all the messages
    // without an English text.
    QStringList untranslated;
    for (const bool inEnglish : {false, true}) {
        // Gives a message in the language of the current round. translate() answers with an empty
        // text when it knows none.
        const auto in = [&](const char *written) {
            if (!inEnglish)
                return QString::fromUtf8(written);
            const QString text = english.translate("netVane", written);
            if (text.isEmpty())
                untranslated.append(QString::fromUtf8(written));
            return text;
        };
        // Numbered: two texts may read the same in English.
        int number = 0;
        // The counter starts again for each language; the "en" or "written" in front keeps the row
        // names apart.
        const auto add = [&](const char *label, const QString &text) {
            QTest::addRow("%s %d: %s", inEnglish ? "en" : "written", ++number, qPrintable(text))
                << QByteArray(label) << text;
        };
        add("displayLabel", in("检测有效端口..."));
        // Three digits stand for the widest count considered.
        add("displayLabel", in("检测有效端口数量：%1").arg(999));
        add("displayLabel", in("连接本机IP地址：%1").arg(address));
        add("displayLabel", in("请先检测可用端口"));
        // The reason is a message of its own, translated separately and then put into the outer
        // one, so each combination is measured whole.
        for (const char *reason :
             {"端口已被占用", "没有权限", "网卡已无此地址", "网卡已断开", "系统错误"})
            add("displayLabel", in("无法打开端口67：%1").arg(in(reason)));
        add("displayLabel", in("网卡已断开：%1").arg(name));
        add("displayLabel", in("网卡已停用：%1").arg(name));
        add("displayLabel", in("网卡已无此地址：%1").arg(address));
        add("displayLabel", in("网卡未连接：%1").arg(name));
        add("listenLabel", in("监听设备..."));
        add("listenLabel", in("还未发现有效设备"));
        // The three buttons of the top row are alike.
        for (const char *text : {"检测可用端口", "连接端口", "断开端口", "连接设备", "设置IP地址"})
            add("button", in(text));
        // A row's status cell.
        add("statusCell", in("Set IP:") + address);
        for (const char *text :
             {"请输入正确IP", "请输入正确netmask", "检测地址...", "地址已被占用",
              "地址已被本机占用", "地址冲突", "设备已释放地址", "回复未能发出", "网卡不可用",
              "另一服务器", "另一服务器拒绝", "地址已分配给其他设备"})
            add("statusCell", in(text));
        add("statusCell", in("TFTP：%1 %2").arg("zImage", "45%"));
        add("statusCell", in("%1 %2 %3秒").arg("zImage", "31.5 MB", "12.3"));
        for (const char *why : {"没有此文件", "不在文件夹中", "不接受写入", "设备不再应答",
                                "无法读取文件", "服务器正忙", "已中止"})
            add("statusCell", in("TFTP失败：%1").arg(in(why)));
        add("statusCell", in("他处：%1").arg(address));

        // The other servers heard, beside the banner in the status bar; it
        // keeps at most 32.
        add("otherServerLabel", in("另一DHCP服务器：%1").arg(address));
        add("otherServerLabel", in("另一DHCP服务器：%1 等%2个").arg(address, "32"));
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable("no English for " + untranslated.join(", ")));
}

// Works out how many pixels the text may take, in a way that depends on the kind of widget, then
// compares that with the width of the text in the widget's own font.
void WindowTest::messagesFit()
{
    QFETCH(QByteArray, label);
    QFETCH(QString, text);

    // Without a Chinese font the widths would be those of substitute glyphs, and the result would
    // say nothing about the real window.
    QVERIFY2(!QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty(),
             "no Chinese font: install fonts-wqy-microhei");
    QFont font;
    int room = 0;
    if (label == "button") {
        QPushButton *button = nullptr;
        DONE(findWidget(button, window.get(), "checkPort"));
        font = button->font();
        // The style's border and padding take part of the button's 100 pixels, so the style is
        // asked for the rectangle left to the contents. checkPort stands for the three buttons,
        // which have the same size.
        QStyleOptionButton option;
        option.initFrom(button);
        room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    } else if (label == "statusCell") {
        // The cell draws its text inside the style's margins of an item view.
        QTableWidget *table = nullptr;
        DONE(findWidget(table, window.get(), "tableWidget"));
        font = table->font();
        const int margin =
            table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table);
        // One pixel more than the style's margin is taken off on each side. With a margin of 2,
        // for example, a column of 150 pixels leaves 150 - 2 * 3 = 144 for the text.
        room = table->columnWidth(netVane::statusColumn) - 2 * (margin + 1);
    } else {
        QLabel *target = nullptr;
        DONE(findWidget(target, window.get(), label.constData()));
        font = target->font();
        // Correct without showing the window, because the form gives its labels fixed geometries.
        // otherServerLabel sits in a layout and is measured again below.
        room = target->contentsRect().width();
        if (label == "otherServerLabel") {
            // Its room is what the status bar's layout gives it, all of it
            // inside the window, whatever the banner shows meanwhile.
            target->setText(text);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QTRY_VERIFY(target->isVisible());
            // Setting the text leaves a layout request in the event queue; it has to be handled
            // before the width is read, or the old width would be measured.
            QCoreApplication::sendPostedEvents();
            room = target->contentsRect().width();
            // The label's corner is relative to its parent, so it is mapped to the window before
            // asking whether the whole rectangle lies inside.
            const QRect inWindow(target->mapTo(window.get(), QPoint()), target->size());
            QVERIFY2(window->rect().contains(inWindow), qPrintable(QString("%1,%2 %3x%4")
                                                                       .arg(inWindow.x())
                                                                       .arg(inWindow.y())
                                                                       .arg(inWindow.width())
                                                                       .arg(inWindow.height())));
        }
    }
    const int width = QFontMetrics(font).horizontalAdvance(text);
    // Logged for passing rows as well, so the margin left to a text can be read from the test's
    // output.
    qInfo("%s, %s %gpt: %d of %d px", label.constData(), qPrintable(font.family()),
          font.pointSizeF(), width, room);
    // A text exactly as wide as its room passes.
    QVERIFY2(width <= room, qPrintable(QString("%1 px wider than the label").arg(width - room)));
}

void WindowTest::statusCell_data()
{
    QTest::addColumn<RowStatus>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<int>("colour"); // 0: none set

    const QHostAddress address("198.18.0.77"), server("198.18.0.2");
    const QByteArray mac = QByteArray::fromHex("020000000101");
    // The colours travel as the numbers of Qt::GlobalColor. None of these three is 0, which leaves
    // 0 free to mean that no colour is set.
    const int black = Qt::black, green = Qt::darkGreen, red = Qt::red;
    const QString awaited = "BOOTP没有确认：设备在网络上使用此地址后，此行变为绿色。";
    const QString notSeen =
        "BOOTP没有确认：10秒内未见设备使用此地址。设备再次请求时会再次得到此地址。";
    const QString closeIt = "请关闭那台服务器的DHCP服务，或把它移出这个网络，再让设备重新请求。";
    // The braces in the rows fill RowStatus in the order of its members: kind, address, hardware
    // address, server, a free detail text, and what is known of a BOOTP device. An inner {} leaves
    // a member empty.
    const auto row = [](const char *what, RowStatus status, const QString &text,
                        const QString &toolTip,
                        int colour) { QTest::newRow(what) << status << text << toolTip << colour; };
    // A default status gives no text and no colour, which is different from black: the cell then
    // keeps the colour it has.
    row("nothing set: the colour stays", {}, "", "", 0);
    row("offered", {RowStatus::Offered, address}, "Set IP:198.18.0.77", "", black);
    row("offered, not checked",
        {RowStatus::Offered, address, {}, {}, "socket: Too many open files"}, "Set IP:198.18.0.77",
        "未能检测此地址：socket: Too many open files", black);
    row("offered to a BOOTP device", {RowStatus::Offered, address, {}, {}, {}, RowStatus::Awaited},
        "Set IP:198.18.0.77", awaited, black);
    // Both notes apply, so the tool tip has two lines, with the failed check first.
    row("offered, not checked, to a BOOTP device not seen",
        {RowStatus::Offered, address, {}, {}, "x", RowStatus::NotSeen}, "Set IP:198.18.0.77",
        "未能检测此地址：x\n" + notSeen, black);
    // The same text as for an offer; the green colour alone tells the operator that the device has
    // acknowledged.
    row("acknowledged", {RowStatus::Acknowledged, address}, "Set IP:198.18.0.77", "", green);
    row("a BOOTP device seen using it", {RowStatus::SeenInUse, address, mac}, "Set IP:198.18.0.77",
        "设备 02:00:00:00:01:01 已在网络上使用 198.18.0.77", green);
    row("checked", {RowStatus::Checking, address}, "检测地址...",
        "正在查看网络上是否已有设备使用 198.18.0.77", black);
    row("no address typed", {RowStatus::BadAddressText}, "请输入正确IP", "", red);
    row("no netmask typed", {RowStatus::BadNetmaskText}, "请输入正确netmask", "", red);
    row("taken", {RowStatus::Taken, address, mac}, "地址已被占用",
        "198.18.0.77 已被网络上的 02:00:00:00:01:01 使用", red);
    row("this machine's", {RowStatus::OwnAddress, address, {}, {}, "lab0"}, "地址已被本机占用",
        "198.18.0.77 是本机 lab0 上的地址", red);
    row("another row's device's, by its hardware address", {RowStatus::HeldByRow, address, mac},
        "地址已分配给其他设备",
        "198.18.0.77 已分配给设备 02:00:00:00:01:01：两台设备不能使用同一地址。请输入另一个地址。",
        red);
    // U+202E reverses the direction of the text after it and could make a name read as another
    // one, so it is replaced by U+FFFD. The escape takes exactly four digits, so the 07 after it
    // belongs to the name.
    row("a known device's, by its name, shown as plain text",
        {RowStatus::HeldByRow, address, mac, {}, "cam\u202e07"}, "地址已分配给其他设备",
        "198.18.0.77 已分配给设备 cam\uFFFD07 (02:00:00:00:01:01)：两台设备不能使用同一地址。"
        "请输入另一个地址。",
        red);
    // A remembered device is named by the host name it sent.
    row("a known device's, by a name that looks like HTML",
        {RowStatus::HeldByRow, address, mac, {}, "<b>cam</b><img src=x>"}, "地址已分配给其他设备",
        "198.18.0.77 已分配给设备 <b>cam</b><img src=x> (02:00:00:00:01:01)：两台设备不能使用同一"
        "地址。请输入另一个地址。",
        red);
    // The detail becomes the first line of the tool tip, and the advice follows on a second one.
    row("the link away", {RowStatus::LinkAway, {}, {}, {}, "网卡未连接：lab0"}, "网卡不可用",
        "网卡未连接：lab0\n网卡恢复后请再设置此行", red);
    row("declined", {RowStatus::Declined, address, mac}, "地址冲突",
        "设备 02:00:00:00:01:01 发现 198.18.0.77 "
        "已被网络上的其他设备使用，拒绝了它。请输入另一个地址。",
        red);
    row("released", {RowStatus::Released, address}, "设备已释放地址",
        "设备交还了 198.18.0.77；它再次请求时仍会得到此地址。", black);
    row("not sent", {RowStatus::NotSent, {}, {}, {}, "sendmsg: Network is unreachable"},
        "回复未能发出", "sendmsg: Network is unreachable", red);
    row("another address asked for, refused", {RowStatus::AskedOther, address, mac},
        "已拒绝另一地址",
        "设备 02:00:00:00:01:01 请求的是 198.18.0.77，不是此行的地址，本工具已拒绝（DHCPNAK）。"
        "设备重新请求时会得到此行的地址。",
        black);
    // Here the server member holds this program's own address, the one the device named in its
    // request, not that of another server.
    row("asked for in this server's name, refused",
        {RowStatus::AskedInOurName, address, mac, QHostAddress("192.168.1.10")},
        "他处：198.18.0.77",
        "设备 02:00:00:00:01:01 以本工具的服务器标识 192.168.1.10 请求地址 198.18.0.77，"
        "而本工具并未提供此地址：可能有另一DHCP服务器在以本工具的名义应答。"
        "本工具已拒绝这次请求（DHCPNAK）。" +
            closeIt,
        red);
    row("another server's offer chosen", {RowStatus::ChoseOtherServer, address, mac, server},
        "他处：198.18.0.77",
        "设备选择了另一DHCP服务器 198.18.0.2 提供的地址 198.18.0.77，本工具不应答这次请求。" +
            closeIt,
        red);
    // Without an address the cell falls back to a general text, and the tool tip shows a question
    // mark in its place.
    row("another server's offer chosen, no address named",
        {RowStatus::ChoseOtherServer, {}, mac, server}, "另一服务器",
        "设备选择了另一DHCP服务器 198.18.0.2 提供的地址 ?，本工具不应答这次请求。" + closeIt, red);
    row("offered elsewhere", {RowStatus::OfferedElsewhere, address, mac, server},
        "他处：198.18.0.77",
        "另一DHCP服务器 198.18.0.2 向设备 02:00:00:00:01:01 提供了地址 198.18.0.77。" + closeIt,
        red);
    row("given elsewhere", {RowStatus::GivenElsewhere, address, mac, server}, "他处：198.18.0.77",
        "设备 02:00:00:00:01:01 从另一DHCP服务器 198.18.0.2 得到了地址 198.18.0.77。" + closeIt,
        red);
    row("refused elsewhere", {RowStatus::RefusedElsewhere, address, mac, server}, "另一服务器拒绝",
        "另一DHCP服务器 198.18.0.2 拒绝了设备 02:00:00:00:01:01 "
        "的请求（DHCPNAK），设备会重新请求地址。",
        red);

    // A boot file's transfer; the file's name and the device's own error
    // message came from the network.
    const auto transfer = [&](RowStatus::Kind kind, const QString &file, qint64 size, qint64 sent,
                              tftp::Transfer::Failure failure = tftp::Transfer::NoFailure,
                              const QString &detail = QString()) {
        // The elapsed time is the same 1340 ms in each transfer, which the rows below show as 1.3
        // seconds.
        RowStatus status{kind, address};
        status.transfer.file = file;
        status.transfer.size = size;
        status.transfer.sent = sent;
        status.transfer.elapsedMs = 1340;
        status.transfer.failure = failure;
        status.transfer.detail = detail;
        return status;
    };
    // 900 of 2000 bytes make 45 %; the tool tip has the bytes themselves.
    row("fetching, how far", transfer(RowStatus::Fetching, "zImage", 2000, 900), "TFTP：zImage 45%",
        "198.18.0.77 正在获取 zImage：已传 900 B", black);
    // A size of -1 means not known. No percentage can be worked out then, so the cell shows the
    // amount sent: 2048 bytes are 2.0 KB.
    row("fetching, its size not known", transfer(RowStatus::Fetching, "boot.txt", -1, 2048),
        "TFTP：boot.txt 2.0 KB", "198.18.0.77 正在获取 boot.txt：已传 2.0 KB", black);
    // 5242880 is 5 * 1024 * 1024, so the cell says 5.0 MB, while the tool tip keeps the exact
    // count.
    row("fetched", transfer(RowStatus::Fetched, "zImage", 5242880, 5242880), "zImage 5.0 MB 1.3秒",
        "198.18.0.77 已获取 zImage（5242880 字节，1.3 秒）", green);
    // For a failure with a reason of its own, the detail goes on a second line of the tool tip and
    // stays out of the cell.
    row("no such file",
        transfer(RowStatus::FetchFailed, "nothing.img", 0, 0, tftp::Transfer::NoSuchFile,
                 "no such file"),
        "TFTP失败：没有此文件", "198.18.0.77 获取 nothing.img 失败：没有此文件\nno such file", red);
    // For a ClientError the device's message is the reason itself, so it appears in the cell and
    // on the same line of the tool tip. The tags in the file name and in the message have to come
    // through unchanged.
    row("the device's own error, shown as plain text",
        transfer(RowStatus::FetchFailed, "<i>x</i>", 10, 0, tftp::Transfer::ClientError,
                 "<b>disk full</b>"),
        "TFTP失败：设备报错：<b>disk full</b>",
        "198.18.0.77 获取 <i>x</i> 失败：设备报错：<b>disk full</b>", red);
    // Filling the placeholders with one arg() call after another would take the %3 and %4 in the
    // name for places of later values. The name has to come out as it went in.
    row("a name with what looks like a place for a number",
        transfer(RowStatus::Fetched, "x%3y%4", 10, 10), "x%3y%4 10 B 1.3秒",
        "198.18.0.77 已获取 x%3y%4（10 字节，1.3 秒）", green);
    row("timed out", transfer(RowStatus::FetchFailed, "zImage", 10, 0, tftp::Transfer::TimedOut),
        "TFTP失败：设备不再应答", "198.18.0.77 获取 zImage 失败：设备不再应答", red);
}

void WindowTest::statusCell()
{
    QFETCH(RowStatus, status);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(int, colour);

    // The leading :: picks the free function; inside the class the plain name would be this test
    // slot.
    const Shown shown = ::statusCell(status);
    QCOMPARE(shown.text, text);
    // Plain text, as netvane-serve prints it, and as the window's tool tip
    // shows it.
    QCOMPARE(shown.toolTip, toolTip);
    // Qt takes a tool tip that looks like HTML as rich text. Passing the prepared form through
    // shownToolTip() checks that what appears is the plain text again, tags included.
    QCOMPARE(shownToolTip(asToolTip(shown.toolTip)), toolTip);
    // The presence of a colour is checked before its value, since reading an empty optional is
    // undefined.
    QCOMPARE(shown.colour.has_value(), colour != 0);
    if (colour)
        QCOMPARE(int(*shown.colour), colour);
}

void WindowTest::addressToolTip_data()
{
    QTest::addColumn<bool>("bootp");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("name"); // the operator's, for a known device

    QTest::newRow("says nothing") << false << QString() << QString() << QString();
    QTest::newRow("a host name") << false << "主机名：cam-07"
                                 << "主机名：cam-07" << QString();
    QTest::newRow("two lines") << false << "主机名：pc\n厂商类别：MSFT 5.0"
                               << "主机名：pc\n厂商类别：MSFT 5.0" << QString();
    // A device's words are shown as they are, also where they look like HTML.
    QTest::newRow("markup") << false << "主机名：<b>x</b>"
                            << "主机名：<b>x</b>" << QString();
    QTest::newRow("an image") << false << "厂商类别：<img src=x>"
                              << "厂商类别：<img src=x>" << QString();
    // The four characters have to be shown as they are; decoded once too often they would appear
    // as a single "<".
    QTest::newRow("an entity") << false << "主机名：&lt;"
                               << "主机名：&lt;" << QString();
    QTest::newRow("BOOTP, nothing said") << true << QString() << "BOOTP" << QString();
    // The lines come in a fixed order: the operator's name if there is one, then BOOTP, then what
    // the device said about itself. The last row below has the name before BOOTP.
    QTest::newRow("BOOTP and a host name") << true << "主机名：plc"
                                           << "BOOTP\n主机名：plc" << QString();
    // The name first, as plain text too.
    QTest::newRow("known, and a host name") << false << "主机名：cam"
                                            << "已知设备：<b>cam-07</b>\n主机名：cam"
                                            << "<b>cam-07</b>";
    QTest::newRow("known, by BOOTP") << true << QString() << "已知设备：plc\nBOOTP"
                                     << "plc";
}

void WindowTest::addressToolTip()
{
    QFETCH(bool, bootp);
    QFETCH(QString, description);
    QFETCH(QString, shown);
    QFETCH(QString, name);

    Device::Record record;
    record.bootp = bootp;
    record.description = description;
    record.name = name;
    // As in statusCell(), the :: is needed to reach the free function behind the slot of the same
    // name.
    const QString toolTip = ::addressToolTip(record);
    QCOMPARE(toolTip, shown);
    QCOMPARE(shownToolTip(asToolTip(toolTip)), shown);
}

void WindowTest::restartWindow()
{
    // The old window goes first, so that it is finished with the folder before the new one reads
    // the files. Assigning directly would build the new window while the old one was still there.
    window.reset();
    window = std::make_unique<netVane>();
    // The fixture's pointers still refer to the deleted window and have to be found again before a
    // test uses engine or table.
    QVERIFY(findIn(window.get()));
}

// Opens the dialog the way an operator would, by the menu key on the table, so the window should
// be shown first. The result is null if no dialog was made, which the callers check.
KnownDevicesDialog *WindowTest::openKnownDevices()
{
    useMenu(table, Qt::Key_Menu, Qt::NoModifier, "knownDevicesAction");
    return window->findChild<KnownDevicesDialog *>();
}

void WindowTest::rowMenuFromKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("the menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void WindowTest::rowMenuFromKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(findIn(window.get()));
    // With no device in the table, the menu has the list and nothing else.
    const MenuSeen seen =
        useMenu(table, Qt::Key(key), Qt::KeyboardModifiers(modifiers), "knownDevicesAction");
    // Compares the whole list of actions, so an additional entry in the empty table's menu fails
    // too.
    QCOMPARE(seen.actions, QStringList{"knownDevicesAction"});
    auto *dialog = window->findChild<KnownDevicesDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
}

void WindowTest::settingsBesideABadOne()
{
    // A flag written wrong costs that flag alone: the boot settings beside
    // it are taken, and so not written over by the next change of them.
    QVERIFY(QDir().mkpath(config->path()));
    QFile written(config->filePath("netvane.conf"));
    // "yes" is the value that is not accepted for offerAtOnce. The other two groups are well
    // formed and are the ones that must survive.
    const QByteArray file = "[knownDevices]\nofferAtOnce=yes\n[boot]\nfolder=/srv/boot\n"
                            "bios=undionly.kpxe\n[reply]\nserverAddresses=thisMachine\n";
    QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file) == file.size());
    // Closing writes out what QFile still buffers; without it the new window might read an empty
    // file.
    written.close();
    restartWindow();
    auto *notice = window->findChild<QLabel *>("noticeLabel");
    QVERIFY(notice);
    // The notice names the setting by its group and key, so the operator can find the line.
    QVERIFY2(notice->text().contains("knownDevices/offerAtOnce"), qPrintable(notice->text()));
    QCOMPARE(engine->bootSettings().folder, QString("/srv/boot"));
    QCOMPARE(engine->bootSettings().bios, QString("undionly.kpxe"));
    QCOMPARE(engine->bootSettings().servers, dhcp::ServerAddresses::ThisMachine);
}

void WindowTest::unreadableListKept_data()
{
    QTest::addColumn<QByteArray>("file");
    // 300 is more than an address byte can hold, so the line is bad although its shape is right.
    QTest::newRow("a bad line") << QByteArray("mac,ip\n02:00:00:00:01:01,198.18.0.300\n");
    // The byte FF occurs nowhere in valid UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("mac,ip,name\n02:00:00:00:01:01,198.18.0.3,\xFF\n");
    QTest::newRow("no mac column") << QByteArray("ip\n198.18.0.3\n");
}

void WindowTest::unreadableListKept()
{
    QFETCH(QByteArray, file);

    QVERIFY(QDir().mkpath(config->path()));
    const QString path = config->filePath("devices.csv");
    QFile written(path);
    QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file) == file.size());
    written.close();
    restartWindow();
    // "(none)" for a file that cannot be opened keeps a missing file apart from an empty one in
    // the comparisons below.
    const auto contents = [](const QString &name) {
        QFile read(name);
        return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray("(none)");
    };

    // Told, and left as it is; the window works with an empty list.
    auto *notice = window->findChild<QLabel *>("noticeLabel");
    QVERIFY(notice);
    QVERIFY2(notice->text().contains("devices.csv"), qPrintable(notice->text()));
    QVERIFY(engine->knownDevices().devices().isEmpty());
    QCOMPARE(contents(path), file);
    // What the engine remembers by itself is not written over it ...
    emit engine->knownDevicesChanged(true);
    QCOMPARE(contents(path), file);
    // Nor has a copy been put beside it at this point; that happens with the first change by the
    // operator.
    QCOMPARE(QDir(config->path()).entryList(QDir::Files), QStringList{"devices.csv"});

    // ... the operator's first change is, with the file kept beside it.
    const KnownDevice device{QByteArray::fromHex("020000000101"), QHostAddress("198.18.0.3"),
                             QHostAddress("255.255.255.0"), "cam-07"};
    engine->putKnownDevice(device);
    QCOMPARE(contents(path + ".unreadable"), file);
    // The new file is read back with the parser itself, so this checks that what is saved can be
    // loaded and holds the new device alone.
    const knownDevices::Read saved = knownDevices::readCsv(contents(path));
    QCOMPARE(saved.bad.size(), 0);
    QCOMPARE(saved.devices.size(), 1);
    QCOMPARE(saved.devices.first().name, QString("cam-07"));
    QVERIFY2(notice->text().contains("devices.csv.unreadable"), qPrintable(notice->text()));
}

void WindowTest::badImportChangesNothing()
{
    // Starts with the UTF-8 byte order mark and ends its lines with CR LF. The file is compared
    // byte for byte at the end, so even rewriting the same list in another form would be noticed.
    const QByteArray saved = "\xEF\xBB\xBFmac,ip,netmask,name\r\n"
                             "02:00:00:00:01:01,198.18.0.3,255.255.255.0,cam-07\r\n";
    QVERIFY(QDir().mkpath(config->path()));
    QFile list(config->filePath("devices.csv"));
    QVERIFY(list.open(QIODevice::WriteOnly) && list.write(saved) == saved.size());
    list.close();
    QFile bad(config->filePath("import.csv"));
    // 1.2.3 has three parts instead of four, which makes the import's one device line bad.
    QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("mac,ip\n02:00:00:00:01:02,1.2.3\n") > 0);
    bad.close();
    restartWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    KnownDevicesDialog *dialog = openKnownDevices();
    QVERIFY(dialog);
    // A refused import answers false and leaves both the engine's list and the saved file as they
    // were; the checks below look at each.
    QVERIFY(!dialog->importFrom(bad.fileName()));
    QCOMPARE(engine->knownDevices().devices().size(), 1);
    QVERIFY(list.open(QIODevice::ReadOnly));
    QCOMPARE(list.readAll(), saved);
}

void WindowTest::listNotSaved()
{
    // The folder cannot be made: a file is in its place.
    QDir(config->path()).removeRecursively();
    // Makes the parent again without the folder itself, because its name is needed for the file.
    // The folder had to be removed first: a directory cannot be opened for writing.
    QVERIFY(QDir().mkpath(QFileInfo(config->path()).path()));
    QFile inTheWay(config->path());
    QVERIFY(inTheWay.open(QIODevice::WriteOnly) && inTheWay.write("x") == 1);
    inTheWay.close();
    restartWindow();

    // The change goes straight to the engine, without the dialog, so the failure has to reach the
    // window's own notice.
    engine->putKnownDevice({QByteArray::fromHex("020000000101"), QHostAddress("198.18.0.3"),
                            QHostAddress("255.255.255.0"), QString()});
    auto *notice = window->findChild<QLabel *>("noticeLabel");
    QVERIFY(notice);
    QVERIFY2(notice->text().startsWith("无法保存已知设备列表"), qPrintable(notice->text()));
    // The failed save must not have cleared the obstacle away to make room for the folder.
    QVERIFY(QFileInfo(config->path()).isFile());
    // Takes the blocking file away again, so that the folder's path is free when the test ends.
    QFile::remove(config->path());
}

void WindowTest::importNotSaved()
{
    // The folder cannot be made: a file is in its place.
    QDir(config->path()).removeRecursively();
    QVERIFY(QDir().mkpath(QFileInfo(config->path()).path()));
    QFile inTheWay(config->path());
    QVERIFY(inTheWay.open(QIODevice::WriteOnly) && inTheWay.write("x") == 1);
    inTheWay.close();
    // The file to import needs a folder of its own here, since the configuration's path is now a
    // plain file.
    QTemporaryDir folder;
    QFile good(folder.filePath("import.csv"));
    QVERIFY(good.open(QIODevice::WriteOnly) &&
            good.write("mac,ip\n02:00:00:00:01:02,198.18.0.4\n") > 0);
    good.close();
    restartWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Taken in, but the dialog's last word is that it was not kept.
    KnownDevicesDialog *dialog = openKnownDevices();
    QVERIFY(dialog);
    // True, because the devices were taken into the engine; that they could not be saved is told
    // in the dialog's message, not by the result.
    QVERIFY(dialog->importFrom(good.fileName()));
    QCOMPARE(engine->knownDevices().devices().size(), 1);
    auto *message = dialog->findChild<QLabel *>("knownMessage");
    QVERIFY(message);
    // Two messages compete for this label, the import's success and the failed save. The failure
    // has to be the one left standing, or the operator would believe the list was kept.
    QVERIFY2(message->text().startsWith("无法保存已知设备列表"), qPrintable(message->text()));
    QVERIFY(QFileInfo(config->path()).isFile());
    QFile::remove(config->path());
}

// Makes the QApplication and runs the private slots in the order they are declared. The .moc file
// has to be included after it because a class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
