#pragma once
// What the measurement page shows and what its database file holds, read the way an
// operator or a second program would: table cells, and rows of the file in stored order.

#include "config/workflow.h"

#include <QList>
#include <QString>
#include <QStringList>

class QTableWidget;

namespace orvalis {
class MainWindow;
}

namespace orvalis::test {

// The data table, and the group table (coating) or sample table (hardness); the texts of a
// column come from column_texts (data_table.h).
QTableWidget& data_table(MainWindow& window);
QTableWidget& named_table(MainWindow& window, Workflow workflow);
// The current group's (coating) or sample's name.
QString current_name(MainWindow& window, Workflow workflow);
// A statistics value field: statistic("count", Workflow::Coating) reads lineEdit_countValue1.
QString statistic(MainWindow& window, const QString& key, Workflow workflow);
// The caption beside it: statistic_caption("cpk", Workflow::Coating) reads lineEdit_cpkName1.
QString statistic_caption(MainWindow& window, const QString& key, Workflow workflow);

// Rows of the file at `path`, in stored order: (name, measured value, substrate or scale)
// for values, (identifier, name, count) for named sets.
QList<QStringList> stored_values(const QString& path, Workflow workflow);
QList<QStringList> stored_named_sets(const QString& path, Workflow workflow);

// A named set and its values to put into an instrument's database before it connects.
struct SeedSet {
    QString name;
    QList<QPair<QString, QString>> values; // measured value, substrate or scale
};
// Stores the sets through the program's own database class, with matching counts.
void seed_database(const QString& serial_number, Workflow workflow, const QList<SeedSet>& sets);

} // namespace orvalis::test
