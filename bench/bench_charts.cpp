// The charts, capability figures and report with a full group: 65,535 values of the current group
// shown, limits set so that some are NG, the chart panel shown. Prints:
//  - one live value, from the frame to the table, statistics, capability and both charts updated
//    and the window repainted (goal: 20 ms or less);
//  - one limit keystroke, re-judging every row and redrawing the charts (goal: 100 ms or less);
//  - the report of the 65,535 rows written to a PDF file (goal: 5 s or less).
// Offscreen, USB at full speed. --no-report leaves the report out (for profiling the rest).

#include "config/catalogue.h"
#include "core/record_database.h"
#include "sim/absent_backends.h"
#include "sim/fake_hid_backend.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "views/report.h"
#include "views/value_charts.h"
#include "app/window_environment.h"

#include "bench_figures.h"
#include "bench_support.h"

#include <QChartView>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <cstdio>

using namespace orvalis;
using namespace orvalis::bench;

namespace {

constexpr int ROWS = 65535;
constexpr int RUNS = 25;
constexpr std::uint32_t SERIAL = 31415;

QTableWidget* table_of(MainWindow& window)
{
    return window.page->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"));
}

// How many values the charts show.
qsizetype charted(MainWindow& window)
{
    return window.page->chart_panel->input().values.size();
}

void type_key(QLineEdit* edit, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(edit, &release);
}

} // namespace

int main(int argc, char** argv)
{
    WindowBench bench(argc, argv);
    // 50.0 to 69.9 μm, every 97th a stray 30 μm higher.
    seed_coating_group(SERIAL, ROWS, [](int i) { return 500 + (i * 37) % 200 + (i % 97 == 0 ? 300 : 0); });

    const auto instrument = coating_instrument(SERIAL, false);
    set_window_environment({std::make_shared<FakeHidBackend>(instrument), std::make_shared<AbsentSerialBackend>(), CentralSettings{}});
    MainWindow window;
    window.resize(1366, 740);
    window.show();
    QElapsedTimer clock;
    clock.start();
    if (!wait_for([&] { return window.is_connected() && !window.session().busy() && table_of(window)->rowCount() == ROWS; },
                  120000)) {
        std::printf("the window did not connect and show %d rows\n", ROWS);
        return 1;
    }
    std::printf("connected with %d rows shown after %.0f ms\n", ROWS, ms_since(clock));
    auto* lower = window.page->findChild<QLineEdit*>(QStringLiteral("lineEdit_lower1"));
    auto* upper = window.page->findChild<QLineEdit*>(QStringLiteral("lineEdit_upper1"));
    lower->setText(QStringLiteral("51"));
    upper->setText(QStringLiteral("69"));
    wait_ms(500);

    QList<double> handling;
    QList<double> whole;
    QList<double> whole_cpu;
    Stopwatch cpu;
    for (int run = 0; run < RUNS; ++run) {
        const QByteArray frame = InstrumentModel::live_coating(600 + run * 7, 1);
        const int before = table_of(window)->rowCount();
        clock.start();
        cpu.start();
        window.page->receive_live(frame);
        handling << ms_since(clock);
        // The charts' one redraw and the repaint run at the event loop's next turn.
        QCoreApplication::processEvents();
        whole << ms_since(clock);
        whole_cpu << double(cpu.cpu_ms());
        if (table_of(window)->rowCount() != before + 1 || charted(window) != before + 1)
            std::printf("run %d: the value or the charts were not updated\n", run + 1);
        wait_ms(20);
    }
    std::printf("one live value at %d+ rows: frame to table, statistics and capability %.2f ms (median), "
                "with both charts updated and the window repainted %.2f ms (median), %.2f ms (max) "
                "(goal <= 20 ms)\n",
                ROWS, median(handling), median(whole), maximum(whole));
    std::printf("  the same in CPU time: median %.0f ms (the machine is shared: wall time includes waiting)\n",
                median(whole_cpu));

    // Where the repaint goes: each widget painted on its own, a few times.
    const auto paint_ms = [&](QWidget* widget) {
        QList<double> runs;
        for (int k = 0; k < 9; ++k) {
            clock.start();
            widget->repaint();
            runs << ms_since(clock);
        }
        return median(runs);
    };
    std::printf("  one repaint of each: data table %.2f ms, run chart %.2f ms, histogram %.2f ms, "
                "statistics box %.2f ms\n",
                paint_ms(table_of(window)->viewport()),
                paint_ms(window.page->findChild<QChartView*>(QStringLiteral("chartView_run"))->viewport()),
                paint_ms(window.page->findChild<QChartView*>(QStringLiteral("chartView_histogram"))->viewport()),
                paint_ms(window.page->findChild<QWidget*>(QStringLiteral("groupBox_statisticalResults1"))));

    QList<double> keystrokes;
    QList<double> keystrokes_cpu;
    for (int run = 0; run < RUNS; ++run) {
        upper->setFocus();
        clock.start();
        cpu.start();
        if (run % 2 == 0)
            type_key(upper, Qt::Key_5, QStringLiteral("5"));
        else
            type_key(upper, Qt::Key_Backspace, QString());
        QCoreApplication::processEvents();
        keystrokes << ms_since(clock);
        keystrokes_cpu << double(cpu.cpu_ms());
        wait_ms(20);
    }
    std::printf("one limit keystroke, every row re-judged, capability and charts redrawn: median %.1f ms, "
                "max %.1f ms (goal <= 100 ms)\n",
                median(keystrokes), maximum(keystrokes));
    std::printf("  the same in CPU time: median %.0f ms\n", median(keystrokes_cpu));
    if (QCoreApplication::arguments().contains(QStringLiteral("--no-report"))) {
        window.close();
        return 0;
    }

    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("report.pdf"));
    Stopwatch watch;
    watch.start();
    const ReportContent content = window.page->_report_content();
    const long long gathered = watch.wall_ms();
    const int pages = write_report_pdf(path, content);
    std::printf("report of %lld rows to PDF: %lld ms wall, %lld ms CPU (content gathered in %lld ms), %d pages, "
                "%.1f MB (goal <= 5 s)\n",
                static_cast<long long>(content.rows.size()), watch.wall_ms(), watch.cpu_ms(), gathered, pages,
                double(QFileInfo(path).size()) / 1e6);
    std::printf("peak resident memory: %s\n", qPrintable(peak_rss()));
    window.close();
    return 0;
}
