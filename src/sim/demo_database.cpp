/*
 * Fills the demonstration's record database from the same named sets that the virtual instrument
 * gets from demo_sets, so the database and the instrument hold identical groups or samples with
 * identical values. A database that already holds any named set is left alone, and an unsupported
 * instrument gets none.
 */
#include "sim/demo_database.h"

#include "core/named_set_rules.h"
#include "core/record_database.h"
#include "core/value_text.h"
#include "sim/demo_instrument.h"

#include <QDateTime>

namespace orvalis {

void prefill_demo_database(const DemoOptions& options)
{
    if (options.unsupported)
        return; // refused at once: no database is ever opened for it
    const bool coating = options.workflow == SimWorkflow::Coating;
    RecordDatabase database(QString::number(demo_identity(options).serial_number),
                            coating ? Workflow::Coating : Workflow::Hardness);
    // Coating checks its groups and hardness its samples; any stored named set means the file was
    // filled before.
    if (!(coating ? database.groups() : database.samples()).isEmpty())
        return;

    // One timestamp is shared by every new id, and the numbers keep the ids apart: named sets
    // count from 1, values count from 1 across all sets, so the second set's first value follows
    // on from the first set's last.
    const QString now = id_time(QDateTime::currentDateTime());
    QList<NamedSetRow> named;
    QList<DataRow> values;
    qint64 value_number = 0;
    const QList<DemoSet> sets = demo_sets(options);
    for (qsizetype i = 0; i < sets.size(); ++i) {
        const DemoSet& set = sets[i];
        const qsizetype count = coating ? set.coating.size() : set.hardness.size();
        // Each named-set row carries its set's value count as text, for example "10" for a set of
        // ten readings.
        named.append({new_id(coating ? QStringLiteral("Group") : QStringLiteral("Sample"), i + 1, now), set.name,
                      QString::number(count)});
        for (qsizetype k = 0; k < count; ++k) {
            const QString id = new_id(QStringLiteral("Data"), ++value_number, now);
            if (coating)
                values.append({id, set.name, QString::number(set.coating[k].tenths),
                               QString::number(set.coating[k].substrate)});
            else
                values.append({id, set.name, hardness_value_text(double(set.hardness[k].value)),
                               QString::number(set.hardness[k].scale)});
        }
    }
    // Named sets are inserted before their values, each kind through the insert calls of its own
    // workflow.
    if (coating) {
        database.insert_groups(named);
        database.insert_data1_many(values);
    } else {
        database.insert_samples(named);
        database.insert_data2_many(values);
    }
}

} // namespace orvalis
