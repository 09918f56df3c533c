#include "sim/demo/screenshot.h"

#include "core/page_rules.h"
#include "core/value_text.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace orvalis {

namespace {

constexpr int LOOK_MS = 200;
// Lets the page fill its tables and the style settle before the picture.
constexpr int SETTLE_MS = 1500;

bool save(const QPixmap& picture, const QString& file)
{
    if (picture.save(file, "PNG"))
        return true;
    std::fprintf(stderr, "orvalis-demo: cannot write %s\n", qPrintable(file));
    return false;
}

// Limits one standard deviation either side of the average, so both verdicts show. Limits
// the user has typed stay as they are. False while there is nothing to judge yet (no
// instrument, or no values with figures).
bool set_limits_around_the_average(MainWindow& window)
{
    const FirstPage& page = *window.page;
    if (page.ui_index != Workflow::Coating && page.ui_index != Workflow::Hardness)
        return false;
    const int n = workflow_number(page.ui_index);
    const auto edit = [&](const char* name) { return page.findChild<QLineEdit*>(QString::fromLatin1(name).arg(n)); };
    for (const char* name : {"lineEdit_lower%1", "lineEdit_upper%1"}) {
        if (!edit(name) || !edit(name)->text().isEmpty())
            return true;
    }
    const std::optional<double> average = parse_decimal(page._statistics_value("avg", page.ui_index)->text());
    const std::optional<double> deviation = parse_decimal(page._statistics_value("stdev", page.ui_index)->text());
    if (!average || !deviation)
        return false;
    edit("lineEdit_lower%1")->setText(fixed_text(std::max(0.0, *average - *deviation), 1));
    edit("lineEdit_upper%1")->setText(fixed_text(std::max(0.0, *average + *deviation), 1));
    return true;
}

// The charts take a language change at the event loop's next turn and lay their texts out at
// the turn after: a few turns pass before the picture.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(LOOK_MS, &loop, &QEventLoop::quit);
    loop.exec();
}

void shoot(MainWindow& window, const QString& base, bool connected)
{
    set_limits_around_the_average(window);
    window.set_language(true);
    settle();
    bool ok = save(window.grab(), base + "-zh.png");
    window.set_language(false);
    settle();
    ok = save(window.grab(), base + "-en.png") && ok;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        ok = save(screen->grabWindow(0), base + "-screen.png") && ok;
    window.close();
    QCoreApplication::exit(ok && connected ? 0 : 1);
}

} // namespace

void take_screenshots_when_connected(MainWindow& window, const QString& base, int timeout_ms)
{
    auto* look = new QTimer(&window);
    const QDeadlineTimer deadline(timeout_ms);
    QObject::connect(look, &QTimer::timeout, &window, [look, deadline, &window, base] {
        // An unsupported instrument is refused and held: that is its settled picture.
        if (window.is_connected() || window._unsupported_present()) {
            look->stop();
            QTimer::singleShot(SETTLE_MS, &window, [&window, base] { shoot(window, base, true); });
        } else if (deadline.hasExpired()) {
            look->stop();
            // The pictures still show what the window looked like instead.
            std::fprintf(stderr, "orvalis-demo: the window did not connect; the pictures show it unconnected\n");
            shoot(window, base, false);
        }
    });
    look->start(LOOK_MS);
}

void preset_limits_when_connected(MainWindow& window)
{
    auto* look = new QTimer(&window);
    // Until the first values with figures are shown: the table fills while the window is
    // already connected, and a group may be empty until the first measurement.
    QObject::connect(look, &QTimer::timeout, &window, [look, &window] {
        if (!window.is_connected() || window.session().busy() || !set_limits_around_the_average(window))
            return;
        look->stop();
        look->deleteLater();
    });
    look->start(LOOK_MS);
}

} // namespace orvalis
