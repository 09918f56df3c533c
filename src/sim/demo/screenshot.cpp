#include "sim/demo/screenshot.h"

#include "ui/main_window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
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

void shoot(MainWindow& window, const QString& base, bool connected)
{
    window.set_language(true);
    QCoreApplication::processEvents();
    bool ok = save(window.grab(), base + "-zh.png");
    window.set_language(false);
    QCoreApplication::processEvents();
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
        if (window.is_connected() || window._unsupported_present) {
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

} // namespace orvalis
