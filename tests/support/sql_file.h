#pragma once
// Statements on a database file through a connection of their own, as another program would
// run them while the program holds the file open.

#include <QString>

namespace orvalis::test {

// Runs one statement; false (with the driver's text in `error`) when it failed.
bool sql_on_file(const QString& path, const QString& statement, QString* error = nullptr);

// A trigger makes every statement of that kind (INSERT, UPDATE, DELETE) on that table fail.
bool refuse_on_file(const QString& path, const QString& table, const QString& event);

} // namespace orvalis::test
