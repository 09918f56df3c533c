/*
 * Data-driven Qt tests for three naming rules: new_id, which joins a prefix, a number and a
 * timestamp; check_name, which reports a proposed name as empty, taken or acceptable against the
 * names in use; and the NAME_PATTERN regular expression as a line-edit validator would apply it.
 * Each _data method fills a table of named rows, and QtTest runs the matching test slot once per
 * row, reading that row's columns with QFETCH.
 */
#include "core/named_set_rules.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QtTest>

using namespace orvalis;

// NameProblem has to be registered as a metatype before it can be a QTest column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(NameProblem)

class TstNamedSetRules : public QObject {
    Q_OBJECT

private slots:
    void new_id_data();
    void new_id();
    void check_name_data();
    void check_name();
    void name_pattern_data();
    void name_pattern();
};

void TstNamedSetRules::new_id_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    const auto at = [](int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); };
    // The expected id is the prefix, the plain number, and then the time as two-digit year, month,
    // day, hour, minute and second: "Group" + "3" + "24" "06" "11" "14" "25" "01".
    QTest::newRow("third group") << "Group" << qint64(3) << at(2024, 6, 11, 14, 25, 1) << "Group3240611142501";
    QTest::newRow("sample, afternoon hour in 24 h") << "Sample" << qint64(12) << at(2031, 12, 31, 23, 59, 59)
                                                   << "Sample12311231235959";
    QTest::newRow("midnight, year 2000") << "Data" << qint64(1) << at(2000, 1, 1, 0, 0, 0) << "Data1000101000000";
    // The number is not padded, but each time field keeps its leading zero: 100 followed by "09"
    // "02" "03" "04" "05" "06".
    QTest::newRow("number without leading zeros") << "Group" << qint64(100) << at(2009, 2, 3, 4, 5, 6)
                                                  << "Group100090203040506";
    QTest::newRow("large number") << "Data" << qint64(240000) << at(2024, 1, 31, 9, 8, 7) << "Data240000240131090807";
}

void TstNamedSetRules::new_id()
{
    QFETCH(QString, prefix);
    QFETCH(qint64, number);
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    QCOMPARE(orvalis::new_id(prefix, number, time), expected);
}

void TstNamedSetRules::check_name_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<NameProblem>("expected");
    // Names match exactly, with no case folding and no trimming, so "alpha", "pad" and "Alpha "
    // below are all free.
    const QStringList in_use{"Alpha", "beta 2", " pad"};
    QTest::newRow("empty") << "" << in_use << NameProblem::Empty;
    QTest::newRow("empty, no names") << "" << QStringList() << NameProblem::Empty;
    QTest::newRow("taken") << "Alpha" << in_use << NameProblem::Taken;
    QTest::newRow("taken, with its space") << " pad" << in_use << NameProblem::Taken;
    QTest::newRow("other letter case") << "alpha" << in_use << NameProblem::None;
    QTest::newRow("without the leading space") << "pad" << in_use << NameProblem::None;
    QTest::newRow("with a trailing space") << "Alpha " << in_use << NameProblem::None;
    // Only the zero-length string counts as Empty; a name made only of blanks passes this check.
    QTest::newRow("spaces only") << "   " << in_use << NameProblem::None;
    QTest::newRow("new") << "Gamma" << in_use << NameProblem::None;
    // A name that appears twice in the list is still just Taken.
    QTest::newRow("twice in the list") << "x" << QStringList{"x", "x"} << NameProblem::Taken;
}

void TstNamedSetRules::check_name()
{
    QFETCH(QString, name);
    QFETCH(QStringList, names);
    QFETCH(NameProblem, expected);
    QCOMPARE(orvalis::check_name(name, names), expected);
}

void TstNamedSetRules::name_pattern_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("letters and digits") << "Group A1" << true;
    QTest::newRow("hyphen and underscore") << "a-b_c" << true;
    QTest::newRow("hyphen first") << "-x" << true;
    // A lone space is accepted, so the pattern does not require a letter or digit.
    QTest::newRow("space only") << " " << true;
    QTest::newRow("point") << "a.b" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("comma") << "a,b" << false;
    // Non-ASCII letters and digits are rejected, as are tabs and punctuation other than hyphen and
    // underscore.
    QTest::newRow("Chinese") << QString::fromUtf8("组一") << false;
    QTest::newRow("accented letter") << QString::fromUtf8("é") << false;
    QTest::newRow("full-width digit") << QString::fromUtf8("１") << false;
    QTest::newRow("tab") << "a\tb" << false;
}

void TstNamedSetRules::name_pattern()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QRegularExpressionValidator validator{QRegularExpression(NAME_PATTERN)};
    // validate takes the text and the cursor by reference; placing the cursor at the end simulates
    // typing the whole text, and any state other than Acceptable counts as refused.
    int position = int(text.size());
    QCOMPARE(validator.validate(text, position) == QValidator::Acceptable, accepted);
}

// None of these rules needs a QApplication, so the appless main is enough.
QTEST_APPLESS_MAIN(TstNamedSetRules)
#include "tst_named_set_rules.moc"
