/*
 * Checks the XLS export end to end. export_xls writes a workbook file, which is then read back
 * with a Python xlrd script and with a strict BIFF checker. Both are compared with the table that
 * was written: every cell is text and centred. The tests cover string-table splitting over
 * CONTINUE records, DBCELL blocks, size limits, refusal without touching existing files, further
 * sheets, and the compound-file container on its own. initTestCase must pass first because every
 * round trip needs the reader script and a Python with xlrd. dir_ holds all files, and files_
 * gives each round trip a fresh name.
 */
#include "biff_check.h"
#include "xls_read_back.h"
#include "core/biff_workbook.h"
#include "core/compound_file.h"
#include "core/xls_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvalis;
using Table = QList<QStringList>;

namespace {

using test::XLRD_CENTRED;
using test::XLRD_TEXT;
using ReadBack = test::XlsReadBack;

// Rows as xlrd gives them back: trailing rows without cells are not part of the sheet.
Table sheet_rows(const QStringList& headers, const Table& rows)
{
    // The header row is sheet row 0 even when empty. Only trailing empty rows are dropped, so an
    // empty header row stays before the data rows.
    Table sheet = Table{headers} + rows;
    while (!sheet.isEmpty() && sheet.last().isEmpty())
        sheet.removeLast();
    return sheet;
}

QString repeat(QStringView piece, qsizetype count)
{
    QString text;
    // Lengths are in UTF-16 units, so an astral character such as "😀" counts two per repeat.
    text.reserve(piece.size() * count);
    for (qsizetype i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Where each sheet's records start, as the globals' BOUNDSHEET records give them.
QList<quint32> sheet_offsets(const QByteArray& stream)
{
    QList<quint32> offsets;
    // Every record is a 2-byte little-endian id, a 2-byte size and that many data bytes.
    const auto u16 = [&](qsizetype at) { return quint16(quint8(stream[at]) | quint8(stream[at + 1]) << 8); };
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const quint16 id = u16(at);
        const quint16 size = u16(at + 2);
        if (id == 0x0085)
            offsets << (quint32(u16(at + 4)) | quint32(u16(at + 6)) << 16);
        if (id == 0x000A) // the globals end here
            break;
        at += 4 + size;
    }
    return offsets;
}

// A sheet's records with the stream positions its INDEX record holds made relative to the
// sheet's start: the only bytes that move when the globals before it grow.
QByteArray relative_index(QByteArray sheet, quint32 start)
{
    const auto u16 = [&](qsizetype at) { return quint16(quint8(sheet[at]) | quint8(sheet[at + 1]) << 8); };
    for (qsizetype at = 0; at + 4 <= sheet.size();) {
        const quint16 id = u16(at);
        const quint16 size = u16(at + 2);
        if (id == 0x020B) {
            // After the reserved field, the first and last rows and DEFCOLWIDTH: DBCELL positions.
            for (qsizetype p = at + 4 + 16; p + 4 <= at + 4 + size; p += 4) {
                const quint32 position = quint32(u16(p)) | quint32(u16(p + 2)) << 16;
                const quint32 relative = position - start;
                for (int b = 0; b < 4; ++b)
                    sheet[p + b] = char((relative >> (8 * b)) & 0xFF);
            }
            // A sheet has one INDEX record, so the search stops at the first.
            break;
        }
        at += 4 + size;
    }
    return sheet;
}

// `count` unique 8-bit texts that together leave `room` bytes of the first string
// table record (8,224 bytes, 8 of them counts), so that text number `count` is next.
QStringList texts_leaving(qsizetype room, qsizetype count)
{
    QStringList texts;
    for (qsizetype i = 0; i + 1 < count; ++i)
        texts << QString::number(i);
    // Each short text is one digit plus a 3-byte header, 4 bytes in all, and the last text fills
    // the rest. With room 2 and count 1, 8224 − 8 − 0 − 3 − 2 = 8211 'f' characters leave 2 bytes,
    // too few for the next text's 3-byte header.
    texts << repeat(u"f", 8224 - 8 - 4 * (count - 1) - 3 - room);
    return texts;
}

} // namespace

class TestXlsWriter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readsBack_data();
    void readsBack();
    void continuedStringTable_data();
    void continuedStringTable();
    void longTable();
    void structure_data();
    void structure();
    void sheetRowLimit();
    void refusesTablesThatDoNotFit_data();
    void refusesTablesThatDoNotFit();
    void unwritablePath_data();
    void unwritablePath();
    void replacesExistingFile();
    void container_data();
    void container();
    void containerRefuses_data();
    void containerRefuses();
    void furtherSheets();
    void furtherSheetsRefused_data();
    void furtherSheetsRefused();

private:
    // Writes the table, reads it back with xlrd and with the strict reader, and
    // compares both with what was written.
    void round_trip(const QStringList& headers, const Table& rows);

    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir_;
    int files_ = 0;
};

