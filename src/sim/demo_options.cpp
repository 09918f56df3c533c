/*
 * Turns the demonstration program's command line into a DemoCommand, or throws a DemoOptionsError
 * whose text names the bad option and the value given. Parser gathers every option with its help
 * text and default. parse_demo_command and demo_help_text each build a fresh Parser, so the
 * options accepted and the help printed come from the same list. Values are checked one after
 * another and the first bad one throws, so the operator sees one complaint per run.
 */
#include "sim/demo_options.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <limits>

namespace orvalis {

namespace {

// Name shown on demo_help_text's usage line.
const QString PROGRAM = QStringLiteral("orvalis-demo");

// Keeps the parser with its option objects so that values are looked up through the same objects
// that were registered. Options with a default (workflow, link, groups, records, firmware) always
// yield text. serial-number, data-dir, screenshot, plan-tour and central-db yield text only when
// given.
struct Parser {
    QCommandLineParser parser;
    QCommandLineOption help{QStringList{"h", "help"}, "Shows these options and exits."};
    QCommandLineOption workflow{"workflow", "Instrument kind: coating (default) or hardness.", "coating|hardness",
                                "coating"};
    QCommandLineOption link{"link", "Link the instrument is attached by: usb (default) or serial.", "usb|serial",
                            "usb"};
    // The help text quotes MAX_DEMO_GROUPS, and parse_demo_command checks against the same
    // constant, so the help and the check change together.
    QCommandLineOption groups{"groups",
                              QString("Groups (coating) or samples (hardness) stored in the instrument, and in "
                                      "a database that holds none yet, 0 to %1 (default 3).")
                                  .arg(MAX_DEMO_GROUPS),
                              "N", "3"};
    QCommandLineOption records{"records",
                               QString("Records stored for each group or sample, 0 to %1 (default 5).")
                                   .arg(MAX_DEMO_RECORDS),
                               "N", "5"};
    // No default here: when the option is absent, DemoOptions keeps an empty optional.
    QCommandLineOption serial_number{"serial-number",
                                     "Serial number the instrument reports (default 11010001 for coating, "
                                     "21010001 for hardness); the database is DB/<serial number>.db.",
                                     "N"};
    QCommandLineOption firmware{"firmware", "Firmware version, as 1.31 or in hundredths as 131 (default 1.31).",
                                "VERSION", "1.31"};
    // Flags without a value: only isSet is read for them.
    QCommandLineOption unsupported{"unsupported", "Report an identity that no catalogue entry matches."};
    QCommandLineOption paced{"paced", "Move bytes at the links' real rates (19200 baud, one USB report per ms)."};
    QCommandLineOption data_dir{"data-dir",
                                "Program folder for the DB/ files, kept after exit (default: a fresh temporary "
                                "folder, removed at exit).",
                                "PATH"};
    QCommandLineOption screenshot{"screenshot",
                                  "Once connected (or refused), save BASE-zh.png and BASE-en.png (the window in each language) "
                                  "and BASE-screen.png (the whole screen), then exit.",
                                  "BASE"};
    QCommandLineOption plan_tour{"plan-tour",
                                 "Coating: walk an inspection plan through (ISO 19840, 500 m², NDFT 250 μm: the "
                                 "dialog, readings until the verdict, a reading excluded, the report), saving "
                                 "BASE-*.png and BASE-report-*.pdf in both languages, then exit.",
                                 "BASE"};
    QCommandLineOption central_db{"central-db",
                                  "Mirror the values to this PostgreSQL database, as "
                                  "postgresql://user@host[:port]/database[?sslmode=...] (the password from libpq's "
                                  "password file or PGPASSWORD, or asked for); the data browser then shows every "
                                  "station's instruments. Default: none.",
                                  "URL"};

    Parser()
    {
        parser.setApplicationDescription(
            "The Orvalis window with a virtual instrument attached, and a control window that measures, "
            "sends over-range and parameter-change frames, and pulls or puts back the cable.");
        // Not the parser's own help option: its --help-all would promise Qt's options, which
        // are parsed only once the application exists.
        parser.addOptions({help, workflow, link, groups, records, serial_number, firmware, unsupported, paced, data_dir,
                           screenshot, plan_tour, central_db});
    }
};

// Reads a whole number within [lowest, highest], both ends included, after trimming surrounding
// spaces. Anything non-numeric or out of range throws, naming the option and quoting the text as
// given. For --groups, " 7 " gives 7, while "-1" and "256" throw.
int bounded_int(const QString& option, const QString& text, int lowest, int highest)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest)
        throw DemoOptionsError(QString("--%1 takes a whole number from %2 to %3, not \"%4\"")
                                   .arg(option)
                                   .arg(lowest)
                                   .arg(highest)
                                   .arg(text)
                                   .toStdString());
    return value;
}

} // namespace

