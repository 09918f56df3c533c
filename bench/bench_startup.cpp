// How long the program takes from its start to its window mapped on the X display, against the
// floor: a trivial window with the same look in a program of its own that links Qt Widgets only
// (startup_floor, beside the benchmark), started the same way, in one run. The ratio is the
// program's own cost, what it links included. Needs an X display (scripts/bench gives it an Xvfb
// of its own); each copy runs with a fresh runtime folder, so a running copy of the program is
// left alone.
//   bench_startup [PROGRAM]   (default: the orvalis beside the benchmark)

#include "ui/main_window.h"
#include "ui/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int RUNS = 11;
constexpr int MAP_TIMEOUT_MS = 20000;
constexpr double GOAL = 1.15;

// Watches the display for top-level windows being mapped.
class MapWatch {
public:
    MapWatch() : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~MapWatch() { xcb_disconnect(connection_); }

    bool ok() const { return !xcb_connection_has_error(connection_); }

    void forget()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    // Waits for a normal (not override-redirect) top-level window to be mapped.
    bool wait_for_map(int timeout_ms)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeout_ms) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                    && reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root_
                    && !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
                std::free(event);
                if (mapped)
                    return true;
            }
            if (xcb_connection_has_error(connection_))
                return false;
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, 5);
        }
        return false;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// The processor time a process has used so far, all its threads, in milliseconds (Linux:
// /proc/<pid>/task/*/schedstat, nanoseconds on the processor first). On a busy machine this
// varies far less than the time to the window.
double processor_ms(qint64 pid)
{
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task + "/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return total;
}

struct Start {
    double wall_ms = -1; // negative: the window never mapped
    double processor_ms = 0;
};

// From starting `program` to its window mapped: the time, and the processor time it used.
Start start_to_map(MapWatch& watch, const QString& program, const QStringList& arguments)
{
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.remove("QT_QPA_PLATFORM");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watch.forget();
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    const bool mapped = process.waitForStarted(MAP_TIMEOUT_MS) && watch.wait_for_map(MAP_TIMEOUT_MS);
    Start start;
    if (mapped) {
        start.wall_ms = double(clock.nsecsElapsed()) / 1e6;
        start.processor_ms = processor_ms(process.processId());
    }
    process.kill();
    process.waitForFinished(MAP_TIMEOUT_MS);
    return start;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The program beside the benchmark, or the one named (an installed copy, another build).
QString executable(const QString& path, const char* target)
{
    if (QFileInfo(path).isExecutable())
        return path;
    std::fprintf(stderr, "bench_startup: %s is missing; build the %s target too\n", qPrintable(path), target);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();
    const QString program = executable(argc >= 2 ? QString::fromLocal8Bit(argv[1]) : here + "/orvalis", "orvalis");
    const QString floor = executable(here + "/startup_floor", "startup_floor");
    if (program.isEmpty() || floor.isEmpty())
        return 1;
    const QStringList floor_arguments = {orvalis::WINDOW_STYLE_SHEET, orvalis::APPLICATION_FONT_FAMILIES.join(','),
                                         QString::number(orvalis::APPLICATION_POINT_SIZE)};
    MapWatch watch;
    if (!watch.ok()) {
        std::fprintf(stderr, "bench_startup: cannot open the X display; run it as: xvfb-run -a %s\n", argv[0]);
        return 1;
    }
    // One of each first: the font and file caches are warm for every measured run.
    start_to_map(watch, program, {});
    start_to_map(watch, floor, floor_arguments);

    QList<double> program_ms, floor_ms, program_cpu, floor_cpu;
    std::printf("%-4s %12s %12s %14s %14s\n", "run", "program ms", "floor ms", "program cpu ms", "floor cpu ms");
    for (int run = 1; run <= RUNS; ++run) {
        const Start p = start_to_map(watch, program, {});
        const Start t = start_to_map(watch, floor, floor_arguments);
        if (p.wall_ms < 0 || t.wall_ms < 0) {
            std::fprintf(stderr, "bench_startup: a window was not mapped within %d ms\n", MAP_TIMEOUT_MS);
            return 1;
        }
        program_ms << p.wall_ms;
        floor_ms << t.wall_ms;
        program_cpu << p.processor_ms;
        floor_cpu << t.processor_ms;
        std::printf("%-4d %12.1f %12.1f %14.1f %14.1f\n", run, p.wall_ms, t.wall_ms, p.processor_ms, t.processor_ms);
    }
    const double p = median(program_ms);
    const double t = median(floor_ms);
    std::printf("start to window mapped, median of %d: program %.1f ms, floor (a trivial Qt Widgets window) %.1f ms, "
                "ratio %.2f (goal: at most %.2f)\n",
                RUNS, p, t, p / t, GOAL);
    const double pc = median(program_cpu);
    const double tc = median(floor_cpu);
    std::printf("processor time until then, median: program %.1f ms, floor %.1f ms, ratio %.2f\n", pc, tc, pc / tc);
    return 0;
}
