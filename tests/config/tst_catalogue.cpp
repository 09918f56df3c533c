/*
 * Checks the catalogue reader. parse_devices and parse_units turn the bytes of an INI-like file
 * into tables keyed by number, or throw CatalogueError carrying a file, a line and a problem.
 * load_devices, load_catalogue and devices_file pick the external file in the program folder or
 * the packaged resource, and turn failures into empty tables or problem texts. Most cases are
 * data-driven: each X_data slot adds rows that QTest feeds to X through QFETCH. Tests that touch
 * the program folder go through test::TempAppDir or set_app_dir_override, a shared setting, so
 * each such test sets it before loading.
 */
#include "config/catalogue.h"
#include "config/decimals.h"
#include "config/paths.h"
#include "temp_app_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace orvalis;

// Registers DeviceTable with Qt's meta-type system, which addColumn<DeviceTable> and QFETCH need
// before the table can be a data column.
Q_DECLARE_METATYPE(DeviceTable)

namespace {

// Meter number, UI index as the file writes it, minimum version.
struct ModelRow {
    qint64 meter;
    int ui_index;
    int version;
};

// Builds the expected table with each row stored under its meter number. The ui_index is cast to
// Workflow unchecked, so rows may name any index the parser could produce.
DeviceTable devices(std::initializer_list<ModelRow> models)
{
    DeviceTable table;
    for (const ModelRow& m : models)
        table[m.meter] = DeviceModel{m.meter, static_cast<Workflow>(m.ui_index), m.version};
    return table;
}

// Points the program directory at `path`; true when it is a folder.
bool set_app_dir_to(const QString& path)
{
    // The override is set whatever the path is; the return value only lets the caller QVERIFY that
    // it named a folder.
    set_app_dir_override(path);
    return QFileInfo(path).isDir();
}

void write_file(const QString& path, const QByteArray& content)
{
    QFile f(path);
    // QVERIFY returns only from this helper, so a failed open is recorded while the calling test
    // runs on. The file is closed when f leaves scope, so the content is on disk before the caller
    // reads it.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// QTest runs the private slots in declaration order, and each slot named X_data supplies the rows
// for the slot X.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void deviceFormat_data();
    void deviceFormat();
    void malformed_data();
    void malformed();
    void units();
    void modelLookup_data();
    void modelLookup();
    void externalMeternoFile();
    void folderNamedMeternoIsIgnored();
    void missingFilesGiveEmptyTables();
    void packagedFilesLoad();
    void decimals_data();
    void decimals();
    void pathWithPlaceholdersInMessage();
    void oversizedFileRefusedAtOnce();
    void manySectionsReadInLinearTime();
};

void TestCatalogue::deviceFormat_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<DeviceTable>("expected");