// Returns hundredths. It accepts one to three digits, a dot and one or two digits, or one to five
// digits alone. A single fraction digit counts as tenths: "1.3" pads to "30" and gives 130, and
// "1.31" and "131" both give 131. The top is 65535: "655.35" passes, while "655.36" and "99999"
// throw. Text matching neither pattern leaves hundredths at -1 and throws.
std::uint16_t parse_firmware(const QString& text)
{
    static const QRegularExpression DECIMAL(R"(^\s*(\d{1,3})\.(\d{1,2})\s*$)");
    static const QRegularExpression HUNDREDTHS(R"(^\s*(\d{1,5})\s*$)");
    qint64 hundredths = -1;
    if (const auto m = DECIMAL.match(text); m.hasMatch()) {
        const QString fraction = m.captured(2).leftJustified(2, '0');
        hundredths = m.captured(1).toLongLong() * 100 + fraction.toLongLong();
    } else if (const auto m = HUNDREDTHS.match(text); m.hasMatch()) {
        hundredths = m.captured(1).toLongLong();
    }
    if (hundredths < 0 || hundredths > std::numeric_limits<std::uint16_t>::max())
        throw DemoOptionsError(
            QString("--firmware takes a version such as 1.31, or 131 in hundredths, up to 655.35, not \"%1\"")
                .arg(text)
                .toStdString());
    return std::uint16_t(hundredths);
}

// The steps run in a fixed order: the raw parse (unknown options, missing values), stray
// positional arguments, --help, then each value. Because --help returns before any value is
// checked, "--help --groups=x" prints help, but "--help --bogus" still fails in the parse.
DemoCommand parse_demo_command(const QStringList& arguments)
{
    Parser p;
    if (!p.parser.parse(arguments))
        throw DemoOptionsError(p.parser.errorText().toStdString());
    if (!p.parser.positionalArguments().isEmpty())
        throw DemoOptionsError(
            QString("unexpected argument \"%1\"").arg(p.parser.positionalArguments().first()).toStdString());

    DemoCommand command;
    if (p.parser.isSet(p.help)) {
        command.help = true;
        return command;
    }
    // Fields not set below keep DemoOptions' defaults.
    DemoOptions& o = command.options;

    const QString workflow = p.parser.value(p.workflow);
    if (workflow == "coating")
        o.workflow = SimWorkflow::Coating;
    else if (workflow == "hardness")
        o.workflow = SimWorkflow::Hardness;
    else
        throw DemoOptionsError(QString("--workflow is coating or hardness, not \"%1\"").arg(workflow).toStdString());

    const QString link = p.parser.value(p.link);
    if (link == "usb")
        o.link = DemoLink::Usb;
    else if (link == "serial")
        o.link = DemoLink::Serial;
    else
        throw DemoOptionsError(QString("--link is usb or serial, not \"%1\"").arg(link).toStdString());

    // The defaults "3" and "5" come from the option definitions, so there is always text to check.
    o.groups = bounded_int("groups", p.parser.value(p.groups), 0, MAX_DEMO_GROUPS);
    o.records = bounded_int("records", p.parser.value(p.records), 0, MAX_DEMO_RECORDS);

    // The value is read as 64-bit and compared with the 32-bit limit, so 4294967296 is refused
    // rather than cut to 0.
    if (p.parser.isSet(p.serial_number)) {
        const QString text = p.parser.value(p.serial_number);
        bool ok = false;
        const qulonglong value = text.trimmed().toULongLong(&ok);
        if (!ok || value > std::numeric_limits<std::uint32_t>::max())
            throw DemoOptionsError(
                QString("--serial-number takes a whole number from 0 to 4294967295, not \"%1\"").arg(text).toStdString());
        o.serial_number = std::uint32_t(value);
    }
    o.firmware = parse_firmware(p.parser.value(p.firmware));
    o.unsupported = p.parser.isSet(p.unsupported);
    o.paced = p.parser.isSet(p.paced);

    // A blank value is refused because an empty data_dir means a temporary folder. The value
    // itself is stored untrimmed.
    if (p.parser.isSet(p.data_dir)) {
        o.data_dir = p.parser.value(p.data_dir);
        if (o.data_dir.trimmed().isEmpty())
            throw DemoOptionsError("--data-dir needs a folder");
    }
    if (p.parser.isSet(p.screenshot)) {
        o.screenshot = p.parser.value(p.screenshot);
        if (o.screenshot.trimmed().isEmpty())
            throw DemoOptionsError("--screenshot needs a base name");
    }
    // The workflow was parsed above, so this check sees its final value whatever order the options
    // came in.
    if (p.parser.isSet(p.plan_tour)) {
        o.plan_tour = p.parser.value(p.plan_tour);
        if (o.plan_tour.trimmed().isEmpty())
            throw DemoOptionsError("--plan-tour needs a base name");
        if (o.workflow != SimWorkflow::Coating)
            throw DemoOptionsError("--plan-tour needs the coating workflow: plans judge coatings");
    }
    if (p.parser.isSet(p.central_db)) {
        // Unlike the other text values, the URL is stored trimmed.
        o.central_db = p.parser.value(p.central_db).trimmed();
        if (o.central_db.isEmpty())
            throw DemoOptionsError("--central-db needs a URL");
    }
    return command;
}

// Builds a throwaway parser only for its generated option list.
QString demo_help_text()
{
    Parser p;
    // The parser names the program after the running executable, or not at all before the
    // application object exists: the usage line is ours.
    QString text = p.parser.helpText();
    // Drops the parser's text up to its first line break and puts a usage line naming PROGRAM in
    // its place; the option list that follows is the parser's own.
    return "Usage: " + PROGRAM + " [options]" + text.mid(text.indexOf('\n'));
}

} // namespace orvalis
