// netvane-serve's command line and the lines it prints of events, which
// scripts read; its work on a link is tests/lab/tst_lab_serve's.

#include "app/language.h"
#include "serve/eventline.h"
#include "serve/options.h"

#include "server/problem.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

// Checks two things without a network link: how command-line arguments are read into a
// ServeCommand, and how a DeviceEvent is printed as a line of text and as JSON. Each table-driven
// test takes its rows from the slot of the same name ending in _data, and the column names there
// must match the QFETCH names. Qt Test runs the slots in the order they are declared. The expected
// event lines hold untranslated Chinese, so they depend on running before language() installs
// translations.
class ServeTest : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void eventLines_data();
    void eventLines();
    // Last: it installs the translations for the rest of the run.
    void language();
};

void ServeTest::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("kind");
    // Of a command that serves: interface, address, devices, boot folder,
    // then "only-known", "json" and the give-up seconds as words.
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QString>("error"); // a part of it

    // A row that must be accepted. The last column stays empty because arguments() requires an
    // empty error for such a command.
    auto serves = [](const char *what, const QStringList &arguments, const QStringList &read) {
        QTest::newRow(what) << arguments << int(ServeCommand::Serve) << read << QString();
    };
    // A row that must be refused. The list of read values stays empty because arguments() returns
    // before comparing options, so a refused command's options are not tested.
    auto bad = [](const char *what, const QStringList &arguments, const char *error) {
        QTest::newRow(what) << arguments << int(ServeCommand::Bad) << QStringList()
                            << QString(error);
    };
    // Options not given come back as empty strings and a give-up of -1. That keeps "not given"
    // apart from 0, which a later row accepts as a real value.
    serves("interface alone", {"--interface", "eth0"}, {"eth0", "", "", "", "", "", "-1"});
    serves("every option",
           {"--interface", "enp3s0", "--address", "198.18.0.1", "--devices", "line.csv",
            "--only-known", "--boot-folder", "/srv/boot", "--json", "--give-up", "30"},
           {"enp3s0", "198.18.0.1", "line.csv", "/srv/boot", "only-known", "json", "30"});
    // The space in the name stays inside one argument, since the list is already split as a shell
    // would do it.
    serves("values after =", {"--interface=Ethernet 2", "--give-up=0"},
           {"Ethernet 2", "", "", "", "", "", "0"});
    // The upper limit from both sides: 2147483 is accepted here and 2147484 is refused in the last
    // row. Times 1000, the first still fits a signed 32-bit integer and the second does not.
    serves("the longest wait", {"--interface", "eth0", "--give-up", "2147483"},
           {"eth0", "", "", "", "", "", "2147483"});
    // Help and version succeed without --interface, so the check for a missing interface must not
    // come before them.
    QTest::newRow("help") << QStringList{"--help"} << int(ServeCommand::Help) << QStringList()
                          << QString();
    QTest::newRow("help beside others") << QStringList{"--interface", "eth0", "--help"}
                                        << int(ServeCommand::Help) << QStringList() << QString();
    QTest::newRow("version") << QStringList{"--version"} << int(ServeCommand::Version)
                             << QStringList() << QString();
    bad("no interface", {}, "--interface NAME is needed");
    // An empty value counts as no interface at all and gets the same message as leaving the option
    // out.
    bad("an empty interface", {"--interface="}, "--interface NAME is needed");
    bad("no value", {"--interface"}, "Missing value after '--interface'");
    bad("unknown option", {"--interface", "eth0", "--verbose"}, "Unknown option 'verbose'");
    bad("a single dash", {"-interface", "eth0"}, "Unknown option");
    bad("an argument", {"--interface", "eth0", "devices.csv"}, "unexpected argument 'devices.csv'");
    bad("given twice", {"--interface", "eth0", "--interface", "eth1"}, "more than once");
    // Older address parsers read three parts as 198.18.0.1. Here only four dotted parts will do.
    bad("address in short", {"--interface", "eth0", "--address", "198.18.1"},
        "is not an IPv4 address");
    // The number fits in 32 bits, so it is refused for its form and not for its size.
    bad("address as a number", {"--interface", "eth0", "--address", "3322036225"},
        "is not an IPv4 address");
    bad("address out of range", {"--interface", "eth0", "--address", "198.18.0.256"},
        "is not an IPv4 address");
    bad("address IPv6", {"--interface", "eth0", "--address", "2001:db8::1"},
        "is not an IPv4 address");
    bad("no devices file", {"--interface", "eth0", "--devices="}, "names no file");
    bad("no boot folder", {"--interface", "eth0", "--boot-folder="}, "names no folder");
    // The -1 has to be taken as the option's value, not as another option, for this message to
    // appear. Refusing it also keeps users from typing the value that stands for "not given".
    bad("give-up below 0", {"--interface", "eth0", "--give-up", "-1"},
        "is not a number of seconds");
    bad("give-up not whole", {"--interface", "eth0", "--give-up", "1.5"},
        "is not a number of seconds");
    bad("give-up in words", {"--interface", "eth0", "--give-up", "soon"},
        "is not a number of seconds");
    bad("give-up too long", {"--interface", "eth0", "--give-up", "2147484"},
        "is not a number of seconds");
}

