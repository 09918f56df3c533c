/*
 * Runs one SQL statement on an SQLite file through its own short-lived named connection, and
 * builds on it a trigger that makes a chosen kind of statement fail.
 */
#include "sql_file.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace orvalis::test {

bool sql_on_file(const QString& path, const QString& statement, QString* error)
{
    const QString name = QStringLiteral("test_sql_on_file");
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            done = query.exec(statement);
            if (!done && error)
                *error = query.lastError().text();
        } else if (error) {
            *error = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

bool refuse_on_file(const QString& path, const QString& table, const QString& event)
{
    // The trigger name comes from table and event, so table Datas with event DELETE gives
    // refuse_Datas_DELETE; a second call with the same pair fails because that trigger already
    // exists.
    return sql_on_file(path, QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON %1 BEGIN SELECT "
                                            "RAISE(ABORT, 'refused'); END")
                                 .arg(table, event));
}

} // namespace orvalis::test