    // The smallest accepted form: one section with the three required keys gives one device.
    QTest::newRow("plain") << QByteArray("[a]\nMeterNo = 7\nUIIndex = 1\nVersion = 105\n")
                           << devices({{7, 1, 105}});
    // A leading UTF-8 byte-order mark is skipped rather than read into the first section name.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[a]\nMeterNo=7\nUIIndex=1\nVersion=105\n")
                                     << devices({{7, 1, 105}});
    // Both ':' and '=' separate key from value, with spaces optional on either side, and CR before
    // LF is dropped.
    QTest::newRow("colon separator, CRLF") << QByteArray("[a]\r\nMeterNo: 7\r\nUIIndex :2\r\nVersion:0\r\n")
                                           << devices({{7, 2, 0}});
    // A leading '+' and surrounding spaces are accepted in integers, and a negative version is
    // kept as given.
    QTest::newRow("signed integers with spaces") << QByteArray("[a]\nMeterNo =   +7  \nUIIndex = 1\nVersion = -3\n")
                                                 << devices({{7, 1, -3}});
    // Lines starting with '#' or ';', even when indented, and blank lines are skipped wherever
    // they stand.
    QTest::newRow("comments and blank lines")
        << QByteArray("# head\n; other\n\n[a]\n  # indented comment\nMeterNo = 7\n\nUIIndex = 1\nVersion = 1\n")
        << devices({{7, 1, 1}});
    // Keys absent from a section come from DEFAULT. Section a takes UIIndex 2 and Version 100; b
    // keeps its own UIIndex 1 but still takes Version 100.
    QTest::newRow("DEFAULT fills missing keys")
        << QByteArray("[DEFAULT]\nVersion = 100\nUIIndex = 2\n[a]\nMeterNo = 7\n[b]\nMeterNo = 8\nUIIndex = 1\n")
        << devices({{7, 2, 100}, {8, 1, 100}});
    // Two sections with meter 7 leave a single entry, the later one {7, 2, 9}.
    QTest::newRow("later equal number wins")
        << QByteArray("[a]\nMeterNo = 7\nUIIndex = 1\nVersion = 1\n[b]\nMeterNo = 7\nUIIndex = 2\nVersion = 9\n")
        << devices({{7, 2, 9}});
    // Unknown keys are ignored, and '%(x)s' or '$y' in a value is neither expanded nor an error.
    QTest::newRow("no interpolation") << QByteArray("[a]\nMeterNo = 7\nUIIndex = 1\nVersion = 1\nNote = %(x)s $y\n")
                                      << devices({{7, 1, 1}});
    QTest::newRow("empty file") << QByteArray() << DeviceTable{};
    // DEFAULT is not a device of its own, so a MeterNo there yields no entry.
    QTest::newRow("only DEFAULT") << QByteArray("[DEFAULT]\nMeterNo = 7\n") << DeviceTable{};
}

void TestCatalogue::deviceFormat()
{
    QFETCH(QByteArray, content);
    QFETCH(DeviceTable, expected);
    // The second argument is the file name that error messages begin with.
    QCOMPARE(parse_devices(content, "meterno"), expected);
}

void TestCatalogue::malformed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    const QByteArray ok = "MeterNo = 7\nUIIndex = 1\nVersion = 1\n";

    QTest::newRow("line outside a section") << QByteArray("MeterNo = 7\n[a]\n") << 1 << "outside any section";
    QTest::newRow("repeated section") << "[a]\n" + ok + "[a]\n" + ok << 5 << "section [a] repeated";
    QTest::newRow("repeated key") << "[a]\n" + ok + "Version = 2\n" << 5 << "key Version repeated";
    QTest::newRow("key in lower case") << QByteArray("[a]\nmeterno = 7\nUIIndex = 1\nVersion = 1\n") << 1
                                       << "lacks the key MeterNo";
    QTest::newRow("missing required key") << QByteArray("[x]\nMeterNo = 7\nUIIndex = 1\n") << 1
                                          << "lacks the key Version";
    // Only decimal integers are read; a hex prefix makes the value invalid.
    QTest::newRow("not an integer") << QByteArray("[a]\nMeterNo = 0x10\nUIIndex = 1\nVersion = 1\n") << 1
                                    << "MeterNo in section [a] is not an integer";
    QTest::newRow("empty integer") << QByteArray("[a]\nMeterNo =\nUIIndex = 1\nVersion = 1\n") << 1
                                   << "is not an integer";
    QTest::newRow("line without separator") << QByteArray("[a]\nMeterNo 7\n") << 2 << "neither a section";
    QTest::newRow("not UTF-8") << QByteArray("[a]\nMeterNo = 7\xFF\n") << 0 << "not UTF-8";
    QTest::newRow("broken header") << QByteArray("[a\nMeterNo = 7\n") << 1 << "malformed section header";
    QTest::newRow("continued integer") << "[a]\n" + ok + "  8\n" << 1 << "Version in section [a] is not an integer";
}

