/*
 * Turns the argument list into a ServeCommand: serve with checked options, show help or the
 * version, or an error text. The checks run in a fixed order and the first failure is the one
 * reported. Only the form of the values is judged here; whether the interface, list and folder
 * exist is found out when Serve starts.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>

namespace {

// Four numbers of at most three digits: QHostAddress alone would also take
// "10.1" or "167772161".
QHostAddress dottedAddress(const QString &text)
{
    static const QRegularExpression dotted("^[0-9]{1,3}(\\.[0-9]{1,3}){3}$");
    if (!dotted.match(text).hasMatch())
        return {};
    const QHostAddress address(text);
    return address.protocol() == QAbstractSocket::IPv4Protocol ? address : QHostAddress();
}

ServeCommand bad(const QString &why)
{
    return {ServeCommand::Bad, {}, why};
}

} // namespace

ServeCommand readServeArguments(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption interfaceName("interface", {}, "NAME");
    const QCommandLineOption address("address", {}, "A.B.C.D");
    const QCommandLineOption devices("devices", {}, "FILE");
    const QCommandLineOption onlyKnown("only-known");
    const QCommandLineOption bootFolder("boot-folder", {}, "DIR");
    const QCommandLineOption json("json");
    const QCommandLineOption giveUp("give-up", {}, "SECONDS");
    const QCommandLineOption help("help");
    const QCommandLineOption version("version");
    parser.addOptions(
        {interfaceName, address, devices, onlyKnown, bootFolder, json, giveUp, help, version});
    // parse() only reports a failure, where process() would print and exit by itself; main keeps
    // control of the output and the exit code.
    if (!parser.parse(arguments))
        return bad(parser.errorText());
    // Help and version come before the checks below, so "--help" works without --interface. An
    // unknown option beside it has already failed in parse().
    if (parser.isSet(help))
        return {ServeCommand::Help, {}, {}};
    if (parser.isSet(version))
        return {ServeCommand::Version, {}, {}};
    if (!parser.positionalArguments().isEmpty())
        return bad(QString("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // optionNames() lists an option once for each time it was given, while value() returns only
    // the last: with "--address A --address B" the first would be dropped without a word.
    for (const QString &name : parser.optionNames()) {
        if (parser.optionNames().count(name) > 1)
            return bad(QString("--%1 is given more than once").arg(name));
    }

    ServeOptions options;
    // An option left out and one given as "--interface=" both read as empty, so one check covers
    // both.
    options.interfaceName = parser.value(interfaceName);
    if (options.interfaceName.isEmpty())
        return bad("--interface NAME is needed: the interface to serve");
    if (parser.isSet(address)) {
        options.address = dottedAddress(parser.value(address));
        if (options.address.isNull())
            return bad(QString("--address '%1' is not an IPv4 address such as 198.18.0.1")
                           .arg(parser.value(address)));
    }
    // Here an empty value must be refused: in ServeOptions an empty path means the window's own
    // list, so "--devices=" would quietly serve that one.
    if (parser.isSet(devices)) {
        options.devicesFile = parser.value(devices);
        if (options.devicesFile.isEmpty())
            return bad("--devices names no file");
    }
    options.onlyKnown = parser.isSet(onlyKnown);
    if (parser.isSet(bootFolder)) {
        // A relative folder is kept as typed; Serve::readFiles makes it absolute.
        options.bootFolder = parser.value(bootFolder);
        if (options.bootFolder.isEmpty())
            return bad("--boot-folder names no folder");
    }
    options.json = parser.isSet(json);
    if (parser.isSet(giveUp)) {
        // Seven digits at most, so toInt() cannot overflow. The limit then refuses 2147484, whose
        // 2147484000 ms would not fit the int that Serve hands its timer; 2147483 gives
        // 2147483000, which does.
        static const QRegularExpression digits("^[0-9]{1,7}$");
        const QString text = parser.value(giveUp);
        // Text that is not a number becomes -1 and fails the same range check, so the "wait as
        // long as it takes" value cannot be asked for by hand.
        const int seconds = digits.match(text).hasMatch() ? text.toInt() : -1;
        if (seconds < 0 || seconds > maxGiveUpSeconds)
            return bad(QString("--give-up '%1' is not a number of seconds from 0 to %2")
                           .arg(text)
                           .arg(maxGiveUpSeconds));
        options.giveUpSeconds = seconds;
    }
    return {ServeCommand::Serve, options, {}};
}

QString serveHelp()
{
    // The exit codes listed here repeat the ServeExit values, and the defaults repeat what Serve
    // does with an empty option; a change to either has to be made here too.
    return QStringLiteral(
        "Usage: netvane-serve --interface NAME [OPTION]...\n"
        "Give the devices of NetVane's known devices' list their addresses on one\n"
        "interface, without a window, and print what becomes of each device.\n"
        "\n"
        "  --interface NAME     the interface to serve (eth0; on Windows the\n"
        "                       adapter's name)\n"
        "  --address A.B.C.D    the interface's address to serve on, when it has\n"
        "                       more than one (by default its first)\n"
        "  --devices FILE       the known devices' list (by default the window's\n"
        "                       devices.csv)\n"
        "  --only-known         give devices that are not on the list nothing\n"
        "  --boot-folder DIR    serve the boot files in DIR by TFTP (by default the\n"
        "                       boot folder of the window's settings)\n"
        "  --json               one JSON object a line instead of text\n"
        "  --give-up SECONDS    end when the interface is away this long (by\n"
        "                       default wait as long as it takes)\n"
        "  --help               print this help and exit\n"
        "  --version            print the version and exit\n"
        "\n"
        "Each event is one line on standard output: TIME EVENT MAC ADDRESS NAME\n"
        "[(DETAIL)], an empty field as -. Warnings and failures go to standard error.\n"
        "\n"
        "Exit status: 0 after SIGINT or SIGTERM, 2 for bad arguments or a list that\n"
        "cannot be read, 3 when port 67 cannot be opened, 4 when the interface was\n"
        "away longer than --give-up, 5 when standard output cannot be written.\n"
        "\n"
        "See netvane-serve(1).\n");
}
