#include "sim/demo/plan_tour.h"

#include "sim/demo/control_window.h"
#include "ui/first_page.h"
#include "ui/group_dialog.h"
#include "ui/main_window.h"
#include "ui/plan_dialog.h"
#include "ui/views.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace orvalis {

namespace {

constexpr int LOOK_MS = 40;
constexpr int SETTLE_MS = 500;
constexpr int STEP_TIMEOUT_MS = 30000;
constexpr int READINGS = 70; // ISO 19840 for 500 m²: 30 + 10 for each further 100 m² or part
constexpr int SLIP = 22;     // the reading taken when the probe slipped, row 23

// The readings, deterministic: mostly 250 to 290 μm, every ninth one in [200, 250), and the slip.
double reading(int i)
{
    if (i == SLIP)
        return 185.0;
    if (i % 9 == 4)
        return 238.0 + i % 5;
    return 262.0 + (i * 37) % 29 - 12;
}

// Steps run one after the other, each looked at until it says it is done; a modal widget
// that opens meanwhile goes to the handler set for it, since a step that opened it waits
// inside it.
class Tour : public QObject {
public:
    Tour(MainWindow& window, ControlWindow& control, QString base)
        : QObject(&window), window_(window), control_(control), base_(std::move(base))
    {
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        // A timer does not fire again while its own handler runs: a step waiting inside a
        // dialog is answered by a second one.
        connect(&modal_timer_, &QTimer::timeout, this, [this] { answer_modal(); });
    }

    void add(std::function<bool()> step) { steps_.push_back(std::move(step)); }
    // The next modal widget goes to `handler` (true once it dealt with it).
    void on_modal(std::function<bool(QWidget*)> handler) { modal_ = std::move(handler); }
    void start()
    {
        deadline_ = QDeadlineTimer(STEP_TIMEOUT_MS);
        timer_.start(LOOK_MS);
        modal_timer_.start(LOOK_MS);
    }

    bool shoot(const QString& name, QWidget* widget = nullptr)
    {
        const QString file = base_ + QLatin1Char('-') + name + QStringLiteral(".png");
        if ((widget ? widget : static_cast<QWidget*>(&window_))->grab().save(file, "PNG"))
            return true;
        std::fprintf(stderr, "orvalis-demo: cannot write %s\n", qPrintable(file));
        failed_ = true;
        return true;
    }
    void fail(const char* why)
    {
        std::fprintf(stderr, "orvalis-demo: the plan tour stopped: %s\n", why);
        failed_ = true;
        finish();
    }
    const QString& base() const { return base_; }
    MainWindow& window() { return window_; }
    ControlWindow& control() { return control_; }

private:
    void answer_modal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || answering_)
            return;
        answering_ = true;
        if (modal_ && modal_(modal))
            modal_ = nullptr;
        else if (deadline_.hasExpired())
            fail(qPrintable(QStringLiteral("a %1 \"%2\" stayed open")
                                .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle())));
        answering_ = false;
    }

    void look()
    {
        if (QApplication::activeModalWidget() || in_step_)
            return;
        if (steps_.empty()) {
            finish();
            return;
        }
        in_step_ = true;
        const bool done = steps_.front()();
        in_step_ = false;
        if (done) {
            steps_.pop_front();
            deadline_ = QDeadlineTimer(STEP_TIMEOUT_MS);
        } else if (deadline_.hasExpired()) {
            fail("a step did not finish in time");
        }
    }
    void finish()
    {
        timer_.stop();
        modal_timer_.stop();
        window_.close();
        QCoreApplication::exit(failed_ ? 1 : 0);
    }

    MainWindow& window_;
    ControlWindow& control_;
    QString base_;
    QTimer timer_;
    QTimer modal_timer_;
    QDeadlineTimer deadline_;
    std::deque<std::function<bool()>> steps_;
    std::function<bool(QWidget*)> modal_;
    bool in_step_ = false;
    bool answering_ = false;
    bool failed_ = false;
};

QTableWidget& data_table(MainWindow& window)
{
    return *window.page->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"));
}

// Fills the plan dialog: ISO 19840, NDFT 250 μm, 500 m², the report's header.
void fill_plan(QWidget* dialog)
{
    auto* rule = dialog->findChild<QComboBox*>(QStringLiteral("comboBox_rule"));
    rule->setCurrentIndex(rule->findData(int(AcceptanceRule::Iso19840)));
    const auto set = [&](const char* name, const QString& text) {
        dialog->findChild<QLineEdit*>(QLatin1String(name))->setText(text);
    };
    set("lineEdit_ndft", QStringLiteral("250"));
    set("lineEdit_maximum", QStringLiteral("500"));
    set("lineEdit_area", QStringLiteral("500"));
    set("lineEdit_project", QStringLiteral("Harbour crane 7"));
    set("lineEdit_structure", QStringLiteral("Boom, north face"));
    set("lineEdit_coat", QStringLiteral("Epoxy intermediate + PU topcoat"));
    set("lineEdit_procedure", QStringLiteral("CS-07 rev. 2, C5 high"));
    set("lineEdit_inspector", QStringLiteral("L. Wang"));
    set("lineEdit_laboratory", QStringLiteral("QA lab 3"));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("plainTextEdit_notes"))->setPlainText(QStringLiteral("Final DFT after topcoat"));
}

