#pragma once
// The station's own identifier: a UUID made the first time a central database is used and kept
// in the data folder beside the instruments' files, so it travels with them (a restored backup
// is the same station) and every change the station queues names where it was made.

#include <QString>

namespace orvalis {

// The identifier kept in `folder` (file "station-id"); made when missing. Two processes making
// it at once agree on one: the file is created exclusively and the loser reads the winner's.
// Throws std::runtime_error with the cause when the folder cannot hold it.
QString station_id(const QString& folder);

} // namespace orvalis
