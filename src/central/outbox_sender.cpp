#include "central/outbox_sender.h"

#include "central/central_error.h"
#include "central/change_upload.h"
#include "central/outbox_file.h"

#include <QDir>
#include <future>
#include <QThread>
#include <QTimer>

namespace orvalis {

namespace {

QString next_name(const char* what)
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("orvalis-central-%1-%2").arg(QLatin1String(what)).arg(++counter);
}

QStringList outbox_candidates(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

} // namespace

OutboxSender::OutboxSender(const CentralSettings& settings, const QString& data_folder, const std::atomic_bool& stop,
                           int batch_rows)
    : settings_(settings), folder_(data_folder), stop_(stop), batch_rows_(batch_rows)
{
    poll_ = new QTimer(this);
    poll_->setInterval(POLL_INTERVAL_MS);
    connect(poll_, &QTimer::timeout, this, &OutboxSender::wake);
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &OutboxSender::wake);
}

OutboxSender::~OutboxSender()
{
    close_server();
}

void OutboxSender::wake()
{
    if (!poll_->isActive())
        poll_->start();
    pump();
}

void OutboxSender::set_password(const QString& password)
{
    password_ = password;
    waiting_for_password_ = false;
    retry_ms_ = FIRST_RETRY_MS;
    pump();
}

void OutboxSender::pump()
{
    if (stop_ || pumping_)
        return;
    if (!settings_.configured()) {
        publish({CentralState::Disabled, 0, {}, {}});
        return;
    }
    if (waiting_for_password_)
        return;
    pumping_ = true;
    if (ensure_connected()) {
        bool ok = true;
        for (const QString& path : outbox_candidates(folder_)) {
            if (stop_)
                break;
            try {
                OutboxFile file(path, next_name("outbox"));
                if (file.has_outbox() && !empty_file(file)) {
                    ok = false;
                    break;
                }
            } catch (const CentralError&) {
                // A file that cannot be read now (locked, being replaced) is tried on the next pass.
            }
        }
        if (ok && !stop_) {
            retry_ms_ = FIRST_RETRY_MS;
            publish({CentralState::Online, count_queued(), {}, {}});
        }
    }
    pumping_ = false;
}

bool OutboxSender::ensure_connected()
{
    if (server_.isValid() && server_.isOpen())
        return true;
    if (last_.phase != CentralState::Offline)
        publish({CentralState::Connecting, count_queued(), {}, {}});
    try {
        server_connection_ = next_name("server");
        server_ = open_connection(settings_, server_connection_, password_);
        return true;
    } catch (const CentralError& error) {
        server_connection_.clear();
        went_offline(QString::fromUtf8(error.what()), error.password_needed());
        return false;
    }
}

bool OutboxSender::empty_file(OutboxFile& file)
{
    // Behind a full batch more are waiting: the next one is read and written as JSON on another
    // thread while the server takes this one, so the file's time and the server's are spent
    // side by side. A batch that is not full (a live value) is sent at once, without that
    // thread's start. Both read; only this thread deletes, and only what the server committed.
    const QString path = file.path();
    const int limit = batch_rows_;
    OutboxBatch batch = file.read(limit);
    while (!stop_ && batch.rows > 0) {
        std::future<OutboxBatch> next;
        if (batch.rows >= limit) {
            next = std::async(std::launch::async, [path, after = batch.last_seq, limit] {
                return read_outbox_batch(path, after, limit);
            });
        }
        try {
            upload_changes(server_, batch.json);
        } catch (const CentralError& error) {
            close_server();
            went_offline(QString::fromUtf8(error.what()), error.password_needed());
            return false;
        }
        // The server holds the batch now; should this fail or the process end here, the rows
        // are sent again and the server ignores them.
        file.remove_through(batch.last_seq);
        publish({CentralState::Online, count_queued(), {}, {}});
        batch = next.valid() ? next.get() : file.read(limit, batch.last_seq);
    }
    return true;
}

qint64 OutboxSender::count_queued()
{
    qint64 total = 0;
    for (const QString& path : outbox_candidates(folder_)) {
        try {
            OutboxFile file(path, next_name("count"));
            if (file.has_outbox())
                total += file.count();
        } catch (const CentralError&) {
        }
    }
    return total;
}

void OutboxSender::went_offline(const QString& error, bool password)
{
    CentralState state;
    state.queued = count_queued();
    state.error = error;
    state.offline_since = last_.phase == CentralState::Offline || last_.phase == CentralState::PasswordNeeded
        ? last_.offline_since
        : QDateTime::currentDateTimeUtc();
    if (password) {
        // Asking again with the same (missing or refused) password would not help: wait for one.
        state.phase = CentralState::PasswordNeeded;
        waiting_for_password_ = true;
        retry_->stop();
    } else {
        state.phase = CentralState::Offline;
        schedule_retry();
    }
    publish(state);
}

void OutboxSender::schedule_retry()
{
    if (stop_)
        return;
    retry_->start(retry_ms_);
    retry_ms_ = std::min(retry_ms_ * 2, LONGEST_RETRY_MS);
}

void OutboxSender::publish(CentralState state)
{
    // Said again even when unchanged: the window counts changes queued since the last report
    // into what it shows, and this report is what puts its count right.
    last_ = state;
    emit state_changed(state);
}

void OutboxSender::close_server()
{
    if (server_connection_.isEmpty())
        return;
    server_.close();
    server_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(server_connection_);
    server_connection_.clear();
}

OutboxSenderThread::OutboxSenderThread(const CentralSettings& settings, const QString& data_folder, int batch_rows)
    : thread_(std::make_unique<QThread>())
{
    qRegisterMetaType<CentralState>();
    sender_ = new OutboxSender(settings, data_folder, stop_, batch_rows);
    sender_->moveToThread(thread_.get());
    // Destroyed on its own thread as that ends, so its connections close where they were made.
    QObject::connect(thread_.get(), &QThread::finished, sender_, &QObject::deleteLater);
    QObject::connect(thread_.get(), &QThread::started, sender_, &OutboxSender::wake);
}

OutboxSenderThread::~OutboxSenderThread()
{
    stop();
    if (!thread_->isRunning() && !thread_->isFinished())
        delete sender_;
}

void OutboxSenderThread::start()
{
    // Once only: a stopped sender has gone with its thread.
    if (stop_ || thread_->isRunning() || thread_->isFinished())
        return;
    // Below the window's thread: where the two want the processor at once, a live value
    // goes first and the queue a moment later. Not the idle class: on a busy machine that
    // starved the sender for minutes.
    thread_->start(QThread::LowPriority);
}

void OutboxSenderThread::stop()
{
    stop_ = true;
    if (thread_->isRunning()) {
        thread_->quit();
        thread_->wait();
    }
}

void OutboxSenderThread::wake()
{
    if (!stop_)
        QMetaObject::invokeMethod(sender_, &OutboxSender::wake, Qt::QueuedConnection);
}

void OutboxSenderThread::set_password(const QString& password)
{
    if (!stop_)
        QMetaObject::invokeMethod(sender_, [sender = sender_, password] { sender->set_password(password); },
                                  Qt::QueuedConnection);
}

} // namespace orvalis
