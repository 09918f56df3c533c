// Live intake with a full table: 65,535 values of the current group already shown (one .xls
// sheet's worth). For one live value, the page's handling from the frame to the value stored,
// its row shown, the statistics and the count updated (goal: 20 ms or less); the same with the
// live reader's poll in front (push to shown); and a chunk of 100 frames, all stored.
// Offscreen, USB at full speed; prints each figure.

#include "config/catalogue.h"
#include "config/paths.h"
#include "core/record_database.h"
#include "sim/absent_backends.h"
#include "sim/fake_hid_backend.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/views.h"
#include "app/window_environment.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvalis;
using namespace orvalis::bench;

namespace {

constexpr int ROWS = 65535;
constexpr int RUNS = 25;
constexpr std::uint32_t SERIAL = 27182;

int stored_rows(MainWindow& window)
{
    return window.page->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"))->rowCount();
}

} // namespace

int main(int argc, char** argv)
{
    WindowBench bench(argc, argv);
    seed_coating_group(SERIAL, ROWS, [](int i) { return 1000 + (i * 37) % 20000 - 500; });

    const auto instrument = coating_instrument(SERIAL, false);
    set_window_environment({std::make_shared<FakeHidBackend>(instrument), std::make_shared<AbsentSerialBackend>(), CentralSettings{}});
    MainWindow window;
    window.show();
    QElapsedTimer clock;
    clock.start();
    if (!wait_for([&] { return window.is_connected() && !window.session().busy() && stored_rows(window) == ROWS; }, 120000)) {
        std::printf("the window did not connect and show %d rows\n", ROWS);
        return 1;
    }
    std::printf("connected with %d rows shown after %.0f ms\n", ROWS, ms_since(clock));
    wait_ms(300);

    QList<double> handling;
    for (int run = 0; run < RUNS; ++run) {
        const QByteArray frame = InstrumentModel::live_coating(500 + run, 1);
        const int before = stored_rows(window);
        clock.start();
        window.page->receive_live(frame);
        handling << ms_since(clock);
        if (stored_rows(window) != before + 1)
            std::printf("run %d: the value was not shown\n", run + 1);
    }
    std::printf("one value at %d+ rows, frame to stored, shown, statistics and count: median %.2f ms, max %.2f ms "
                "(goal <= 20 ms)\n",
                ROWS, median(handling), maximum(handling));

    // The same work in its parts: where the time of one value goes.
    {
        FirstPage& page = *window.page;
        const QString group = QStringLiteral("A");
        QList<double> store, show, figures, count;
        for (int run = 0; run < RUNS; ++run) {
            DataRow row{QStringLiteral("Data%1part").arg(run), group, QString::number(400 + run), QStringLiteral("1")};
            clock.start();
            page.book.store_value(row, page._lower(), page._upper());
            store << ms_since(clock);
            clock.start();
            page._insert_data();
            show << ms_since(clock);
            clock.start();
            page._calculate_statistics();
            figures << ms_since(clock);
            clock.start();
            page._increment_named_count(group, Workflow::Coating);
            count << ms_since(clock);
        }
        std::printf("  part: store the value with its count (one commit) median %.2f ms\n", median(store));
        std::printf("  part: append the row with its statistics          median %.2f ms\n", median(show));
        std::printf("  part: statistics alone                            median %.2f ms\n", median(figures));
        std::printf("  part: count the value in the group table          median %.2f ms\n", median(count));
    }

    QList<double> polled;
    for (int run = 0; run < RUNS; ++run) {
        const int before = stored_rows(window);
        clock.start();
        instrument->push_coating(600 + run, 2);
        wait_for([&] { return stored_rows(window) == before + 1; }, 5000);
        polled << ms_since(clock);
        wait_ms(37 * (run % 3)); // at different points of the reader's poll cycle
    }
    std::printf("one value through the live reader, pushed to shown: median %.1f ms, max %.1f ms\n", median(polled),
                maximum(polled));

    QByteArray burst;
    for (int i = 0; i < 100; ++i)
        burst += InstrumentModel::live_coating(700 + i, std::uint8_t(1 + i % 2));
    const int before = stored_rows(window);
    clock.start();
    window.page->receive_live(burst);
    const double burst_ms = ms_since(clock);
    const int added = stored_rows(window) - before;
    RecordDatabase check(QString::number(SERIAL), Workflow::Coating);
    const qsizetype in_file = check.data_mode1(QStringLiteral("A")).size();
    std::printf("a chunk of 100 frames: %d shown, %lld in the file, %.1f ms (%.2f ms per value)\n", added,
                static_cast<long long>(in_file), burst_ms, burst_ms / 100);

    // Under each rule of an inspection plan: the whole value as above, and the plan's part of
    // it (the verdict kept up to date, drawn in the panel), which must not grow with the table.
    FirstPage& page = *window.page;
    const int group = page.book.current();
    struct Rule {
        const char* name;
        InspectionPlan plan;
    };
    QList<Rule> rules;
    for (const AcceptanceRule rule :
         {AcceptanceRule::Iso19840, AcceptanceRule::Imo9010, AcceptanceRule::SspcPa2, AcceptanceRule::Custom}) {
        InspectionPlan plan;
        plan.acceptance.rule = rule;
        plan.acceptance.ndft = 100;
        plan.acceptance.minimum = 80;
        plan.acceptance.maximum = 2000;
        plan.acceptance.area = 500;
        plan.acceptance.typed_count = 70000;
        rules.append({rule == AcceptanceRule::Iso19840  ? "ISO 19840"
                      : rule == AcceptanceRule::Imo9010 ? "IMO 90/10"
                      : rule == AcceptanceRule::SspcPa2 ? "SSPC-PA 2"
                                                        : "custom X/Y",
                      plan});
    }
    for (const Rule& rule : rules) {
        clock.start();
        page.book.store_plan({group}, rule.plan);
        page._calculate_statistics();
        const double set_ms = ms_since(clock);
        QList<double> whole, verdict;
        for (int run = 0; run < RUNS; ++run) {
            clock.start();
            window.page->receive_live(InstrumentModel::live_coating(900 + run, 1));
            whole << ms_since(clock);
            clock.start();
            const AcceptanceResult result = page.book.acceptance();
            page._show_plan();
            verdict << ms_since(clock);
            if (result.taken < stored_rows(window) - 1)
                std::printf("  %s: only %d readings judged\n", rule.name, result.taken);
        }
        std::printf("under %s at %d+ rows: plan set and every row judged in %.0f ms; one value median %.2f ms, max "
                    "%.2f ms; its verdict and panel median %.3f ms, max %.3f ms (goal <= 5 ms)\n",
                    rule.name, ROWS, set_ms, median(whole), maximum(whole), median(verdict), maximum(verdict));
    }
    // The report of the whole group with the plan's pages (SSPC-PA 2: every spot and area listed).
    {
        page.book.store_plan({group}, rules[2].plan);
        page._calculate_statistics();
        QTemporaryDir dir;
        clock.start();
        const ReportContent content = page._report_content();
        const double content_ms = ms_since(clock);
        clock.start();
        const int pages = views().write_report_pdf(dir.filePath(QStringLiteral("plan.pdf")), content);
        std::printf("the plan's report of %d readings (%lld spots listed): %d pages, content %.0f ms, PDF %.0f ms "
                    "(goal <= 5 s in all)\n",
                    page.book.row_count(), static_cast<long long>(page.book.acceptance().spot_means.size()), pages,
                    content_ms, ms_since(clock));
    }
    window.close();
    return 0;
}
