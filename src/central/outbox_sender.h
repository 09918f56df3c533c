#pragma once
// Empties the outboxes of the data folder into the central database. Lives on a thread of its
// own (OutboxSenderThread) with its own PostgreSQL connection and its own SQLite connections,
// so a slow or absent server never holds up the window. A batch is sent in one server
// transaction and removed locally only after that committed: a crash in between sends it again,
// which the server's ON CONFLICT (change_id) DO NOTHING makes harmless.

#include "central/central_settings.h"
#include "central/central_state.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <memory>

class QTimer;

namespace orvalis {

class OutboxFile;

class OutboxSender : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_BATCH_ROWS = 5000;
    static constexpr int POLL_INTERVAL_MS = 10000;
    static constexpr int FIRST_RETRY_MS = 500;
    static constexpr int LONGEST_RETRY_MS = 30000;

    // `stop` is set by the owner from another thread; it is read between steps.
    OutboxSender(const CentralSettings& settings, const QString& data_folder, const std::atomic_bool& stop,
                 int batch_rows = DEFAULT_BATCH_ROWS);
    ~OutboxSender() override;

public slots:
    // Sends what waits; call after each commit on the station (queued from other threads).
    void wake();
    // A password for this session only; tried at once.
    void set_password(const QString& password);

signals:
    void state_changed(const orvalis::CentralState& state);

private:
    void pump();
    bool ensure_connected();
    // Sends every batch of one file; false when the server failed (the link is then closed).
    bool empty_file(OutboxFile& file);
    qint64 count_queued();
    void went_offline(const QString& error, bool password);
    void schedule_retry();
    void publish(CentralState state);
    void close_server();

    CentralSettings settings_;
    QString folder_;
    const std::atomic_bool& stop_;
    int batch_rows_;
    QString password_;
    QString server_connection_;
    QSqlDatabase server_;
    QTimer* poll_ = nullptr;
    QTimer* retry_ = nullptr;
    int retry_ms_ = FIRST_RETRY_MS;
    bool waiting_for_password_ = false;
    bool pumping_ = false;
    CentralState last_;
};

// Starts an OutboxSender on a thread of its own and stops it: stop() (and the destructor)
// return within one step of the sender, at most the connection time-out (5 s) while a server
// does not answer. The sender's signals and slots are reached through sender(), queued.
class OutboxSenderThread {
public:
    OutboxSenderThread(const CentralSettings& settings, const QString& data_folder,
                       int batch_rows = OutboxSender::DEFAULT_BATCH_ROWS);
    ~OutboxSenderThread();
    OutboxSenderThread(const OutboxSenderThread&) = delete;
    OutboxSenderThread& operator=(const OutboxSenderThread&) = delete;

    // Starts the thread; the sender sends what waits at once. Once only.
    void start();
    // Ends the thread after the sender's current step; the sender is gone after it.
    void stop();
    // Queued calls into the thread.
    void wake();
    void set_password(const QString& password);
    // For connecting to state_changed; lives on the sender's thread.
    OutboxSender* sender() const { return sender_; }

private:
    std::atomic_bool stop_{false};
    std::unique_ptr<class QThread> thread_;
    OutboxSender* sender_ = nullptr;
};

} // namespace orvalis
