#pragma once
// The station's link to the central database, as the window sees it: when central settings are
// given, the instruments' files keep an outbox (every change queued in the transaction that
// makes it) and a sender thread empties them into the server; the window is told the link's
// state, to draw in one line, and passes on a password the operator typed. Without settings,
// nothing of this runs and the files stay as they were. No widgets; GUI thread only.

#include "central/central_settings.h"
#include "central/central_state.h"

#include <QObject>
#include <QString>

#include <memory>

namespace orvalis {

class MeasurementBook;
class OutboxSenderThread;

class CentralLink : public QObject {
    Q_OBJECT
public:
    CentralLink(MeasurementBook& book, QObject* parent = nullptr);
    ~CentralLink() override;

    // Mirrors the data folder's files to the database the settings name, from the next file
    // the book opens; settings that name none stop the mirroring. A data folder that cannot
    // hold the station's identifier leaves the link offline with the cause.
    void start(const CentralSettings& settings, const QString& data_folder);
    void stop();

    bool running() const { return sender_ != nullptr; }
    const CentralSettings& settings() const { return settings_; }
    const CentralState& state() const { return state_; }
    // The station's identifier; empty while not running.
    QString station() const { return station_; }

    // The operator's password for this session; never written anywhere.
    void set_password(const QString& password);
    // Tells the sender that changes wait.
    void wake();
    // `count` more changes were queued (the book says so after each commit that queued some):
    // counted into the state at once, and the sender woken.
    void changes_queued(qint64 count);

signals:
    void state_changed(const orvalis::CentralState& state);

private:
    void take_state(const CentralState& state);

    MeasurementBook& book_;
    CentralSettings settings_;
    QString station_;
    CentralState state_;
    std::unique_ptr<OutboxSenderThread> sender_;
};

} // namespace orvalis