void TestXlsWriter::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY2(QFile::exists(test::xls_reader_script()), qPrintable("reader script missing: " + test::xls_reader_script()));
    QVERIFY2(!test::python_with_xlrd().isEmpty(), "no python3 with xlrd (Debian package python3-xlrd)");
}

void TestXlsWriter::round_trip(const QStringList& headers, const Table& rows)
{
    // A new name per call, so no round trip reads a file written by another.
    const QString path = dir_.filePath(QStringLiteral("book%1.xls").arg(++files_));
    export_xls(path, headers, rows);
    const ReadBack book = test::read_xls(path);
    QVERIFY2(book.sound(), qPrintable(book.log));
    QCOMPARE(book.sheets, QStringList{"Sheet1"});
    const Table expected = sheet_rows(headers, rows);
    QCOMPARE(book.values.size(), expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r) {
        QCOMPARE(book.values[r], expected[r]);
        // Numbers such as "12.5" must stay text cells, never become numeric ones.
        QCOMPARE(book.types[r], QList<int>(expected[r].size(), XLRD_TEXT));
        QCOMPARE(book.aligns[r], QList<int>(expected[r].size(), XLRD_CENTRED));
    }

    // The file holds exactly the stream we built, and that stream passes the strict reader.
    const QByteArray stream = biff_workbook(headers, rows);
    // The file's Workbook stream must begin with exactly the bytes biff_workbook gives, so
    // export_xls adds nothing of its own inside the stream.
    QVERIFY(book.stream.startsWith(stream));
    // Streams under 4096 bytes belong in the container's mini stream, which the writer does not
    // use.
    QVERIFY2(book.stream.size() >= 4096, "stream kept in the mini stream");
    // Only zero padding may follow the workbook's last record.
    QVERIFY2(book.stream.mid(stream.size()).count('\0') == book.stream.size() - stream.size(), "stray bytes after EOF");
    const test::BiffCheck check = test::check_biff(stream);
    QCOMPARE(check.faults, QStringList());
    QCOMPARE(check.sheet_name, QStringLiteral("Sheet1"));
    QCOMPARE(check.table, expected);
}

void TestXlsWriter::readsBack_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<Table>("rows");
    const QStringList coating{"测量值(μm)", "基材", "是否合格"};
    QTest::newRow("nothing at all") << QStringList{} << Table{};
    QTest::newRow("header row only") << coating << Table{};
    QTest::newRow("Chinese, numbers stay text")
        << coating << Table{{"12.5", "铁", "合格"}, {"-0.0", "非铁", "不合格"}, {"1e3", "", ""}, {"007", "Fe", "NG"}};
    QTest::newRow("English units")
        << QStringList{"Measured Value(μm)", "Substrate", "Pass or Not"}
        << Table{{"12.5", "Fe", "Pass"}, {"3.25", "NFe", "NG"}};
    // U+00B5 and "²" fit ISO-8859-1; "μ" (U+03BC) does not.
    QTest::newRow("micro sign, mu and squared")
        << QStringList{"µm", "μm", "mm²", "N/mm²"} << Table{{"µ", "μ", "²", "ÿ"}, {"a²", "Ω", "€", "ñ"}};
    QTest::newRow("empty texts and rows")
        << QStringList{"a", "", "c"} << Table{{"", "", ""}, {}, {"x"}, {"", "y"}, {}};
    QTest::newRow("no headers") << QStringList{} << Table{{"1", "2"}, {"3"}};
    QTest::newRow("ragged rows, repeated texts")
        << QStringList{"h"} << Table{{"Fe", "Fe", "Fe"}, {"Fe"}, {"NFe", "Fe", "NFe", "Fe", "NFe"}};
    QTest::newRow("characters beyond the BMP") << QStringList{"😀", "a😀b"} << Table{{"𝔘𝔫𝔦", "x😀"}};
    QStringList wide(XLS_MAX_COLUMNS);
    for (qsizetype c = 0; c < wide.size(); ++c)
        wide[c] = QString::number(c);
    // A header row of XLS_MAX_COLUMNS texts plus a row just as wide: the column limit itself is
    // accepted.
    QTest::newRow("256 columns") << wide << Table{wide, {"only"}};
    QTest::newRow("longest texts")
        << QStringList{repeat(u"测", XLS_MAX_CELL_TEXT)}
        << Table{{repeat(u"a", XLS_MAX_CELL_TEXT), repeat(u"😀", XLS_MAX_CELL_TEXT / 2)}};
    QTest::newRow("rows across blocks with empty blocks")
        << QStringList{"h"} << [] {
               // Data rows 30 and 31 become sheet rows 31 and 32, on either side of the boundary
               // between the first two 32-row blocks. Rows after 150 are empty and drop out of the
               // expected sheet.
               Table rows(200);
               rows[5] = {"five"};
               rows[30] = {"thirty", "x"};
               rows[31] = {"thirty-one"};
               rows[150] = {"one hundred fifty"};
               return rows;
           }();
}

