#pragma once
// What the benchmarks that drive the real window share: waiting on the event loop, medians.

#include "config/catalogue.h"
#include "config/paths.h"
#include "core/record_database.h"
#include "sim/virtual_instrument.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace orvalis::bench {

// Runs the event loop until `done` or the time is up.
template <class F>
bool wait_for(F done, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void wait_ms(int ms)
{
    wait_for([] { return false; }, ms);
}

inline double ms_since(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Stores group "A" with `rows` coating values (tenths of a micrometre from `tenths`, substrates
// alternating) in the database of the instrument `serial_number`, as a long day's work leaves it.
inline void seed_coating_group(std::uint32_t serial_number, int rows, const std::function<qint64(int)>& tenths)
{
    RecordDatabase db(QString::number(serial_number), Workflow::Coating);
    db.insert_group({QStringLiteral("Group1seed"), QStringLiteral("A"), QString::number(rows)});
    QList<DataRow> values;
    values.reserve(rows);
    for (int i = 0; i < rows; ++i)
        values.append({QStringLiteral("Data%1seed").arg(i + 1), QStringLiteral("A"), QString::number(tenths(i)),
                       QString::number(1 + i % 2)});
    db.insert_data1_many(values);
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double maximum(const QList<double>& values)
{
    return values.isEmpty() ? 0 : *std::max_element(values.begin(), values.end());
}

// An offscreen application with a temporary program folder and the packaged catalogue: what
// a benchmark of the real window runs in.
class WindowBench {
public:
    WindowBench(int& argc, char** argv) : app_(offscreen(argc), argv)
    {
        set_app_dir_override(dir_.path());
        install_catalogue(load_catalogue());
    }
    ~WindowBench() { set_app_dir_override(QString()); }

private:
    static int& offscreen(int& argc)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
    QApplication app_;
    QTemporaryDir dir_;
};

// Closes every message box as soon as it is shown, as an operator's click would: a box at the
// end of a timed run (an import's summary) would otherwise hold its nested loop open for good.
class MessageBoxCloser : public QObject {
public:
    MessageBoxCloser() { qApp->installEventFilter(this); }
    ~MessageBoxCloser() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(object))
                QTimer::singleShot(0, box, [box] { box->done(QMessageBox::Ok); });
        }
        return false;
    }
};

// A coating instrument of the packaged catalogue (meter number 1101), display unit 0.
inline std::shared_ptr<VirtualInstrument> coating_instrument(std::uint32_t serial_number, bool paced)
{
    auto instrument = std::make_shared<VirtualInstrument>();
    SimIdentity identity;
    identity.serial_number = serial_number;
    identity.meter_number = 1101;
    identity.firmware = 130;
    identity.function_code = 0;
    instrument->set_identity(identity);
    instrument->set_workflow(SimWorkflow::Coating);
    instrument->set_units(QList<std::uint16_t>(60, 0));
    instrument->set_paced(paced);
    return instrument;
}

} // namespace orvalis::bench
