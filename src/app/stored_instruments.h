#pragma once
// What the data folder holds without any instrument attached: every instrument's database
// file with its workflow, named sets, counts and the time of its newest value. Read through
// connections of its own that only read, so a file the page is writing at that moment is
// neither locked nor changed. No widgets.

#include "config/workflow.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvalis {

struct StoredNamedSet {
    QString name;
    QString count;       // the stored count, as text
    qint64 values = 0;   // the values stored under the name
};

struct StoredInstrument {
    QString serial_number; // from the file's name
    QString path;
    Workflow workflow = Workflow::None; // by the tables it holds; None when it holds neither pair
    QList<StoredNamedSet> named_sets;   // in stored order
    qint64 values = 0;
    // The newest value's time, from its identifier (yymmddHHMMSS at its end); none without
    // values or when the identifier carries no time.
    std::optional<QDateTime> last_value;
    // Why the file could not be read; empty when it could.
    QString problem;
};

// Every <serial number>.db in the folder, by serial number in ascending order. Files of other
// names are not instruments' and are left out.
QList<StoredInstrument> stored_instruments(const QString& folder);

// One <serial number>.db as stored_instruments reads it: a line of the list read again.
StoredInstrument stored_instrument(const QString& path);

// The local time an identifier ends with (yymmddHHMMSS, two-digit years read as 20yy).
std::optional<QDateTime> identifier_time(const QString& identifier);

} // namespace orvalis