void TestXlsWriter::readsBack()
{
    QFETCH(QStringList, headers);
    QFETCH(Table, rows);
    round_trip(headers, rows);
}

void TestXlsWriter::continuedStringTable_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<Table>("rows");
    QTest::addColumn<bool>("narrow_cut");
    QTest::addColumn<bool>("wide_cut");
    // Each case places a text right at the end of the first string table record.
    QTest::newRow("header does not fit") << texts_leaving(2, 1) + QStringList{"next"} << Table{} << false << false;
    QTest::newRow("header fits, first character does not")
        << texts_leaving(3, 1) + QStringList{"next"} << Table{} << false << false;
    QTest::newRow("empty text fills the record") << texts_leaving(3, 1) + QStringList{"", "z"} << Table{} << false << false;
    // Ten bytes leave seven 8-bit characters after the header, and the rest of the text continues
    // in the next record.
    QTest::newRow("8-bit text cut") << texts_leaving(10, 1) + QStringList{repeat(u"µ8", 50)} << Table{} << true << false;
    QTest::newRow("16-bit text cut with one byte left")
        << texts_leaving(10, 1) + QStringList{repeat(u"μ6", 50)} << Table{} << false << true;
    QTest::newRow("16-bit header without room for a unit")
        << texts_leaving(4, 1) + QStringList{"μ"} << Table{} << false << false;
    QTest::newRow("surrogate pair at the cut")
        << texts_leaving(9, 1) + QStringList{"ab😀cd"} << Table{} << false << true;
    QTest::newRow("text opening with a surrogate pair")
        << texts_leaving(6, 1) + QStringList{"😀x"} << Table{} << false << false;
    // The EXTSST index points at every eighth text, here one moved to the next record.
    QTest::newRow("indexed text after the boundary")
        << texts_leaving(2, 8) + QStringList{"ninth", "tenth"} << Table{} << false << false;
    QTest::newRow("text longer than a record")
        << QStringList{"a", repeat(u"b", 20000), repeat(u"测", 20000)} << Table{{"c"}} << true << true;
}

void TestXlsWriter::continuedStringTable()
{
    QFETCH(QStringList, headers);
    QFETCH(Table, rows);
    QFETCH(bool, narrow_cut);
    QFETCH(bool, wide_cut);
    const test::BiffCheck check = test::check_biff(biff_workbook(headers, rows));
    // Every case must actually need at least one CONTINUE record, or the row would test nothing.
    QVERIFY(check.continue_records > 0);
    QCOMPARE(check.narrow_string_cut, narrow_cut);
    QCOMPARE(check.wide_string_cut, wide_cut);
    round_trip(headers, rows);
}