void TestCatalogue::malformed()
{
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, problem);
    try {
        parse_devices(content, "meterno");
        QFAIL("a malformed file was accepted");
    } catch (const CatalogueError& e) {
        QCOMPARE(e.line, line);
        QVERIFY2(e.problem.contains(problem), qPrintable(e.problem));
        // what() is built with the file name first, so the message names the file given to
        // parse_devices.
        QVERIFY(QString::fromStdString(e.what()).startsWith("meterno"));
    }
}

void TestCatalogue::units()
{
    // UnitName is optional and may span lines. In [long], the indented lines and the blank line
    // between them continue the value, and their leading spaces are dropped.
    const QByteArray content = "[u]\nUnitNo = 0\nUnitName = μm\nDecimalNumber = 1\n"
                               "[nameless]\nUnitNo = 5\nDecimalNumber = 0\n"
                               "[long]\nUnitNo = 6\nUnitName = first\n    second\n\n  third\nDecimalNumber = 2\n";
    const UnitTable table = parse_units(content, "unitno");
    // UnitTable::size returns size_t, and QCOMPARE needs both sides of one type.
    QCOMPARE(table.size(), size_t(3));
    QCOMPARE(table.at(0), (Unit{0, QStringLiteral("μm"), 1}));
    QCOMPARE(table.at(5), (Unit{5, QString(), 0}));
    QCOMPARE(table.at(6).name, QStringLiteral("first\nsecond\n\nthird"));
    // DecimalNumber is required: a unit with a name but no decimals is refused.
    QVERIFY_THROWS_EXCEPTION(CatalogueError, parse_units("[u]\nUnitNo = 1\nUnitName = x\n", "unitno"));
}

void TestCatalogue::modelLookup_data()
{
    QTest::addColumn<qint64>("meter");
    // The negative sentinels are turned into empty optionals by opt in modelLookup.
    QTest::addColumn<int>("function_code"); // -1: absent
    QTest::addColumn<int>("category");      // -1: absent
    QTest::addColumn<int>("ui_index");      // 0: no model
    QTest::addColumn<int>("minimum_version");

    // A meter listed in the catalogue is found with its own workflow and version whatever codes
    // come with it, and the next row shows codes cannot override it.
    QTest::newRow("catalogue entry") << qint64(1101) << -1 << -1 << 1 << 120;
    QTest::newRow("catalogue wins over function code") << qint64(1101) << 1 << 5 << 1 << 120;
    // An unlisted meter gets a model only from category 5 with function code 1 (ui index 2) or 0
    // (ui index 1), always with minimum version 0. Any other or absent code gives none.
    QTest::newRow("function code 1, category 5") << qint64(9999) << 1 << 5 << 2 << 0;
    QTest::newRow("function code 0, category 5") << qint64(9999) << 0 << 5 << 1 << 0;
    QTest::newRow("category 4") << qint64(9999) << 1 << 4 << 0 << 0;
    QTest::newRow("function code 2") << qint64(9999) << 2 << 5 << 0 << 0;
    QTest::newRow("legacy identity") << qint64(9999) << -1 << -1 << 0 << 0;
    QTest::newRow("category absent") << qint64(9999) << 1 << -1 << 0 << 0;
    QTest::newRow("function code absent") << qint64(9999) << -1 << 5 << 0 << 0;
}

void TestCatalogue::modelLookup()
{
    QFETCH(qint64, meter);
    QFETCH(int, function_code);
    QFETCH(int, category);
    QFETCH(int, ui_index);
    QFETCH(int, minimum_version);
    // The one-entry table holds meter 1101, so meter 9999 can only be matched through the function
    // code and category.
    const DeviceTable table = devices({{1101, 1, 120}});
    const auto opt = [](int v) { return v < 0 ? std::optional<int>() : std::optional<int>(v); };
    const auto model = find_model(table, meter, opt(function_code), opt(category));
    // A ui_index of 0 in the data means no model is expected. A derived model carries the queried
    // meter number, so the expected value is built from meter.
    QCOMPARE(model.has_value(), ui_index != 0);
    if (model)
        QCOMPARE(*model, (DeviceModel{meter, static_cast<Workflow>(ui_index), minimum_version}));
}

