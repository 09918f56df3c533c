// Writes a full sheet (65,535 data rows, three columns, as the export produces them)
// and prints the time taken and the process's peak resident memory.

#include "bench_figures.h"
#include "core/xls_writer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using orvalis::bench::peak_rss;

// Fills the whole table before taking the first peak-memory reading, so that reading covers the
// table alone and only the second one can include the export. It then times a single export_xls
// call into a temporary folder. A missing folder or a thrown export ends the run with exit code 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QStringList headers{QStringLiteral("测量值(μm)"), QStringLiteral("基材"), QStringLiteral("是否合格")};
    QList<QStringList> rows;
    rows.reserve(orvalis::XLS_MAX_DATA_ROWS);
    // Each row cycles its value through tenths: row 25000 gives 25000 % 20000 = 5000, so 500.0 +
    // 0.1 = "500.1". The substrate alternates with odd and even rows, and every seventh row,
    // starting at row 0, gets the second pass text.
    for (qsizetype i = 0; i < orvalis::XLS_MAX_DATA_ROWS; ++i)
        rows << QStringList{QString::number(double(i % 20000) / 10.0 + 0.1, 'f', 1),
                            i % 2 ? QStringLiteral("铁") : QStringLiteral("非铁"),
                            i % 7 ? QStringLiteral("合格") : QStringLiteral("不合格")};
    // This is a high-water mark, so the later reading can never be lower.
    const QString rss_before = peak_rss();

    const QString path = dir.filePath(QStringLiteral("bench.xls"));
    QElapsedTimer timer;
    timer.start();
    try {
        orvalis::export_xls(path, headers, rows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export failed: %s\n", e.what());
        return 1;
    }
    // The reading is taken before QFileInfo queries the size, so the timing covers only the
    // export.
    const qint64 elapsed = timer.elapsed();
    std::printf("rows: %lld, file: %lld bytes\n", static_cast<long long>(rows.size()),
                static_cast<long long>(QFileInfo(path).size()));
    std::printf("export_xls: %lld ms\n", static_cast<long long>(elapsed));
    std::printf("peak RSS (VmHWM): %s with the table built, %s after the export\n", qPrintable(rss_before),
                qPrintable(peak_rss()));
    return 0;
}
