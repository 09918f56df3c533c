/*
 * Works the data table's Delete column through its on-screen geometry and delegate, not its model.
 * The click lands on the centre of the cell's visual rectangle after scrolling it into view. The
 * label is read from the delegate's button option built for that same rectangle.
 */
#include "data_table.h"

#include "ui/delete_button_delegate.h"
#include "ui/first_page.h"

#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>

namespace orvalis::test {

namespace {
constexpr int DELETE_COLUMN = FirstPage::DATA_DELETE_COLUMN;
}

void click_data_delete(QTableWidget& table, int row)
{
    const QModelIndex cell = table.model()->index(row, DELETE_COLUMN);
    table.scrollTo(cell);
    const QRect rect = table.visualRect(cell);
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

QString delete_text(const QTableWidget& table, int row)
{
    // Without the delete delegate, this marker text makes a comparison fail visibly instead of
    // crashing.
    const auto* delegate = qobject_cast<const DeleteButtonDelegate*>(table.itemDelegateForColumn(DELETE_COLUMN));
    if (!delegate)
        return QStringLiteral("<no Delete delegate>");
    const QModelIndex cell = table.model()->index(row, DELETE_COLUMN);
    QStyleOptionViewItem option;
    option.rect = table.visualRect(cell);
    return delegate->button_option(option, cell).text;
}

QStringList column_texts(const QTableWidget& table, int column)
{
    QStringList texts;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QTableWidgetItem* item = table.item(row, column);
        texts << (item ? item->text() : QString());
    }
    return texts;
}

} // namespace orvalis::test
