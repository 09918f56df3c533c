/*
 * Runs Python reader scripts as child processes and turns their JSON output into the read-back
 * structs. The interpreter is probed once for xlrd and cached. Each reader writes the raw stream
 * to a file beside the input, which is read and then deleted. A process that fails to start,
 * crashes, times out or exits non-zero leaves only a "reader failed" log, so sound() is false.
 */
#include "xls_read_back.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace orvalis::test {

namespace {

// A missing or non-array value gives an empty list, and a cell that is not a number becomes 0
// through toInt.
QList<QList<int>> numbers_of(const QJsonValue& rows)
{
    QList<QList<int>> out;
    for (const QJsonValue row : rows.toArray()) {
        QList<int> line;
        for (const QJsonValue v : row.toArray())
            line << v.toInt();
        out << line;
    }
    return out;
}

} // namespace

QString python_with_xlrd()
{
    // Static local: the probe runs once per process, and an empty result is cached too, so an
    // interpreter installed later is not seen.
    static const QString found = [] {
        for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
            QProcess probe;
            probe.start(candidate, {"-c", "import xlrd"});
            // A failed start, a crash, a 30-second time-out or a non-zero exit from the import
            // moves on to the next candidate.
            if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
                return candidate;
        }
        return QString();
    }();
    return found;
}

namespace {

QString reader_script(const QString& name)
{
    // The environment variable takes precedence; otherwise the path is relative to this source
    // file as named at compile time.
    const QString source = qEnvironmentVariable("ORVALIS_SOURCE_DIR");
    if (!source.isEmpty())
        return source + QStringLiteral("/tests/core/") + name;
    // Run by hand from the build folder: beside this file's own sources.
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../core/") + name);
}

QList<int> ints_of(const QJsonValue& list)
{
    QList<int> out;
    for (const QJsonValue v : list.toArray())
        out << v.toInt();
    return out;
}

} // namespace

QString xls_reader_script()
{
    return reader_script(QStringLiteral("read_xls.py"));
}

CompoundReadBack read_compound(const QString& path, const QString& stream_name)
{
    CompoundReadBack result;
    // The stream goes to a side file such as out.xls.stream and is removed after reading.
    const QString stream_path = path + ".stream";
    QProcess reader;
    reader.start(python_with_xlrd(), {reader_script(QStringLiteral("read_compound.py")), path, stream_name, stream_path});
    // Four minutes at most; on failure both output channels go into the log, where read_xls keeps
    // only standard error.
    if (!reader.waitForFinished(240000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        result.log = "reader failed: " + QString::fromUtf8(reader.readAllStandardOutput() + reader.readAllStandardError());
        return result;
    }
    // Malformed JSON gives an empty object, so the log and both lists stay empty.
    const QJsonObject json = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    result.log = json["log"].toString();
    result.unaccounted = ints_of(json["unaccounted"]);
    result.mismarked = ints_of(json["mismarked"]);
    QFile stream(stream_path);
    if (stream.open(QIODevice::ReadOnly))
        result.stream = stream.readAll();
    QFile::remove(stream_path);
    return result;
}

XlsReadBack read_xls(const QString& path)
{
    XlsReadBack result;
    const QString stream_path = path + ".stream";
    QProcess reader;
    reader.start(python_with_xlrd(), {xls_reader_script(), path, stream_path});
    if (!reader.waitForFinished(240000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
        result.log = "reader failed: " + QString::fromUtf8(reader.readAllStandardError());
        return result;
    }
    const QJsonObject json = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    for (const QJsonValue v : json["sheets"].toArray())
        result.sheets << v.toString();
    // A cell that is not a JSON string becomes the "<not text>" marker, so numbers are never
    // mistaken for text.
    const auto cells_of = [](const QJsonValue& sheet) {
        QList<QStringList> rows;
        for (const QJsonValue row : sheet.toArray()) {
            QStringList line;
            for (const QJsonValue v : row.toArray())
                line << (v.isString() ? v.toString() : QStringLiteral("<not text>"));
            rows << line;
        }
        return rows;
    };
    result.values = cells_of(json["values"]);
    for (const QJsonValue sheet : json["further"].toArray())
        result.further << cells_of(sheet);
    result.types = numbers_of(json["types"]);
    result.aligns = numbers_of(json["aligns"]);
    result.log = json["log"].toString();
    // Anything other than BIFF 80 with code page 1200 appends a "***" note to the log, which makes
    // sound() false.
    if (json["biff"].toInt() != 80 || json["codepage"].toInt() != 1200)
        result.log += QStringLiteral("*** BIFF %1, code page %2").arg(json["biff"].toInt()).arg(json["codepage"].toInt());
    QFile stream(stream_path);
    if (stream.open(QIODevice::ReadOnly))
        result.stream = stream.readAll();
    QFile::remove(stream_path);
    return result;
}

} // namespace orvalis::test
