/*
 * Runs outside programs as readers and parses what they print. `run` starts a process, feeds it
 * the input, and returns standard output only on a normal zero exit. `read_delimited` passes the
 * bytes to an inline Python script that prints the csv rows as JSON. `read_pdf` takes the page
 * count from pdfinfo and the text from pdftotext. `read_pdf_words` scans pdftotext's bounding-box
 * HTML with one regular expression.
 */
#include "independent_readers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace orvalis::test {

namespace {

// Two minutes, used for both the start and the finish wait.
constexpr int RUN_MS = 120000;

// Runs a program to its end; its standard output, or empty with `error` set.
QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input, QString* error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(RUN_MS)) {
        *error = program + QStringLiteral(" did not start");
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    // A crash, a non-zero exit or running past the time-out all count as failure. The output is
    // then dropped and standard error goes into `error`.
    if (!process.waitForFinished(RUN_MS) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAllStandardError());
        return {};
    }
    *error += QString::fromUtf8(process.readAllStandardError());
    return process.readAllStandardOutput();
}

} // namespace

QList<QStringList> read_delimited(const QByteArray& bytes, char delimiter, QString* error)
{
    // newline='' keeps quoted line breaks for the reader, as the csv module asks.
    static const QString script = QStringLiteral(
        "import csv, io, json, sys\n"
        "text = sys.stdin.buffer.read().decode('utf-8-sig')\n"
        "rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=sys.argv[1], strict=True))\n"
        "sys.stdout.write(json.dumps(rows))\n");
    QString problem;
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    const QByteArray out = python.isEmpty()
        ? QByteArray()
        : run(python, {QStringLiteral("-c"), script, QString(QLatin1Char(delimiter))}, bytes, &problem);
    if (python.isEmpty())
        problem = QStringLiteral("no python3");
    QList<QStringList> rows;
    // Empty or unparsable output gives a document whose array is empty, so a failed or skipped run
    // yields no rows.
    for (const QJsonValue& row : QJsonDocument::fromJson(out).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        rows << cells;
    }
    // `problem` is copied out only when the caller passed somewhere to put it.
    if (error)
        *error = problem;
    return rows;
}

QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool have_poppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

PdfReadBack read_pdf(const QString& path)
{
    PdfReadBack result;
    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {path}, {}, &result.log));
    // Multiline mode lets ^ and $ match each line of pdfinfo's report. A line "Pages:   3" gives
    // 3; no match leaves `pages` at 0.
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)\\s*$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    if (pages.hasMatch())
        result.pages = pages.captured(1).toInt();
    // The text exactly as poppler reads it: no normalisation, so a character that reads back
    // as a look-alike (a Kangxi radical for an ideograph) is seen as the fault it is.
    result.text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                                      path, QStringLiteral("-")},
                                        {}, &result.log));
    return result;
}

QList<PdfWord> read_pdf_words(const QString& path, QString* error)
{
    QString log;
    const QString html = QString::fromUtf8(run(QStringLiteral("pdftotext"),
                                               {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                path, QStringLiteral("-")},
                                               {}, &log));
    // `error` receives whatever `run` logged, which on success may still hold pdftotext's
    // warnings, so a non-empty `error` alone does not mean failure.
    if (error)
        *error = log;
    // One alternation matches either a page opening or a whole word element. Because `page` starts
    // at -1 and each page tag increments it first, the words of the first page get 0.
    static const QRegularExpression tag(QStringLiteral(
        "<page\\b|<word xMin=\"([-\\d.]+)\" yMin=\"([-\\d.]+)\" xMax=\"([-\\d.]+)\" yMax=\"([-\\d.]+)\">([^<]*)</word>"));
    QList<PdfWord> words;
    int page = -1;
    for (const QRegularExpressionMatch& match : tag.globalMatch(html)) {
        if (match.captured(0).startsWith(QStringLiteral("<page"))) {
            ++page;
            continue;
        }
        QString text = match.captured(5);
        // The "&amp;" replacement runs last, so "&amp;lt;" becomes "&lt;" and not "<".
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        // The box spans the corner points (xMin, yMin) to (xMax, yMax).
        const QRectF box(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
                         QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
        words.append({page, box, text});
    }
    return words;
}

} // namespace orvalis::test
