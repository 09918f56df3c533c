#pragma once
// Puts a batch of outbox rows into the central database: one server transaction, one
// statement, the rows bound as one jsonb text, so neither quoting nor batch size ever shape
// the statement. A change already there is skipped (ON CONFLICT (change_id) DO NOTHING).

#include <QByteArray>
#include <QSqlDatabase>

namespace orvalis {

// `json` is an OutboxBatch's array. Commits, or rolls back and throws CentralError with the
// server's text.
void upload_changes(QSqlDatabase& server, const QByteArray& json);

} // namespace orvalis
