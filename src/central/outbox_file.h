#pragma once
// One instrument file's outbox, read and emptied by the sender through a connection of its
// own (so the page's connection is never shared across threads). Rows leave the outbox only
// after the server has committed them.

#include <QSqlDatabase>
#include <QString>

namespace orvalis {

struct OutboxBatch {
    // The rows as one JSON array of objects, each with the columns the server's INSERT reads.
    QByteArray json;
    qint64 rows = 0;
    qint64 last_seq = 0;
};

class OutboxFile {
public:
    // Opens `path` through a connection named `connection_name` (busy time-out 5 s). Throws
    // CentralError with SQLite's text when the file cannot be opened.
    OutboxFile(const QString& path, const QString& connection_name);
    ~OutboxFile();
    OutboxFile(const OutboxFile&) = delete;
    OutboxFile& operator=(const OutboxFile&) = delete;

    // The file has an outbox table: only then is it the sender's business.
    bool has_outbox();
    qint64 count();
    // Up to `limit` rows by seq after `after`, oldest first; an empty batch when nothing waits.
    OutboxBatch read(int limit, qint64 after = 0);
    // Removes the rows the server has committed.
    void remove_through(qint64 last_seq);

    QString path() const { return path_; }

private:
    QString path_;
    QString connection_name_;
    QSqlDatabase db_;
    bool wal_checked_ = false;
};

// The same read through a connection of its own, opened and closed here: for a thread that
// reads the next batch while the sender's thread waits for the server. Throws CentralError.
OutboxBatch read_outbox_batch(const QString& path, qint64 after, int limit);

} // namespace orvalis
