/*
 * Pairs a fixture `f` holding a simulated instrument with the main window `w`, plus generators for
 * deterministic values and a watcher for the read-records progress dialog. The usual order is:
 * construct (optionally seeding the database), `open` to get the window and wait for a connection,
 * `hold` or `measure` to feed the instrument, `press` to start a read, then `settle` or `stored`
 * to wait. The query methods read the database file, the table, and the answerer's record of
 * modals. Every method that touches `w` needs `open` first.
 */
#include "instrument_page.h"

#include "data_table.h"

#include "protocol/frame.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

namespace orvalis::test {

QList<CoatingValue> coating_values(int n, int base)
{
    QList<CoatingValue> values;
    for (int i = 0; i < n; ++i)
        values.append({base + i * 3 - 100, std::uint8_t(1 + i % 2)});
    return values;
}

QList<HardnessValue> hardness_values(int n, int base)
{
    QList<HardnessValue> values;
    for (int i = 0; i < n; ++i)
        values.append({float(base) + float(i) / 4, HRC});
    return values;
}

QList<QPair<QString, QString>> seed_values(int n, const QString& extra)
{
    QList<QPair<QString, QString>> values;
    for (int i = 0; i < n; ++i)
        values.append({QString::number(7000 + i), extra});
    return values;
}

LiveValue live_value(Workflow workflow, int i, const QString& name)
{
    if (workflow == Workflow::Coating) {
        // For i = 2 this gives tenths 314 and substrate 1.
        const qint32 tenths = 300 + 7 * i;
        const std::uint8_t substrate = std::uint8_t(1 + i % 2);
        return {InstrumentModel::live_coating(tenths, substrate),
                {name, QString::number(tenths), QString::number(substrate)}};
    }
    // Quarters are exact in single precision: the stored text is the plain decimal, ".0" kept.
    const float value = 50.0f + float(i) / 4;
    // Two decimals, then one trailing zero dropped: 50.5 gives "50.50", then "50.5"; 50.0 gives
    // "50.0"; 50.25 stays as it is.
    QString text = QString::number(double(value), 'f', 2);
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return {InstrumentModel::live_hardness(value, HRC), {name, text, QString::number(HRC)}};
}

ImportDialogs::ImportDialogs()
{
    qApp->installEventFilter(this);
}

ImportDialogs::~ImportDialogs()
{
    qApp->removeEventFilter(this);
}

bool ImportDialogs::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QProgressDialog*>(object);
        // Only progress dialogs with exactly this label are counted; any other progress dialog
        // passes unnoticed.
        if (dialog && dialog->labelText() == QStringLiteral("正在读取记录，请等待……")) {
            ++shown;
            titles << dialog->windowTitle();
            // A non-modal dialog adds the extra entry "not modal", so a comparison of `titles`
            // shows it.
            if (!dialog->isModal())
                titles << QStringLiteral("not modal");
            if (on_show)
                on_show();
        }
    }
    // Returning false lets every event reach its target unchanged.
    return false;
}

InstrumentPage::InstrumentPage(Attach attach, Workflow workflow_, const QList<SeedSet>& seed)
    : f(attach, {QStringLiteral("ttyUSB0")}), workflow(workflow_)
{
    if (workflow == Workflow::Coating)
        f.use_coating(COATING_SERIAL);
    else
        f.use_hardness(HARDNESS_SERIAL);
    serial = QString::number(workflow == Workflow::Coating ? COATING_SERIAL : HARDNESS_SERIAL);
    if (!seed.isEmpty())
        seed_database(serial, workflow, seed);
}

bool InstrumentPage::open()
{
    w = &f.open_window();
    return connected();
}

bool InstrumentPage::connected(int timeout_ms)
{
    return QTest::qWaitFor([&] { return w->is_connected() && w->session().reader() && !w->session().busy(); }, timeout_ms);
}

