/*
 * Paints a selected cell that carries its own foreground brush as a rectangle filled with that
 * brush, with the selection's text colour on top; every other cell gets the default painting.
 */
#include "ui/verdict_delegate.h"

#include <QPainter>

namespace orvalis {

void VerdictDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (!(option.state & QStyle::State_Selected) || !foreground.canConvert<QBrush>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The option passed to paint lacks the cell's text, font and alignment, so initStyleOption
    // fills them from the model first.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    painter->save();
    painter->fillRect(cell.rect, foreground.value<QBrush>());
    painter->setPen(cell.palette.color(QPalette::HighlightedText));
    painter->setFont(cell.font);
    painter->drawText(cell.rect, int(cell.displayAlignment), cell.text);
    painter->restore();
}

} // namespace orvalis