void TestXlsWriter::longTable()
{
    // A string table over many records, cut wherever its texts happen to fall.
    Table rows;
    for (int i = 0; i < 3000; ++i)
        rows << QStringList{QString::number(i * 0.1, 'f', 1), i % 3 ? "铁" : "Fe", QStringLiteral("样品μ%1😀").arg(i)};
    const QStringList headers{"测量值(μm)", "基材", "是否合格"};
    const test::BiffCheck check = test::check_biff(biff_workbook(headers, rows));
    QVERIFY(check.continue_records >= 5);
    QVERIFY(check.wide_string_cut);
    round_trip(headers, rows);
}

void TestXlsWriter::structure_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<Table>("rows");
    QTest::addColumn<qsizetype>("blocks");
    QTest::newRow("empty table") << QStringList{} << Table{} << qsizetype(0);
    // The header and 31 rows fill sheet rows 0 to 31, one 32-row block. One more row starts a
    // second block.
    QTest::newRow("one block") << QStringList{"a", "b"} << Table(31, {"x", "y"}) << qsizetype(1);
    QTest::newRow("two blocks") << QStringList{"a", "b"} << Table(32, {"x", "y"}) << qsizetype(2);
    // Rows 0 and 100 only: blocks 1 and 2 hold no rows and still get their DBCELL.
    Table sparse(100);
    sparse[99] = {"last"};
    QTest::newRow("empty blocks between") << QStringList{"first"} << sparse << qsizetype(4);
    // Sheet rows 40 and 70: blocks 1 and 2, though the used rows span less than 32.
    Table late(70);
    late[39] = {"a"};
    late[69] = {"b"};
    // With no headers, row 0 is empty. Sheet rows 40 and 70 fall in blocks 40 / 32 = 1 and 70 / 32
    // = 2, so only two blocks are counted.
    QTest::newRow("first rows empty") << QStringList{} << late << qsizetype(2);
    // The header plus 65535 rows is 65536 sheet rows, 65536 / 32 = 2048 blocks.
    QTest::newRow("full sheet") << QStringList{"h"} << Table(XLS_MAX_DATA_ROWS, {"v"}) << qsizetype(2048);
}

void TestXlsWriter::structure()
{
    QFETCH(QStringList, headers);
    QFETCH(Table, rows);
    QFETCH(qsizetype, blocks);
    const QByteArray stream = biff_workbook(headers, rows);
    const test::BiffCheck check = test::check_biff(stream);
    QCOMPARE(check.faults, QStringList());
    QCOMPARE(check.table, sheet_rows(headers, rows));
    // No record may exceed 8224 data bytes, the limit that makes splitting the string table
    // necessary.
    QVERIFY(check.longest_record <= 8224);
    // One DBCELL per block from the first to the last used row, each listed by INDEX.
    QCOMPARE(check.dbcells, blocks);
}

void TestXlsWriter::sheetRowLimit()
{
    const QStringList headers{"测量值(μm)", "基材", "是否合格"};
    Table rows;
    rows.reserve(XLS_MAX_DATA_ROWS + 1);
    for (qsizetype i = 0; i < XLS_MAX_DATA_ROWS; ++i)
        rows << QStringList{QString::number(i), i % 2 ? "铁" : "非铁", i % 5 ? "合格" : ""};
    round_trip(headers, rows);

    rows << QStringList{"one too many"};
    const QString path = dir_.filePath("too_many.xls");
    QVERIFY_THROWS_EXCEPTION(XlsError, export_xls(path, headers, rows));
    // Refusal happens before anything is written, so no file appears.
    QVERIFY(!QFile::exists(path));
    try {
        export_xls(path, headers, rows);
    } catch (const XlsError& e) {
        // The message names the row limit.
        QVERIFY2(QString(e.what()).contains("65535"), e.what());
    }
}

void TestXlsWriter::refusesTablesThatDoNotFit_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<Table>("rows");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("257 headers") << QStringList(257, "h") << Table{} << "256";
    // Data rows are counted from 1 in the message, not from the sheet row: the second entry gives
    // "data row 2".
    QTest::newRow("257 cells in a data row") << QStringList{"h"} << Table{{"a"}, QStringList(257, "x")} << "data row 2";
    QTest::newRow("header text too long") << QStringList{repeat(u"a", XLS_MAX_CELL_TEXT + 1)} << Table{} << "32767";
    QTest::newRow("cell text too long")
        << QStringList{"h"} << Table{{"a", repeat(u"😀", XLS_MAX_CELL_TEXT / 2 + 1)}} << "data row 1, column 2";
    QTest::newRow("65536 data rows") << QStringList{"h"} << Table(XLS_MAX_DATA_ROWS + 1) << "65535";
}

