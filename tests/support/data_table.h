#pragma once
// The data table as an operator meets it: clicking a row's painted Delete button and reading
// what each row shows.

#include <QString>
#include <QStringList>

class QTableWidget;

namespace orvalis::test {

// Scrolls row `row` into view and clicks the middle of its Delete cell (column 5) with the
// left mouse button, as a user would. The question that follows runs inside this call.
void click_delete(QTableWidget& table, int row);

// The text painted on row `row`'s Delete button.
QString delete_text(const QTableWidget& table, int row);

// The texts of one column, top to bottom (empty for a cell without an item).
QStringList column_texts(const QTableWidget& table, int column);

} // namespace orvalis::test
