#pragma once
// A station of its own beside the one under test: its own data folder, identifier and
// instrument file keeping an outbox, and a sender that empties it into a test server.

#include "central/central_settings.h"
#include "core/record_database.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace orvalis::test {

// Sends everything the data folder's outboxes hold and waits until the server has it.
bool send_all(const CentralSettings& settings, const QString& folder, int timeout_ms = 15000);

struct CentralStation {
    explicit CentralStation(const QString& serial_number, Workflow workflow = Workflow::Coating);
    QString folder() const;
    RowKey set(const QString& name);
    RowKey value(const QString& name, const QString& measured);
    bool send(const CentralSettings& settings) { return send_all(settings, folder()); }

    QTemporaryDir dir;
    QString id;
    Workflow workflow;
    std::unique_ptr<RecordDatabase> db;
};

} // namespace orvalis::test
