// Figures for the largest import batch (one .xls sheet's worth of values) and for reading
// one named set's values back out of it. Prints elapsed time and peak resident memory.

#include "config/paths.h"
#include "core/record_database.h"
#include "core/value_text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <ctime>

using namespace orvalis;

namespace {

constexpr int ROWS = 65535;

// Returns the text after "VmHWM:" with its spaces trimmed, the process's peak resident memory as
// the kernel reports it. It returns "unknown" when /proc/self/status cannot be opened or has no
// such line, for example off Linux.
QString peak_rss()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("unknown");
    QTextStream in(&status);
    // readLine gives a null string only at the end of the stream; a blank line is empty but not
    // null, so the loop reads on past it.
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
        if (line.startsWith(QLatin1String("VmHWM:")))
            return line.mid(6).trimmed();
    }
    return QStringLiteral("unknown");
}

// The machine is shared: CPU time beside wall time tells waiting apart from work.
class Stopwatch {
public:
    // Both clocks restart together, and report measures from the latest start. Calling start just
    // before each timed call keeps the building of rows out of the figures.
    void start()
    {
        wall_.start();
        cpu_ = std::clock();
    }
    void report(const char* what, qsizetype rows) const
    {
        // Multiplying the tick difference by 1000 before dividing by CLOCKS_PER_SEC keeps
        // sub-second CPU time from truncating to zero.
        const long long cpu_ms = static_cast<long long>((std::clock() - cpu_) * 1000 / CLOCKS_PER_SEC);
        // Peak RSS is a high-water mark, so each report shows the largest figure so far, never
        // just this phase's.
        std::printf("%-50s %5lld ms (CPU %5lld ms)  %6lld rows  peak RSS %s\n", what,
                    static_cast<long long>(wall_.elapsed()), cpu_ms, static_cast<long long>(rows),
                    qPrintable(peak_rss()));
    }

private:
    QElapsedTimer wall_;
    std::clock_t cpu_ = 0;
};

// Every row's name is i % names, so with names = 1 all 65,535 rows fall under "Sample0". The
// values repeat every 5000 rows, rising from 20.0 to 20 + 4999 × 0.013 = 84.987; for example, i =
// 5001 gives 20.013.
QList<DataRow> hardness_rows(int names)
{
    QList<DataRow> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        const float value = 20.0f + float(i % 5000) * 0.013f;
        rows.append({QStringLiteral("Data%1240611101010").arg(i), QStringLiteral("Sample%1").arg(i % names),
                     hardness_value_text(double(value)), QStringLiteral("3")});
    }
    return rows;
}

// Values run from 500 to 20,499; i = 1 gives 1000 + 37 − 500 = 537. With 16 names, 65,535 = 16 ×
// 4095 + 15, so "Group0" to "Group14" hold 4096 rows each and "Group15" holds 4095.
QList<DataRow> coating_rows(int names)
{
    QList<DataRow> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        rows.append({QStringLiteral("Data%1240611101010").arg(i), QStringLiteral("Group%1").arg(i % names),
                     QString::number(1000 + (i * 37) % 20000 - 500), QStringLiteral("1")});
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The folder and everything written into it are removed when dir is destroyed at the end of
    // main.
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    set_app_dir_override(dir.path());
    std::printf("start: peak RSS %s\n", qPrintable(peak_rss()));

    Stopwatch timer;
    {
        // Each database lives in its own block, so it is destroyed before the next one opens and
        // before the override is cleared.
        RecordDatabase db(QStringLiteral("1001"), Workflow::Hardness);
        const QList<DataRow> rows = hardness_rows(1);
        timer.start();
        db.insert_data2_many(rows);
        timer.report("hardness: insert one batch", rows.size());
        timer.start();
        const QList<DataRow> back = db.data_mode2(QStringLiteral("Sample0"));
        timer.report("hardness: read the one name holding every row", back.size());
    }
    {
        RecordDatabase db(QStringLiteral("1002"), Workflow::Coating);
        const QList<DataRow> rows = coating_rows(16);
        timer.start();
        db.insert_data1_many(rows);
        timer.report("coating: insert one batch (16 names)", rows.size());
        timer.start();
        const QList<DataRow> back = db.data_mode1(QStringLiteral("Group5"));
        timer.report("coating: read one name of 16", back.size());
    }
    // Cleared while dir still exists, so nothing is left pointing at a removed folder.
    set_app_dir_override(QString());
    return 0;
}