void TestCatalogue::externalMeternoFile()
{
    // TempAppDir makes a fresh folder the program folder, which is where devices_file looks first.
    test::TempAppDir dir;
    write_file(dir.file("meterno"), "[only]\nMeterNo = 42\nUIIndex = 2\nVersion = 7\n");
    QCOMPARE(devices_file(), dir.file("meterno"));
    QCOMPARE(load_devices(), devices({{42, 2, 7}}));

    write_file(dir.file("meterno"), "[only]\nMeterNo = 42\n");
    const Catalogue catalogue = load_catalogue();
    QVERIFY(catalogue.devices.empty());
    QCOMPARE(catalogue.problems.size(), 1);
    QVERIFY(catalogue.problems.first().contains("meterno, line 1"));
    QVERIFY(!catalogue.units.empty());
}

void TestCatalogue::folderNamedMeternoIsIgnored()
{
    test::TempAppDir dir;
    // A folder named meterno is not taken for the file: the packaged resource is used instead, and
    // it lists meter 1101.
    QVERIFY(QDir(dir.path()).mkdir("meterno"));
    QCOMPARE(devices_file(), resource_path("config/meterno"));
    QVERIFY(load_devices().count(1101));
}

void TestCatalogue::missingFilesGiveEmptyTables()
{
    QCOMPARE(parse_devices(QByteArray(), "x"), DeviceTable{});
    // An unreadable external file is not an error: the table is simply empty.
    test::TempAppDir dir;
    write_file(dir.file("meterno"), "[a]\nMeterNo = 1\nUIIndex = 1\nVersion = 1\n");
    // Empty permissions remove every right. If the file still opens, the process ignores rights
    // and the unreadable case cannot be made.
    QFile::setPermissions(dir.file("meterno"), QFileDevice::Permissions());
    if (QFile(dir.file("meterno")).open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");
    QVERIFY(load_devices().empty());
}

void TestCatalogue::packagedFilesLoad()
{
    test::TempAppDir dir;
    // With no external file in the fresh folder, both tables come from the packaged resources and
    // must load without a problem.
    const Catalogue catalogue = load_catalogue();
    QVERIFY2(catalogue.problems.isEmpty(), qPrintable(catalogue.problems.join('\n')));
    for (const char* name : {"μm", "mil", "mm", "g/m²", "HRC", "HV", "HB", "HL"})
        QVERIFY2(std::any_of(catalogue.units.begin(), catalogue.units.end(),
                             [&](const auto& u) { return u.second.name == QString::fromUtf8(name); }),
                 name);
    QVERIFY(std::any_of(catalogue.devices.begin(), catalogue.devices.end(),
                        [](const auto& d) { return d.second.ui_index == Workflow::Coating; }));
    QVERIFY(std::any_of(catalogue.devices.begin(), catalogue.devices.end(),
                        [](const auto& d) { return d.second.ui_index == Workflow::Hardness; }));
    // install_catalogue makes the loaded tables the ones DEVICES() returns.
    install_catalogue(catalogue);
    QCOMPARE(DEVICES(), catalogue.devices);
}

void TestCatalogue::decimals_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("0") << QByteArray("0") << true;
    // Accepted values run from 0 to MAX_DECIMALS inclusive; anything above, up to the int limit,
    // and any negative value is refused.
    QTest::newRow("most") << QByteArray::number(MAX_DECIMALS) << true;
    QTest::newRow("one too many") << QByteArray::number(MAX_DECIMALS + 1) << false;
    QTest::newRow("2^31 - 1") << QByteArray("2147483647") << false;
    QTest::newRow("negative") << QByteArray("-1") << false;
}

