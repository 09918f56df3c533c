// Tab- and comma-separated text read back by an independent reader (Python's csv module):
// quotes, separators, line breaks, CJK and empty fields come back as they went in.
#include "independent_readers.h"

#include "core/delimited_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace orvalis;
using namespace orvalis::test;

namespace {

// These rows hold the separators themselves, quotes, CR, LF and CRLF inside fields, a tab, a
// full-width comma, outer blanks, a formula-like =1+1 and a row of only empty fields.
const QList<QStringList> AWKWARD = {
    {"45.5", "HRC", "合格"},
    {"a,b", "say \"hi\"", ""},
    {"", "", ""},
    {"line\nbreak", "cr\r\nlf", "tab\there"},
    {"中文，全角", " leading and trailing ", "\"\""},
    {"=1+1", "-2.5", "不合格"},
};

} // namespace

class TestDelimitedText : public QObject {
    Q_OBJECT
private slots:
    void readBackByAnIndependentReader_data();
    void readBackByAnIndependentReader();
    void plainFieldsAreNotQuoted();
    void csvFileHasByteOrderMarkAndCrLf();
    void unwritableFileIsRefusedAndTheOldOneKept();
};

void TestDelimitedText::readBackByAnIndependentReader_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::newRow("tab") << QChar('\t');
    QTest::newRow("comma") << QChar(',');
}

void TestDelimitedText::readBackByAnIndependentReader()
{
    QFETCH(QChar, separator);
    QString error;
    // The reader gets the same separator, and any parse problem lands in error, which is checked
    // before the rows.
    const QList<QStringList> back = read_delimited(delimited_text(AWKWARD, separator).toUtf8(), char(separator.unicode()), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(back, AWKWARD);
}

void TestDelimitedText::plainFieldsAreNotQuoted()
{
    // A spreadsheet pasting the text reads numbers as numbers: no quotes where none are needed.
    QCOMPARE(delimited_text({{"45.5", "HRC", "合格"}, {"", "铁", "NG"}}, '\t'),
             QStringLiteral("45.5\tHRC\t合格\r\n\t铁\tNG\r\n"));
    // A field is quoted only for the separator in use: a tab needs no quotes in comma text but
    // does in tab text. An inner quote is doubled inside the quotes.
    QCOMPARE(delimited_field("a\tb", ','), QStringLiteral("a\tb"));
    QCOMPARE(delimited_field("a\tb", '\t'), QStringLiteral("\"a\tb\""));
    QCOMPARE(delimited_field("x\"y", ','), QStringLiteral("\"x\"\"y\""));
}

void TestDelimitedText::csvFileHasByteOrderMarkAndCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data.csv");
    const QStringList headers{"测量值(μm)", "基体", "判定"};
    export_csv(path, headers, AWKWARD);
    const QByteArray bytes = file_bytes(path);
    // A UTF-8 byte order mark comes first, then the header row joined by commas and ended by CRLF.
    // The last row also ends with CRLF, and =1+1 is written as it is.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.mid(3).startsWith(headers.join(',').toUtf8() + "\r\n"));
    QVERIFY(bytes.endsWith(QString("=1+1,-2.5,不合格\r\n").toUtf8()));
    QString error;
    QList<QStringList> expected{headers};
    expected += AWKWARD;
    QCOMPARE(read_delimited(bytes, ',', &error), expected);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestDelimitedText::unwritableFileIsRefusedAndTheOldOneKept()
{
    QTemporaryDir dir;
    // A missing folder makes the export throw CsvError and leaves no file behind.
    QVERIFY_THROWS_EXCEPTION(CsvError, export_csv(dir.filePath("missing/data.csv"), {"a"}, {{"1"}}));
    QVERIFY(!QFileInfo::exists(dir.filePath("missing/data.csv")));

    // A folder where the file should be: the folder stays.
    QVERIFY(QDir(dir.path()).mkdir("taken.csv"));
    QVERIFY_THROWS_EXCEPTION(CsvError, export_csv(dir.filePath("taken.csv"), {"a"}, {{"1"}}));
    QVERIFY(QFileInfo(dir.filePath("taken.csv")).isDir());
}

// Creates a QCoreApplication without a GUI before running the slots.
QTEST_GUILESS_MAIN(TestDelimitedText)
#include "tst_delimited_text.moc"
