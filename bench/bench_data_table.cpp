// The data table at one sheet's worth of values (65,535), on the real page in a shown window:
// loading a named set from the database with its statistics, deleting one value, one limit
// keystroke judging every row again, and exporting the table. Prints times and peak memory.
// Runs on the offscreen platform unless told otherwise (QT_QPA_PLATFORM).

#include "config/catalogue.h"
#include "config/paths.h"
#include "core/record_database.h"
#include "protocol/identity.h"
#include "sim/absent_backends.h"
#include "ui/first_page.h"
#include "ui/main_window.h"
#include "ui/startup.h"
#include "app/window_environment.h"
#include "bench_figures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>

using namespace orvalis;

namespace {

// Fills one coating group of 65,535 values straight into the page's database, then times, on a
// shown window, the page loading that group (whole and in its parts), deleting one value, judging
// every row again after one limit keystroke, and exporting to an .xls file. An Answerer watches
// for the page's modal dialogs and answers them so no step blocks, and its on_open hook starts or
// stops the timers that measure from a dialog's appearance. Each step's wall and CPU time is
// printed through report with current and peak resident memory. The window lives in its own scope,
// so it is gone before the environment and folder override are reset.
constexpr int ROWS = 65535;
// Installed in the catalogue as a coating device and given to the identity as meter_number, so
// initialize finds a model for it.
constexpr std::uint32_t COATING_MODEL = 1001;

// Times with the process's current and peak resident memory.
void report(const bench::Stopwatch& timer, const char* what)
{
    std::printf("%-58s %6lld ms (CPU %6lld ms)  RSS %s, peak %s\n", what, timer.wall_ms(), timer.cpu_ms(),
                qPrintable(bench::process_status("VmRSS:")), qPrintable(bench::peak_rss()));
    // Flushed so each figure shows at once, before the next long step starts.
    std::fflush(stdout);
}

// Answers the page's questions and dialogs as they open; `on_open` runs first for each.
class Answerer : public QObject {
public:
    // Called before the dialog is answered, so a timer started here measures from the dialog's
    // appearance.
    std::function<void(QWidget*)> on_open;
    QString save_path;

    Answerer()
    {
        // Polled every millisecond because the page's dialogs run their own event loops, which
        // keep this timer firing while they wait.
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog already answered is skipped; last_ becomes null once that dialog is destroyed,
        // so a later one at the same address is still answered.
        if (!modal || !modal->isVisible() || modal == last_)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            last_ = modal;
            if (on_open)
                on_open(modal);
            // Boxes without a Yes button get their first button.
            QAbstractButton* yes = box->button(QMessageBox::Yes);
            (yes ? yes : box->buttons().first())->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            last_ = modal;
            // This name field belongs to Qt's own file dialog, which AA_DontUseNativeDialogs makes
            // the one shown.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(save_path);
            // Accepted at the dialog's next event loop turn, after the name is set; tied to the
            // dialog, so it does not run if the dialog is already gone.
            QTimer::singleShot(0, dialog, [dialog, this] {
                if (on_open)
                    on_open(dialog);
                static_cast<QDialog*>(dialog)->accept();
            });
        }
    }

    QTimer timer_;
    QPointer<QWidget> last_;
};