void ServeTest::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, kind);
    QFETCH(QStringList, read);
    QFETCH(QString, error);

    // The program's name goes first, as in argv, so the reader sees the same layout as in a real
    // run.
    const ServeCommand command = readServeArguments(QStringList{"netvane-serve"} + arguments);
    QCOMPARE(int(command.kind), kind);
    if (kind == ServeCommand::Bad) {
        // Only a part of the message is compared, so its other wording may change. The whole
        // message is shown when the check fails.
        QVERIFY2(command.error.contains(error), qPrintable(command.error));
        return;
    }
    QVERIFY(command.error.isEmpty());
    if (kind != ServeCommand::Serve)
        return;
    const ServeOptions &options = command.options;
    // The options are flattened into the same seven places as the "read" column. A new option
    // needs a place here and in each row that serves. A null address becomes an empty string, as
    // the rows expect when --address is absent.
    const QStringList got = {options.interfaceName,
                             options.address.isNull() ? QString() : options.address.toString(),
                             options.devicesFile,
                             options.bootFolder,
                             options.onlyKnown ? "only-known" : "",
                             options.json ? "json" : "",
                             QString::number(options.giveUpSeconds)};
    QCOMPARE(got, read);
}

void ServeTest::eventLines_data()
{
    QTest::addColumn<DeviceEvent>("event");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");

    // A fixed time in UTC makes the printed offset +00:00 on any machine, whatever its time zone.
    const QDateTime time(QDate(2026, 12, 25), QTime(16, 5, 3), QTimeZone::utc());
    const QByteArray mac = QByteArray::fromHex("020000000101");
    const QHostAddress address("198.18.0.61");
    const QByteArray holder = QByteArray::fromHex("020000000301");

    DeviceEvent acknowledged{time,  DeviceEvent::Acknowledged,         mac, "cam-07", address,
                             false, {RowStatus::Acknowledged, address}};
    QTest::newRow("acknowledged")
        << acknowledged
        << "2026-12-25T16:05:03+00:00 acknowledged 02:00:00:00:01:01 198.18.0.61 cam-07"
        << R"({"address":"198.18.0.61","detail":"Set IP:198.18.0.61","event":"acknowledged",)"
           R"("mac":"02:00:00:00:01:01","name":"cam-07","time":"2026-12-25T16:05:03+00:00",)"
           R"("why":null})";

    // Its host name came from the network: no line end of its own splits
    // the line, and no escape reaches a terminal.
    DeviceEvent seen{time, DeviceEvent::Seen, mac, "cam\n07\x1b[2J", {}, true, {}};
    // In the text the line end and the escape each become a space, giving "cam 07 [2J". The JSON
    // keeps the name intact, because its own escaping already makes both harmless to a line
    // reader. The true flag before the status is what yields "BOOTP".
    QTest::newRow("seen, by a name with line ends")
        << seen << "2026-12-25T16:05:03+00:00 seen 02:00:00:00:01:01 - cam 07 [2J (BOOTP)"
        << R"({"address":null,"detail":"BOOTP","event":"seen","mac":"02:00:00:00:01:01",)"
           R"("name":"cam\n07\u001b[2J","time":"2026-12-25T16:05:03+00:00","why":null})";

    // A missing address or name prints as "-" in the text, so the fields keep their places, and as
    // null in the JSON.
    DeviceEvent notKnown{time, DeviceEvent::NotKnown, mac, {}, {}, false, {}};
    QTest::newRow("not known, nameless")
        << notKnown
        << QString::fromUtf8(
               "2026-12-25T16:05:03+00:00 notKnown 02:00:00:00:01:01 - - (只应答已知设备，未应答)")
        << QString::fromUtf8(R"({"address":null,"detail":"只应答已知设备，未应答",)"
                             R"("event":"notKnown","mac":"02:00:00:00:01:01","name":null,)"
                             R"("time":"2026-12-25T16:05:03+00:00","why":null})");

    // The status carries the holder's hardware address, which ends up in the reason. The text
    // joins detail and reason as "(detail: reason)", while the JSON keeps them apart under
    // "detail" and "why".
    DeviceEvent refused{time,
                        DeviceEvent::Refused,
                        mac,
                        "cam-07",
                        address,
                        false,
                        {RowStatus::Taken, address, holder}};
    QTest::newRow("refused, and why")
        << refused
        << QString::fromUtf8(
               "2026-12-25T16:05:03+00:00 refused 02:00:00:00:01:01 198.18.0.61 "
               "cam-07 (地址已被占用: 198.18.0.61 已被网络上的 02:00:00:00:03:01 使用)")
        << QString::fromUtf8(R"({"address":"198.18.0.61","detail":"地址已被占用",)"
                             R"("event":"refused","mac":"02:00:00:00:01:01","name":"cam-07",)"
                             R"("time":"2026-12-25T16:05:03+00:00",)"
                             R"("why":"198.18.0.61 已被网络上的 02:00:00:00:03:01 使用"})");

    // A host with an address of its own, with no row: no hardware address.
    RowStatus fetched{RowStatus::Fetched, QHostAddress("198.18.0.9")};
    fetched.transfer.file = "pxelinux.0";
    fetched.transfer.sent = 42;
    // 1500 milliseconds are printed as 1.5 seconds, in the detail and again in the reason.
    fetched.transfer.elapsedMs = 1500;
    fetched.transfer.state = tftp::Transfer::Done;
    DeviceEvent done{time,   DeviceEvent::TransferDone, {}, {}, QHostAddress("198.18.0.9"), false,
                     fetched};
    // A transfer adds "file" and "bytes" to the JSON, keys that the other events here do not have.
    // "bytes" is a number, so a script can use it without taking the detail apart.
    QTest::newRow("a transfer of a host without a row")
        << done
        << QString::fromUtf8(
               "2026-12-25T16:05:03+00:00 transferDone - 198.18.0.9 - "
               "(pxelinux.0 42 B 1.5秒: 198.18.0.9 已获取 pxelinux.0（42 字节，1.5 秒）)")
        << QString::fromUtf8(
               R"({"address":"198.18.0.9","bytes":42,"detail":"pxelinux.0 42 B 1.5秒",)"
               R"("event":"transferDone","file":"pxelinux.0","mac":null,"name":null,)"
               R"("time":"2026-12-25T16:05:03+00:00",)"
               R"("why":"198.18.0.9 已获取 pxelinux.0（42 字节，1.5 秒）"})");
}

void ServeTest::eventLines()
{
    QFETCH(DeviceEvent, event);
    QFETCH(QString, text);
    QFETCH(QString, json);

    QCOMPARE(QString::fromUtf8(eventText(event)), text);
    const QByteArray line = eventJson(event);
    // One event must stay on one line for scripts that read line by line. A line end inside a name
    // passes, since JSON writes it as a backslash and an n.
    QVERIFY(!line.contains('\n'));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Checked before the contents, so that broken JSON is reported as a parse error and not as an
    // empty object that differs.
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Compared as objects: the order of the keys is JSON's own affair.
    QCOMPARE(document.object(), QJsonDocument::fromJson(json.toUtf8()).object());
}

void ServeTest::language()
{
    // The runs in each locale say what to expect; C and a language with no
    // translation of its own get English, as command-line tools speak it,
    // and Chinese the texts as written.
    if (!qEnvironmentVariableIsSet("NETVANE_EXPECTED_LANGUAGE"))
        QSKIP("the runs in each locale try it");
    const QString expected = qEnvironmentVariable("NETVANE_EXPECTED_LANGUAGE");
    // The returned name shows which language was chosen; the next check shows that its texts are
    // really in use.
    QCOMPARE(installTranslations(*QCoreApplication::instance(), "en"), expected);
    // Any expected language other than "en" must leave the source text unchanged.
    QCOMPARE(Words::tr("无法打开端口67：%1"), expected == "en"
                                                  ? QString("Cannot open port 67: %1")
                                                  : QString::fromUtf8("无法打开端口67：%1"));
}

// Creates a QCoreApplication, which language() needs for its translations, and no GUI, so the
// tests run without a display.
QTEST_GUILESS_MAIN(ServeTest)
#include "tst_serve.moc"
