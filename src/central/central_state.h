#pragma once
// What the station's link to the central database is doing, for the window's one-line status.

#include <QDateTime>
#include <QMetaType>
#include <QString>

namespace orvalis {

struct CentralState {
    enum Phase { Disabled, Connecting, Online, Offline, PasswordNeeded };
    Phase phase = Disabled;
    // Changes still waiting in every outbox of the data folder.
    qint64 queued = 0;
    // When the link was last lost; null while online.
    QDateTime offline_since;
    // The server's or libpq's text of the last failure.
    QString error;

    friend bool operator==(const CentralState&, const CentralState&) = default;
};

// "Central database: connected, nothing queued", "...: offline since 18:02, 57 queued — <error>"
// and their Chinese forms. The time is the local time of `offline_since`.
QString central_state_text(const CentralState& state, bool chinese);

} // namespace orvalis

Q_DECLARE_METATYPE(orvalis::CentralState)
