/*
 * Reads what the measurement page shows and what an instrument's SQLite file holds, and seeds such
 * a file before a connection. The widget readers find children of window.page by object name,
 * picking the coating or hardness widget from the workflow. The file readers go through
 * query_rows, which opens a throw-away connection of its own, so they never touch the page's
 * connection. seed_database writes through RecordDatabase instead: for each set, one named-set row
 * and then its values.
 */
#include "page_probe.h"

#include "core/record_database.h"
#include "ui/first_page.h"
#include "ui/main_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>

namespace orvalis::test {

namespace {

// Each result row becomes the first `columns` values as text. A file that will not open gives an
// empty list, not an error.
QList<QStringList> query_rows(const QString& path, const QString& sql, int columns)
{
    // The address of `path` keeps the name apart from other connections. The name is removed
    // before returning, so a later call may reuse it.
    const QString connection = QStringLiteral("page-probe-%1").arg(quintptr(&path));
    QList<QStringList> rows;
    {
        // db and the query live inside this block, so both are gone before removeDatabase runs; Qt
        // expects a removed connection to be held by nothing.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(sql, db);
            while (query.next()) {
                QStringList row;
                for (int c = 0; c < columns; ++c)
                    row << query.value(c).toString();
                rows << row;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return rows;
}

} // namespace

QTableWidget& data_table(MainWindow& window)
{
    // Looked up by object name under the page; the same widget serves both workflows.
    return *window.page->findChild<QTableWidget*>(QStringLiteral("tableWidget_data"));
}

QTableWidget& named_table(MainWindow& window, Workflow workflow)
{
    return *window.page->findChild<QTableWidget*>(workflow == Workflow::Coating ? QStringLiteral("tableWidget_group")
                                                                                : QStringLiteral("tableWidget_sample"));
}

QString current_name(MainWindow& window, Workflow workflow)
{
    return window.page
        ->findChild<QLabel*>(workflow == Workflow::Coating ? QStringLiteral("label_currentName1")
                                                           : QStringLiteral("label_currentName2"))
        ->text();
}

QString statistic(MainWindow& window, const QString& key, Workflow workflow)
{
    return window.page
        ->findChild<QLineEdit*>(QStringLiteral("lineEdit_%1Value%2").arg(key).arg(workflow_number(workflow)))
        ->text();
}

QString statistic_caption(MainWindow& window, const QString& key, Workflow workflow)
{
    return window.page
        ->findChild<QLineEdit*>(QStringLiteral("lineEdit_%1Name%2").arg(key).arg(workflow_number(workflow)))
        ->text();
}

QList<QStringList> stored_values(const QString& path, Workflow workflow)
{
    return query_rows(path,
                      workflow == Workflow::Coating
                          ? QStringLiteral("SELECT groupname, measuredvalue, substrate FROM Datas ORDER BY id")
                          : QStringLiteral("SELECT samplename, measuredvalue, scale FROM Datas ORDER BY id"),
                      3);
}

QList<QStringList> stored_named_sets(const QString& path, Workflow workflow)
{
    return query_rows(path,
                      workflow == Workflow::Coating
                          ? QStringLiteral("SELECT groupid, groupname, datacount FROM Groups ORDER BY id")
                          : QStringLiteral("SELECT sampleid, samplename, datacount FROM Samples ORDER BY id"),
                      3);
}

void seed_database(const QString& serial_number, Workflow workflow, const QList<SeedSet>& sets)
{
    RecordDatabase db(serial_number, workflow);
    const QString prefix = workflow == Workflow::Coating ? QStringLiteral("Group") : QStringLiteral("Sample");
    // Sets are numbered from 1 in list order, so the first coating set becomes Group1seed and its
    // count is the number of values it was given.
    int number = 0;
    for (const SeedSet& set : sets) {
        ++number;
        const NamedSetRow row{QStringLiteral("%1%2seed").arg(prefix).arg(number), set.name,
                              QString::number(set.values.size())};
        QList<DataRow> values;
        for (const auto& [measured, extra] : set.values)
            values.append({QStringLiteral("Data%1seed").arg(values.size() + 1), set.name, measured, extra});
        // The named-set row is inserted before its values.
        if (workflow == Workflow::Coating) {
            db.insert_group(row);
            db.insert_data1_many(values);
        } else {
            db.insert_sample(row);
            db.insert_data2_many(values);
        }
    }
}

} // namespace orvalis::test
