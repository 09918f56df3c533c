/*
 * Builds a second station in a temporary folder and sends its outbox to a server. The constructor
 * points the application folder at that directory only while the identifier and database are made,
 * and clears the override afterwards. `set` and `value` add rows to that database for the sender
 * to carry.
 */
#include "central_station.h"

#include "central/outbox_sender.h"
#include "config/paths.h"
#include "core/station_id.h"

#include <QDir>
#include <QTest>

namespace orvalis::test {

bool send_all(const CentralSettings& settings, const QString& folder, int timeout_ms)
{
    OutboxSenderThread sender(settings, folder);
    QObject context;
    CentralState last;
    QObject::connect(sender.sender(), &OutboxSender::state_changed, &context,
                     [&](const CentralState& state) { last = state; });
    sender.start();
    sender.wake();
    // Only the last reported state counts: the wait succeeds once one says Online with nothing
    // queued. The sender is destroyed on return either way.
    return QTest::qWaitFor([&] { return last.phase == CentralState::Online && last.queued == 0; }, timeout_ms);
}

CentralStation::CentralStation(const QString& serial_number, Workflow workflow_)
    : workflow(workflow_)
{
    set_app_dir_override(dir.path());
    id = station_id(database_dir());
    db = std::make_unique<RecordDatabase>(serial_number, workflow);
    db->keep_outbox(id);
    set_app_dir_override(QString());
}

QString CentralStation::folder() const
{
    return QDir(dir.path()).filePath(QStringLiteral("DB"));
}

RowKey CentralStation::set(const QString& name)
{
    // A set named "A" is stored with the identifier "A-id".
    return db->insert_named(workflow, {name + QStringLiteral("-id"), name, QStringLiteral("0")});
}

RowKey CentralStation::value(const QString& name, const QString& measured)
{
    return db->insert_value(workflow, {QStringLiteral("D") + measured, name, measured, QStringLiteral("1")});
}

} // namespace orvalis::test