// Measures `count` readings from `first` on with the control window, each once the one before is shown.
void add_readings(Tour& tour, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        auto target = std::make_shared<int>(-1);
        tour.add([&tour, i, target] {
            QTableWidget& table = data_table(tour.window());
            if (*target < 0) {
                *target = table.rowCount() + 1;
                tour.control().findChild<QDoubleSpinBox*>()->setValue(reading(i));
                tour.control().measure();
            }
            return table.rowCount() >= *target;
        });
    }
}

// Waits `ms` with the event loop running: the charts take a language change a few turns later.
std::function<bool()> pause(int ms)
{
    auto until = std::make_shared<std::optional<QDeadlineTimer>>();
    return [until, ms] {
        if (!*until)
            *until = QDeadlineTimer(ms);
        return (*until)->hasExpired();
    };
}

// Pictures of the window in both languages.
void add_pictures(Tour& tour, const QString& name)
{
    for (const bool chinese : {true, false}) {
        tour.add([&tour, chinese] {
            tour.window().set_language(chinese);
            return true;
        });
        tour.add(pause(SETTLE_MS));
        tour.add([&tour, name, chinese] { return tour.shoot(name + (chinese ? "-zh" : "-en")); });
    }
}

} // namespace

void run_plan_tour(MainWindow& window, ControlWindow& control, const QString& base)
{
    auto* tour = new Tour(window, control, base);
    tour->add([&window] { return window.is_connected() && !window.session().busy(); });
    // A new group for the coat under inspection.
    tour->add([tour] {
        tour->window().set_language(false);
        tour->on_modal([](QWidget* modal) {
            auto* dialog = qobject_cast<GroupDialog*>(modal);
            if (!dialog)
                return false;
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_groupName"))->setText(QStringLiteral("Crane 7 boom"));
            dialog->findChild<QPushButton*>(QStringLiteral("pushButton_save"))->click();
            return true;
        });
        tour->window().page->new_group();
        return true;
    });
    // The plan dialog, pictured in each language; saved the second time.
    for (const bool chinese : {true, false}) {
        tour->add([tour, chinese] {
            tour->window().set_language(chinese);
            tour->on_modal([tour, chinese](QWidget* modal) {
                auto* dialog = qobject_cast<PlanDialog*>(modal);
                if (!dialog)
                    return false;
                fill_plan(dialog);
                tour->shoot(QStringLiteral("1-plan-dialog-") + (chinese ? "zh" : "en"), dialog);
                if (chinese)
                    dialog->reject();
                else
                    dialog->findChild<QPushButton*>(QStringLiteral("pushButton_save"))->click();
                return true;
            });
            tour->window().page->findChild<QPushButton*>(QStringLiteral("pushButton_plan"))->click();
            return true;
        });
    }
    tour->add([tour] {
        if (!tour->window().page->book.plan())
            tour->fail("the plan was not stored");
        return true;
    });
    add_readings(*tour, 0, 30);
    add_pictures(*tour, QStringLiteral("2-incomplete"));
    add_readings(*tour, 30, READINGS - 30);
    add_pictures(*tour, QStringLiteral("3-fail"));
    // The slip is left out with its reason; one reading more completes the count again.
    tour->add([tour] {
        QTableWidget& table = data_table(tour->window());
        table.selectRow(SLIP);
        table.scrollToItem(table.item(SLIP, FirstPage::DATA_VALUE_COLUMN));
        tour->on_modal([](QWidget* modal) {
            auto* ask = qobject_cast<QInputDialog*>(modal);
            if (!ask)
                return false;
            ask->setTextValue(QStringLiteral("probe slipped off the edge"));
            ask->accept();
            return true;
        });
        tour->window().page->findChild<QAction*>(QStringLiteral("action_excludeRows"))->trigger();
        return true;
    });
    add_readings(*tour, READINGS, 1);
    tour->add([tour] {
        QTableWidget& table = data_table(tour->window());
        table.clearSelection();
        table.scrollToItem(table.item(SLIP, FirstPage::DATA_VALUE_COLUMN), QAbstractItemView::PositionAtCenter);
        return true;
    });
    add_pictures(*tour, QStringLiteral("4-pass"));
    // The report in both languages.
    tour->add([tour] {
        for (const bool chinese : {true, false}) {
            tour->window().set_language(chinese);
            const QString file = tour->base() + QStringLiteral("-report-") + (chinese ? "zh" : "en") + ".pdf";
            try {
                views().write_report_pdf(file, tour->window().page->_report_content());
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "orvalis-demo: the report was not written: %s\n", failure.what());
                tour->fail("no report");
            }
        }
        return true;
    });
    tour->start();
}

} // namespace orvalis
