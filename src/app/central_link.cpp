#include "app/central_link.h"

#include "app/measurement_book.h"
#include "central/outbox_sender.h"
#include "core/station_id.h"

#include <QPointer>

#include <exception>

namespace orvalis {

CentralLink::CentralLink(MeasurementBook& book, QObject* parent)
    : QObject(parent),
      book_(book)
{
}

CentralLink::~CentralLink()
{
    stop();
}

void CentralLink::start(const CentralSettings& settings, const QString& data_folder)
{
    stop();
    settings_ = settings;
    if (!settings.configured())
        return;
    try {
        station_ = station_id(data_folder);
    } catch (const std::exception& failure) {
        // Without its identifier the station cannot queue a change it could later own.
        take_state({CentralState::Offline, 0, QDateTime::currentDateTime(), QString::fromLocal8Bit(failure.what())});
        return;
    }
    sender_ = std::make_unique<OutboxSenderThread>(settings, data_folder);
    // A report already on its way from a sender stopped since is not this link's state.
    OutboxSender* sender = sender_->sender();
    connect(
        sender, &OutboxSender::state_changed, this,
        [this, sender](const CentralState& state) {
            if (sender_ && sender_->sender() == sender)
                take_state(state);
        },
        Qt::QueuedConnection);
    // The book may keep a file open after this link is gone: it wakes nothing then.
    QPointer<CentralLink> self(this);
    const auto wake_sender = [self](qint64 queued) {
        if (self)
            self->changes_queued(queued);
    };
    book_.mirror_changes(station_, wake_sender);
    sender_->start();
    // The instrument's file already open queues from now on, with what it holds.
    if (RecordDatabase* open = book_.database()) {
        try {
            open->keep_outbox(station_, wake_sender);
        } catch (const DatabaseError& failure) {
            take_state({CentralState::Offline, 0, QDateTime::currentDateTime(), QString::fromUtf8(failure.what())});
        }
    }
}

void CentralLink::stop()
{
    book_.mirror_changes(QString());
    if (RecordDatabase* open = book_.database())
        open->stop_outbox();
    if (sender_) {
        sender_->stop();
        sender_.reset();
    }
    station_.clear();
    if (state_.phase != CentralState::Disabled)
        take_state({});
}

void CentralLink::set_password(const QString& password)
{
    if (sender_)
        sender_->set_password(password);
}

void CentralLink::changes_queued(qint64 count)
{
    // The sender counts what waits each time it looks; one kept from the processor looks
    // late, and until then the line must not say that nothing waits.
    if (sender_ && state_.phase != CentralState::Disabled) {
        CentralState shown = state_;
        shown.queued += count;
        take_state(shown);
    }
    wake();
}

void CentralLink::wake()
{
    if (sender_)
        sender_->wake();
}

void CentralLink::take_state(const CentralState& state)
{
    if (state == state_)
        return;
    state_ = state;
    emit state_changed(state_);
}

} // namespace orvalis