void TestXlsWriter::refusesTablesThatDoNotFit()
{
    QFETCH(QStringList, headers);
    QFETCH(Table, rows);
    QFETCH(QString, mentions);
    const QString path = dir_.filePath("refused.xls");
    QFile existing(path);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old content");
    existing.close();
    try {
        export_xls(path, headers, rows);
        QFAIL("the table was accepted");
    } catch (const XlsError& e) {
        QVERIFY2(QString(e.what()).contains(mentions), e.what());
    }
    QVERIFY(existing.open(QIODevice::ReadOnly));
    // A refused table leaves the file already at the path untouched.
    QCOMPARE(existing.readAll(), QByteArray("old content"));
    existing.close();
    QVERIFY(existing.remove());
}

void TestXlsWriter::unwritablePath_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("missing folder") << "no/such/folder/book.xls";
    QTest::newRow("path is a folder") << "folder";
    QTest::newRow("path below a file") << "plain/book.xls";
}

void TestXlsWriter::unwritablePath()
{
    QFETCH(QString, relative);
    // Runs for every data row; mkpath succeeds when the folder already exists.
    QVERIFY(QDir(dir_.path()).mkpath("folder"));
    QFile plain(dir_.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString path = dir_.filePath(relative);
    try {
        export_xls(path, {"h"}, {{"v"}});
        QFAIL("writing succeeded");
    } catch (const XlsError& e) {
        // The error names the path that could not be written.
        QVERIFY2(QString(e.what()).contains(path), e.what());
    }
    QVERIFY(QFileInfo(dir_.filePath("folder")).isDir());
    // Failure must leave both the folder and the empty file as they were.
    QCOMPARE(QFileInfo(dir_.filePath("plain")).size(), 0);
}

void TestXlsWriter::replacesExistingFile()
{
    const QString path = dir_.filePath("replaced.xls");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old file is far larger than the new workbook, so any bytes left over would show in the
    // read back.
    old.write(QByteArray(100000, 'x'));
    old.close();
    export_xls(path, {"Measured Value(μm)"}, {{"1.5"}});
    const ReadBack book = test::read_xls(path);
    QCOMPARE(book.values, (Table{{"Measured Value(μm)"}, {"1.5"}}));
}

void TestXlsWriter::container_data()
{
    // Sizes at the container's edges: a partly used last sector, the allocation table
    // growing by a sector, and its list outgrowing the header's 109 slots into one and
    // then two extension sectors.
    QTest::addColumn<qsizetype>("size");
    // A 512-byte table sector holds 128 entries, which covers the stream, the table itself and one
    // directory sector. With 126 stream sectors, 126 + 1 + 1 = 128 fill it. The header's 109 slots
    // list tables for 109 × 128 = 13952 sectors: 109 for the table, 1 directory, 13842 for the
    // stream. At 30000 sectors, 237 table sectors are needed, and their 128 slots beyond the
    // header overflow one 127-entry extension sector.
    constexpr qsizetype sector = 512;
    QTest::newRow("smallest regular stream") << qsizetype(4096);
    QTest::newRow("last sector part used") << qsizetype(4097);
    QTest::newRow("one table sector full") << 126 * sector;
    QTest::newRow("second table sector") << 126 * sector + 1;
    QTest::newRow("header lists the whole table") << 13842 * sector;
    QTest::newRow("first extension sector") << 13842 * sector + 1;
    QTest::newRow("second extension sector") << 30000 * sector;
}

void TestXlsWriter::container()
{
    QFETCH(qsizetype, size);
    QByteArray stream(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        stream[i] = char((i * 7 + i / 512) & 0xFF); // a misplaced sector shows
    const QByteArray file = compound_file(QStringLiteral("Workbook"), stream);
    // The container is always a whole number of 512-byte sectors.
    QCOMPARE(file.size() % 512, 0);

    const QString path = dir_.filePath(QStringLiteral("container%1.bin").arg(++files_));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(file), file.size());
    out.close();
    const test::CompoundReadBack back = test::read_compound(path, QStringLiteral("Workbook"));
    QVERIFY2(back.sound(), qPrintable(back.log.left(2000)));
    QVERIFY(back.stream == stream);
    // Every sector must belong to the stream, the table or the directory, and be marked as such.
    QCOMPARE(back.unaccounted, QList<int>());
    QCOMPARE(back.mismarked, QList<int>());
}

void TestXlsWriter::containerRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qsizetype>("size");
    // One byte under 4096 would belong in the mini stream, so it is refused.
    QTest::newRow("mini stream size") << QStringLiteral("Workbook") << qsizetype(4095);
    QTest::newRow("no name") << QString() << qsizetype(4096);
    // A directory entry name holds at most 31 UTF-16 units.
    QTest::newRow("name over 31 units") << QString(32, u'x') << qsizetype(4096);
}