// Decimals beyond any display would make the formatter allocate gigabytes per value.
void TestCatalogue::decimals()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, accepted);
    const QByteArray content = "[ok]\nUnitNo = 0\nDecimalNumber = 1\n\n[odd]\nUnitNo = 7\nDecimalNumber = " + value + "\n";
    try {
        const UnitTable table = parse_units(content, "unitno");
        QVERIFY2(accepted, "unreasonable decimals were accepted");
        // An accepted value is stored unchanged.
        QCOMPARE(table.at(7).decimals, value.toInt());
    } catch (const CatalogueError& e) {
        QVERIFY2(!accepted, e.what());
        QCOMPARE(e.file, QString("unitno"));
        QCOMPARE(e.line, 5);
        QVERIFY2(e.problem.contains("DecimalNumber in section [odd]"), qPrintable(e.problem));
        QVERIFY(QString::fromStdString(e.what()).startsWith("unitno, line 5: "));
    }
}

// Chained arg() would fill a "%2" of the path with the line number.
void TestCatalogue::pathWithPlaceholdersInMessage()
{
    const CatalogueError e(QStringLiteral("C:/data %1 %2 %3/meterno"), 4, QStringLiteral("odd %1"));
    // what() joins file, ', line N: ' and the problem, and a '%' placeholder in the path or the
    // problem stays literal.
    QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("C:/data %1 %2 %3/meterno, line 4: odd %1"));
    const CatalogueError whole(QStringLiteral("/x%2/unitno"), 0, QStringLiteral("problem"));
    QCOMPARE(QString::fromStdString(whole.what()), QStringLiteral("/x%2/unitno: problem"));
}

void TestCatalogue::oversizedFileRefusedAtOnce()
{
    test::TempAppDir dir;
    // The folder name holds '%2' so the size message is shown to keep it literal as well.
    QVERIFY(QDir(dir.path()).mkpath("odd %2 folder"));
    QVERIFY(set_app_dir_to(dir.file("odd %2 folder")));
    // Comment lines only: a valid file, merely too long.
    QByteArray content;
    // Each comment line is 81 bytes, and the loop stops at the first size above
    // MAX_CATALOGUE_BYTES, so the file exceeds the limit by at most one line.
    while (content.size() <= MAX_CATALOGUE_BYTES)
        content += "# " + QByteArray(78, 'x') + "\n";
    write_file(dir.file("odd %2 folder/meterno"), content);
    const Catalogue catalogue = load_catalogue();
    QVERIFY(catalogue.devices.empty());
    QCOMPARE(catalogue.problems.size(), 1);
    const QString named = QDir::toNativeSeparators(dir.file("odd %2 folder/meterno"));
    // The file is refused as a whole: one problem, naming the native path and no line number.
    QCOMPARE(catalogue.problems.first(), named + ": the file is larger than 1048576 bytes");
    // parse_devices refuses the same bytes directly, not only load_catalogue.
    QVERIFY_THROWS_EXCEPTION(CatalogueError, parse_devices(content, "meterno"));
    // Just within the limit it is read.
    QVERIFY(parse_devices(content.first(MAX_CATALOGUE_BYTES), "meterno").empty());
    // Points the program folder back at the temporary folder itself, undoing the redirection into
    // the subfolder.
    set_app_dir_override(dir.path());
}

// A file near the size limit with a section every few bytes: each header is looked up, not
// compared with all earlier ones (which took minutes), and a repeat is still found.
void TestCatalogue::manySectionsReadInLinearTime()
{
    QByteArray content;
    int sections = 0;
    while (content.size() < MAX_CATALOGUE_BYTES - 64)
        content += "[" + QByteArray::number(sections++) + "]\n";
    try {
        parse_units(content + "[17]\n", "unitno");
        QFAIL("a repeated section was accepted");
    } catch (const CatalogueError& e) {
        // The repeat is blamed on its own line, sections + 1, and is found before the sections are
        // checked for their required keys, which none of them has.
        QCOMPARE(e.line, sections + 1);
        QVERIFY2(e.problem.contains("section [17] repeated"), qPrintable(e.problem));
    }
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
