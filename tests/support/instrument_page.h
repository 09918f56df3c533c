#pragma once
// The real window connected to the virtual instrument of one serial number and workflow, as
// the live-intake, record-import and fault tests meet it: what the instrument holds, the
// "Read Records" button, the messages shown and what the database file holds.

#include "page_probe.h"
#include "window_fixture.h"

#include "config/workflow.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace orvalis::test {

inline constexpr int CONNECT_MS = 5000;
inline constexpr int IMPORT_MS = 20000;
inline constexpr std::uint32_t COATING_SERIAL = 20261216;
inline constexpr std::uint32_t HARDNESS_SERIAL = 424242;
inline constexpr std::uint16_t HRC = 16; // a hardness scale of the test catalogue

// Records the instrument holds: n values from `base` on.
QList<CoatingValue> coating_values(int n, int base);
QList<HardnessValue> hardness_values(int n, int base);

// Values to seed a database with: n measured values 7000, 7001, ... with one extra text.
QList<QPair<QString, QString>> seed_values(int n, const QString& extra);

// A live measurement: the frame the instrument pushes and the stored row (name, measured
// value, substrate or scale) it becomes under `name`. Each `i` gives another value.
struct LiveValue {
    QByteArray frame;
    QStringList row;
};
LiveValue live_value(Workflow workflow, int i, const QString& name);

// Every progress dialog the window shows with the import's text: caught as it is shown, so
// one that opens and closes between two looks of the answerer counts as well.
class ImportDialogs : public QObject {
public:
    ImportDialogs();
    ~ImportDialogs() override;
    int shown = 0;
    QStringList titles;
    std::function<void()> on_show; // runs as each one is shown

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
};

struct InstrumentPage {
    InstrumentPage(Attach attach, Workflow workflow, const QList<SeedSet>& seed = {});

    WindowFixture f;
    Workflow workflow;
    QString serial;
    MainWindow* w = nullptr;

    // Builds the window and waits for the connection.
    bool open();
    // Connected, its reader running, no task.
    bool connected(int timeout_ms = CONNECT_MS);
    // The instrument's memory: one named set per entry, with `n` records each.
    void hold(const QList<QPair<QString, int>>& sets);
    // The cable pulled or put back in, with the notice the system gives on USB.
    void unplug();
    void plug();
    // The operator measures once more (the `i`-th live_value, under `name`): waits until the
    // file holds one value more and the page has settled; gives the row the value must be.
    QStringList measure(int i, const QString& name);
    // Presses "Read Records".
    void press();
    // Settled: no task, nothing pending, no box open, for a while.
    bool settle(int timeout_ms = IMPORT_MS);
    // Waits until the file holds at least `n` values.
    bool stored(int n, int timeout_ms = 3000);

    QString db() const;
    QList<QStringList> values() const;
    QStringList stored_names() const;
    // The stored count of the named set `name`.
    QString stored_count(const QString& name) const;
    QStringList table_names();
    // The texts of the message boxes shown so far, in order.
    QStringList message_texts() const;
    int requests_at(std::uint32_t address) const;
    int unit_reads() const;
};

// "USB" or "serial", for the names of test rows.
const char* link_name(Attach attach);

// Values of one name in stored rows, measured-value texts only.
QStringList measured_of(const QList<QStringList>& rows, const QString& name);

} // namespace orvalis::test