void settle()
{
    // A fixed five passes let posted events, layouts and paints run before a time is read.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    // A platform given by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    set_application_look(); // the program's fonts: what the table paints with
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    set_app_dir_override(dir.path());
    Catalogue catalogue;
    catalogue.devices[COATING_MODEL] = DeviceModel{COATING_MODEL, Workflow::Coating, 100};
    // Unit key 0 matches the {0} passed to initialize.
    catalogue.units[0] = Unit{0, QStringLiteral("μm"), 1};
    install_catalogue(catalogue);
    set_window_environment({std::make_shared<AbsentHidBackend>(), std::make_shared<AbsentSerialBackend>(), CentralSettings{}});

    std::printf("%d coating values of one group, window %s\n", ROWS, qPrintable(QGuiApplication::platformName()));
    bench::Stopwatch timer;
    int status = 0;
    {
        MainWindow window;
        window.resize(1600, 900);
        window.show();
        settle();
        FirstPage& page = *window.page;
        Identity identity;
        identity.serial_number = 77;
        identity.meter_number = COATING_MODEL;
        identity.firmware = 130;
        if (!page.initialize(identity, {0}))
            return 1;
        auto* upper = page.findChild<QLineEdit*>(QStringLiteral("lineEdit_upper1"));
        page.findChild<QLineEdit*>(QStringLiteral("lineEdit_lower1"))->setText(QStringLiteral("10"));
        upper->setText(QStringLiteral("150"));

        QList<DataRow> rows;
        rows.reserve(ROWS);
        for (int i = 0; i < ROWS; ++i)
            rows.append({QStringLiteral("Data%1").arg(i + 1) + QStringLiteral("240611101010"), QStringLiteral("g1"),
                         QString::number(1000 + (i * 37) % 2000 - 500), QStringLiteral("1")});
        page.database()->insert_data1_many(rows);
        // The group's count is the row count as text; the key returned by insert_group is kept on
        // the row.
        NamedSetRow group{QStringLiteral("Group1240611101010"), QStringLiteral("g1"), QString::number(ROWS)};
        group.key = page.database()->insert_group(group);
        // The list's memory is released before timing, so the memory figures show the page, not
        // this list.
        rows.clear();
        rows.squeeze();
        settle();
        timer.start();
        report(timer, "before loading");

        // The group becomes current as the operator's choice makes it, without its load.
        page.book.insert_named_at(0, group);
        page.book.set_current(0);
        auto* table = page.findChild<QTableWidget*>(QStringLiteral("tableWidget_data"));
        timer.start();
        const bool loaded = page._load_current_data();
        settle(); // painted
        report(timer, "load from the database, fill, statistics, paint");
        if (!loaded || table->rowCount() != ROWS) {
            std::fprintf(stderr, "loaded %d rows\n", table->rowCount());
            return 1;
        }

        // The same load in its parts.
        table->setRowCount(0);
        settle();
        timer.start();
        const QList<DataRow> stored = page.database()->data_mode1(QStringLiteral("g1"));
        report(timer, "  part: read the rows from the database");
        timer.start();
        page._batch_insert_data(stored);
        report(timer, "  part: fill the table");
        timer.start();
        page._calculate_statistics();
        report(timer, "  part: statistics (every row read)");
        timer.start();
        settle();
        report(timer, "  part: paint");

        Answerer answerer;
        QElapsedTimer since_answer;
        answerer.on_open = [&](QWidget*) { since_answer.start(); };
        // since_answer starts when the confirmation box opens, just before Yes is clicked, and is
        // read after the follow-on work settles.
        page._delete_data(QPersistentModelIndex(table->model()->index(ROWS / 2, 5)));
        settle();
        std::printf("%-58s %6lld ms\n", "delete one value (after Yes: database, table, statistics)",
                    static_cast<long long>(since_answer.elapsed()));
        // Cleared so later boxes do not restart the delete timer.
        answerer.on_open = nullptr;
        // The same work in its parts, on another row.
        {
            // Another row, a third of the way down, so the parts do not act on the row deleted
            // above.
            const int row = ROWS / 3;
            bool count_failed = false;
            timer.start();
            page.book.delete_value(row, count_failed);
            report(timer, "  part: delete the stored row and lower the count");
            timer.start();
            table->removeRow(row);
            report(timer, "  part: remove the table row");
            timer.start();
            page._calculate_statistics();
            report(timer, "  part: statistics from the book's rows");
        }

        upper->setFocus();
        timer.start();
        // Typed after the 150 already set, the field reads 1505, so every row is judged against a
        // new upper limit.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, QStringLiteral("5")); // 150 -> 1505
        QApplication::sendEvent(upper, &press);
        settle();
        report(timer, "one limit keystroke: every row judged again, painted");

        answerer.save_path = dir.filePath(QStringLiteral("bench.xls"));
        QElapsedTimer export_time;
        qint64 export_ms = -1;
        // The first dialog, the file dialog, starts the timer; the next box that opens, the
        // success box, stops it once; export_ms stays -1 if no box follows.
        answerer.on_open = [&](QWidget* opened) {
            if (qobject_cast<QFileDialog*>(opened))
                export_time.start();
            else if (export_time.isValid() && export_ms < 0)
                export_ms = export_time.elapsed();
        };
        timer.start();
        const bool exported = page.export_excel();
        std::printf("%-58s %6lld ms  (%lld bytes)\n", "export: from the save dialog's OK to the success box",
                    static_cast<long long>(export_ms), static_cast<long long>(QFileInfo(answerer.save_path).size()));
        report(timer, "export, dialogs included");
        status = exported ? 0 : 1;
        page.clear_page();
    }
    // Reset only after the window's scope has ended.
    set_window_environment({});
    set_app_dir_override(QString());
    return status;
}