void InstrumentPage::hold(const QList<QPair<QString, int>>& sets)
{
    int base = 0;
    for (const auto& [name, n] : sets) {
        if (workflow == Workflow::Coating)
            f.instrument->add_group(name, coating_values(n, base));
        else
            f.instrument->add_sample(name, HRC, hardness_values(n, base));
        // Each set starts 1000 higher than the one before, so values of different sets differ.
        base += 1000;
    }
}

void InstrumentPage::unplug()
{
    f.instrument->unplug();
    // Only with the HID attachment, and only after `open`, is the window told of the hotplug
    // directly.
    if (f.hid && w)
        w->_usb_hotplug(HotplugEvent::Removal);
}

void InstrumentPage::plug()
{
    f.instrument->plug();
    if (f.hid && w)
        w->_usb_hotplug(HotplugEvent::Arrival);
}

QStringList InstrumentPage::measure(int i, const QString& name)
{
    const qsizetype before = values().size();
    const LiveValue value = live_value(workflow, i, name);
    f.instrument->push_bytes(value.frame);
    // Settles only if the new row appears in time; the expected row is returned either way.
    if (stored(int(before) + 1))
        settle();
    return value.row;
}

void InstrumentPage::press()
{
    // Clearing first makes `requests_at` and `unit_reads` count only the requests this read
    // causes.
    f.instrument->clear_requests();
    w->page->findChild<QPushButton*>(QStringLiteral("pushButton_readRecords"))->click();
}

bool InstrumentPage::settle(int timeout_ms)
{
    // A failed phase two leaves its pending import set: it is not waited for.
    const auto quiet = [&] {
        return !w->session().busy() && !w->page->_phase_two_waiting() && !QApplication::activeModalWidget();
    };
    // Quiet must hold twice, 150 ms apart, so a brief lull between steps does not pass for
    // settled.
    return QTest::qWaitFor([&] { return quiet() && (QTest::qWait(150), quiet()); }, timeout_ms);
}

bool InstrumentPage::stored(int n, int timeout_ms)
{
    return QTest::qWaitFor([&] { return values().size() >= n; }, timeout_ms);
}

QString InstrumentPage::db() const
{
    return f.app_dir.file(QStringLiteral("DB/%1.db").arg(serial));
}

QList<QStringList> InstrumentPage::values() const
{
    return stored_values(db(), workflow);
}

QStringList InstrumentPage::stored_names() const
{
    QStringList names;
    for (const QStringList& row : stored_named_sets(db(), workflow))
        names << row[1];
    return names;
}

QString InstrumentPage::stored_count(const QString& name) const
{
    // Column 1 holds the set name and column 2 the count; an empty string means no set matched.
    for (const QStringList& row : stored_named_sets(db(), workflow))
        if (row[1] == name)
            return row[2];
    return QString();
}

QStringList InstrumentPage::table_names()
{
    return column_texts(named_table(*w, workflow), 1);
}

QStringList InstrumentPage::message_texts() const
{
    QStringList texts;
    for (const SeenModal& seen : f.answerer.seen())
        if (seen.kind == QLatin1String("QMessageBox"))
            texts << seen.text;
    return texts;
}

int InstrumentPage::requests_at(std::uint32_t address) const
{
    int n = 0;
    for (const SimRequest& r : f.instrument->requests())
        n += r.function == FN_MEMORY_READ && r.target == address ? 1 : 0;
    return n;
}

int InstrumentPage::unit_reads() const
{
    int n = 0;
    for (const SimRequest& r : f.instrument->requests())
        n += r.function == FN_DYNAMIC_READ && r.target == 97 ? 1 : 0;
    return n;
}

const char* link_name(Attach attach)
{
    return attach == Attach::Usb ? "USB" : "serial";
}

QStringList measured_of(const QList<QStringList>& rows, const QString& name)
{
    QStringList out;
    // Rows are matched on column 0 and column 1 is collected, in stored order.
    for (const QStringList& row : rows)
        if (row[0] == name)
            out << row[1];
    return out;
}

} // namespace orvalis::test