void TestXlsWriter::containerRefuses()
{
    QFETCH(QString, name);
    QFETCH(qsizetype, size);
    QVERIFY_THROWS_EXCEPTION(CompoundFileError, compound_file(name, QByteArray(size, 'a')));
}

void TestXlsWriter::furtherSheets()
{
    const QStringList headers{"测量值(μm)", "基材", "是否合格"};
    const Table rows{{"262.0", "铁", "合格"}, {"190.0", "铁", "不合格"}, {"245.5", "非铁", "合格"}};
    // The plan's sheet shares texts with the first ("合格") and has its own; a third sheet
    // long enough to need blocks of its own.
    const QList<XlsSheet> more{
        {"检验计划", {"项目", "值"}, {{"验收标准", "ISO 19840"}, {"结论", "合格"}, {"排除", "probe slipped"}}},
        {"Spots", {"Spot", "Mean"}, Table(40, {"S", "101.0"})},
    };
    const QString path = dir_.filePath(QStringLiteral("sheets.xls"));
    export_xls(path, headers, rows, more);
    const ReadBack book = test::read_xls(path);
    QVERIFY2(book.sound(), qPrintable(book.log));
    // Sheets keep the order given: the main one first, then the further sheets.
    QCOMPARE(book.sheets, (QStringList{"Sheet1", "检验计划", "Spots"}));
    QCOMPARE(book.values, sheet_rows(headers, rows));
    QCOMPARE(book.further.size(), 2);
    QCOMPARE(book.further[0], sheet_rows(more[0].headers, more[0].rows));
    QCOMPARE(book.further[1], sheet_rows(more[1].headers, more[1].rows));

    // The first sheet's own records are those of the workbook without further sheets; only the
    // positions its INDEX gives, counted from the stream's start, move with the longer globals.
    const QByteArray alone = biff_workbook(headers, rows);
    const QByteArray with = biff_workbook(headers, rows, more);
    const QList<quint32> alone_at = sheet_offsets(alone);
    const QList<quint32> with_at = sheet_offsets(with);
    QCOMPARE(alone_at.size(), 1);
    QCOMPARE(with_at.size(), 3);
    const QByteArray first_alone = alone.mid(alone_at[0]);
    // With only the INDEX positions made relative to each sheet's start, the first sheet's bytes
    // must be identical with and without further sheets.
    QCOMPARE(relative_index(with.mid(with_at[0], with_at[1] - with_at[0]), with_at[0]),
             relative_index(first_alone, alone_at[0]));
    QVERIFY(with.mid(with_at[0], with_at[1] - with_at[0]) != first_alone); // the positions did move
    // No further sheets: the very bytes of before.
    QCOMPARE(biff_workbook(headers, rows, {}), alone);
}

void TestXlsWriter::furtherSheetsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("a slash") << QStringLiteral("Plan/1");
    QTest::newRow("a bracket") << QStringLiteral("[Plan]");
    QTest::newRow("32 characters") << QString(32, QLatin1Char('p'));
    // Sheet names are compared without case, so "SHEET1" clashes with the main sheet.
    QTest::newRow("the first sheet's name") << QStringLiteral("SHEET1");
}

void TestXlsWriter::furtherSheetsRefused()
{
    QFETCH(QString, name);
    const QString path = dir_.filePath(QStringLiteral("refused.xls"));
    QVERIFY_THROWS_EXCEPTION(XlsError, export_xls(path, {"h"}, {{"v"}}, {{name, {"a"}, {{"b"}}}}));
    // A refused sheet name stops the export before any file is created.
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestXlsWriter)
#include "tst_xls_writer.moc"
